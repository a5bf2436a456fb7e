/*
 * Turns the jobs entering and leaving the queue into a queue percentage and a time estimate. Sized
 * jobs add blocks per type and partition; a job taken out to run leaves the outstanding blocks but
 * stays in the totals, so the difference between the two is work done. GetProgress gathers rates,
 * measured or scaled from the defaults, and Compute combines them with the block sizes. Without
 * sized work or a known block size the percentage comes from the job count.
 */
#include "framework/filemanager/queue/progress.h"

#include <cfloat>
#include <cstring>

#include "framework/filemanager/queue/entry.h"

namespace Kolm::FileManager::Queue {

namespace {
const double kDefaultRates[CProgress::kRateClasses] = {442.0, 480.0, 475.0, 530.0};
}

CProgress::CProgress()
{
    // Two separate resets: Reset clears the work counts but keeps the rates and block sizes.
    Reset();
    ResetRates();
}

void CProgress::Reset()
{
    m_sized = false;
    std::memset(m_blocks, 0, sizeof(m_blocks));
    std::memset(m_totals, 0, sizeof(m_totals));
    m_remaining = 0;
    m_total = 0;
    m_highest = 0;
}

void CProgress::ResetRates()
{
    for (int c = 0; c < kRateClasses; ++c) {
        m_defaultRates[c] = kDefaultRates[c];
        // DBL_MAX marks a rate that has not been measured.
        for (int p = 0; p < kPartitions; ++p)
            m_measured[c][p] = DBL_MAX;
    }
    for (int p = 0; p < kPartitions; ++p)
        m_blockSizes[p] = -1;
}

int CProgress::RateClassOf(int type)
{
    switch (type) {
    case JobUploadTempFile:
    case JobUploadStream: return RateUpload;
    case JobDownload: return RateDownload;
    case JobErase: return RateClean;
    case JobFormat: return RateFormat;
    default: return kNoRate;
    }
}

void CProgress::OnJobAdded(const CEntry& job)
{
    const int p = job.GetPartition();
    if (IsSizedType(job.GetType()) && Valid(p)) {
        const int32_t blocks = BlocksOf(job);
        m_sized = true;
        m_blocks[job.GetType()][p] += blocks;
        m_totals[p] += blocks;
        if (p > m_highest)
            m_highest = p;
    }
    ++m_total;
    ++m_remaining;
}

void CProgress::OnJobRemoved(const CEntry& job, bool notRun)
{
    const int p = job.GetPartition();
    if (IsSizedType(job.GetType()) && Valid(p)) {
        const int32_t blocks = BlocksOf(job);
        m_blocks[job.GetType()][p] -= blocks;
        // Work that ran stays in the totals as done; work that never ran is taken out of them.
        if (notRun)
            m_totals[p] -= blocks;
    }
    // m_total is kept, so by job count a job dropped unrun also reads as finished.
    --m_remaining;
}

void CProgress::SetBlockSize(int partition, int32_t bytes)
{
    if (Valid(partition))
        m_blockSizes[partition] = bytes;
}

void CProgress::ReduceErase(int partition, int32_t blocks)
{
    if (!Valid(partition))
        return;
    m_blocks[JobErase][partition] -= blocks;
    m_totals[partition] -= blocks;
}

int32_t CProgress::GetBlocks(int type, int partition) const
{
    return type >= 0 && type < JobTypeCount && Valid(partition) ? m_blocks[type][partition] : 0;
}

int32_t CProgress::GetTotalBlocks(int partition) const
{
    return Valid(partition) ? m_totals[partition] : 0;
}

SProgressInfo CProgress::GetProgress(const CEntry& job, double percent, double rate)
{
    SProgressInfo info;
    info.jobPercent = percent;
    info.rate = rate;
    const int c = RateClassOf(job.GetType());
    const int p = job.GetPartition();
    // Jobs without a rate class never touch the rate tables.
    if (c == kNoRate || !Valid(p)) {
        // Passing no rates means no time estimate, only the percentages.
        Compute(&job, percent, nullptr, info);
        return info;
    }
    // A rate of 0 or less is no measurement.
    const double reported = rate > 0.0 ? rate : DBL_MAX;
    if (reported != DBL_MAX)
        m_measured[c][p] = reported;
    double rates[kRateClasses];
    // Without a new reading, the last rate measured for this class and partition serves.
    const double own = reported != DBL_MAX ? reported : m_measured[c][p];
    // Classes not yet measured on this partition are scaled from the running job's rate: downloads
    // at 960 against a default of 480 put uploads at 442 / 480 * 960 = 884. With no rate of its
    // own the marker is passed on, and Compute gives no estimate.
    for (int i = 0; i < kRateClasses; ++i) {
        if (i == c)
            rates[i] = own;
        else if (m_measured[i][p] != DBL_MAX)
            rates[i] = m_measured[i][p];
        else
            rates[i] = own == DBL_MAX ? DBL_MAX : m_defaultRates[i] / m_defaultRates[c] * own;
    }
    Compute(&job, percent, rates, info);
    return info;
}

SProgressInfo CProgress::GetQueueProgress(int)
{
    SProgressInfo info;
    info.rate = DBL_MAX;
    Compute(nullptr, 0.0, nullptr, info);
    return info;
}

void CProgress::Compute(const CEntry* job, double percent, const double rates[kRateClasses], SProgressInfo& info) const
{
    info.estimateValid = false;
    info.secondsLeft = 0.0;
    auto byCount = [&] {
        // Cut to a whole percent: 1 of 3 jobs gone gives 33.
        info.queuePercent = m_total > 0 ? double(int((m_total - m_remaining) * 100.0 / m_total)) : 0.0;
    };
    if (!m_sized) {
        byCount();
        return;
    }
    // The running job must have left m_blocks already, so its unfinished part is added here: 20
    // blocks at 50 percent leave 10.
    double jobBytes = 0.0;
    if (job && IsSizedType(job->GetType()) && Valid(job->GetPartition()) && m_blockSizes[job->GetPartition()] > 0)
        jobBytes = BlocksOf(*job) * (100.0 - percent) / 100.0 * m_blockSizes[job->GetPartition()];
    const int c = job ? RateClassOf(job->GetType()) : kNoRate;
    bool valid = rates != nullptr && c != kNoRate;
    for (int i = 0; valid && i < kRateClasses; ++i)
        if (rates[i] == DBL_MAX || rates[i] <= 0.0)
            valid = false;
    // Bytes are divided by 1024 and then by the rate, so rates are in KiB per second. The check on
    // valid also keeps kNoRate, which lies past the end of the array, from being used as an index.
    double seconds = valid ? jobBytes / 1024.0 / rates[c] : 0.0;
    double sum = 0.0;
    double remaining = jobBytes;
    for (int q = 0; q <= m_highest && q < kPartitions; ++q) {
        const double size = m_blockSizes[q];
        if (size <= 0)
            continue;
        const double down = m_blocks[JobDownload][q];
        const double clean = m_blocks[JobErase][q];
        const double format = m_blocks[JobFormat][q];
        const double up = double(m_blocks[JobUploadTempFile][q]) + m_blocks[JobUploadStream][q];
        if (valid)
            seconds += size *
                (down / rates[RateDownload] + clean / rates[RateClean] + format / rates[RateFormat] +
                 up / rates[RateUpload]) /
                1024.0;
        sum += size * m_totals[q];
        remaining += size * (down + clean + format + up);
    }
    info.estimateValid = valid;
    info.secondsLeft = valid ? seconds : 0.0;
    // Sized work of unknown size (no block size yet) falls back to the job
    // count rather than dividing by nothing.
    if (sum <= 0.0) {
        byCount();
        return;
    }
    // With one block size throughout, 100 blocks in total, 50 still queued and 10 left of the
    // running job give 40 percent.
    info.queuePercent = (sum - remaining) / sum * 100.0;
}

} // namespace Kolm::FileManager::Queue
