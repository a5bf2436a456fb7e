#pragma once

#include <vector>

#include <wx/string.h>

#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemanager/feature/featureentries.h"

namespace Kolm::FileManager {
class IQuestion;
}

namespace Kolm::FileManager::Feature {

// Converts the old programs of a list of partitions on the instrument: one
// synchronisation batch, then one locked queue with a convert command per
// partition that holds programs below the partition's conversion threshold.
// GUI thread only.
class CProgramConvert : public CFeatureBase, public IProgramConvertFeature
{
public:
    enum EPhase : int {
        PhaseIdle = 0,
        PhaseSynchronising = 1,
        PhasePosted = 2,
        PhaseAllConverted = 3,
        PhaseCancelled = 4,
    };

    // The question interface may be null: the question about programs that
    // miss what they use then counts as No.
    CProgramConvert(ICommandEx* command, IFeature* owner, IQuestion* question);

    // IProgramConvertFeature: 0 started, 2 already running, 3 nothing to
    // convert from, 4 the synchronisation was refused.
    int Convert(const std::vector<int>& partitions) override;

    int GetPhase() const { return m_phase; }

    // CFeatureBase
    void OnProtocolManagerReady() override;
    void OnQueueError(const wxString& message, const wxString& caption, const wxString& detail) override;

    // ICallback
    void OnStatus(int partition, int status, const wxString& text) override;
    int OnCommand(int partition, int type, const wxString& text) override;
    bool OnProgress(int partition, int type, const SProgressInfo& info) override;
    void OnResult(const SCommandResult& result) override;

private:
    void Reset();
    void ConvertPhase();
    void SuccessEnd(const wxString& text);
    void FailureEnd(const wxString& text);

    IQuestion* m_question; // not owned
    int m_phase = PhaseIdle;
    int m_pending = 0;
    int m_queued = 0;
    FileIdList m_converted;
    std::vector<int> m_partitions;
    // The text of the first conversion that neither succeeded nor was
    // cancelled.
    wxString m_failure;
};

} // namespace Kolm::FileManager::Feature
