#pragma once

#include <cstdint>

#include "framework/filemanager/queue/entry.h"
#include "framework/filemanager/queue/iprogress.h"
#include "framework/filemodel/progressinfo.h"

namespace Kolm::FileManager::Queue {

// Follows the work that enters and leaves the job queue and turns it into
// queue percentages and time estimates. Sized work (downloads, uploads,
// cleans, formats) is counted in blocks of its partition; everything else by
// job count.
class CProgress : public IProgress
{
public:
    static constexpr int kPartitions = 32;
    static constexpr int kRateClasses = 4;
    // Rate classes; kNoRate for jobs without a rate.
    enum ERateClass { RateUpload = 0, RateDownload = 1, RateClean = 2, RateFormat = 3, kNoRate = 4 };

    CProgress();

    void Reset() override;
    void OnJobAdded(const CEntry& job) override;
    void OnJobRemoved(const CEntry& job, bool notRun) override;

    void SetBlockSize(int partition, int32_t bytes);
    // A clean reclaimed more than its own job: later clean work shrinks.
    void ReduceErase(int partition, int32_t blocks);
    // For the running job at its percent, with the rate it reports (DBL_MAX:
    // none measured).
    SProgressInfo GetProgress(const CEntry& job, double percent, double rate);
    // Between jobs: no job percent, no rate.
    SProgressInfo GetQueueProgress(int partition);
    // Block sizes unknown again, rates back to their defaults.
    void ResetRates();

    bool HasSizedWork() const { return m_sized; }
    int32_t GetBlocks(int type, int partition) const;
    int32_t GetTotalBlocks(int partition) const;

    static int RateClassOf(int type);

private:
    bool Valid(int partition) const { return partition >= 0 && partition < kPartitions; }
    void Compute(const CEntry* job, double percent, const double rates[kRateClasses], SProgressInfo& info) const;

    bool m_sized = false;
    int32_t m_blocks[JobTypeCount][kPartitions];
    int32_t m_totals[kPartitions];
    double m_defaultRates[kRateClasses];
    double m_measured[kRateClasses][kPartitions];
    int32_t m_blockSizes[kPartitions];
    int m_remaining = 0;
    int m_total = 0;
    int m_highest = 0;
};

} // namespace Kolm::FileManager::Queue
