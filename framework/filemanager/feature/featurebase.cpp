/*
 * Shared reporting for long operations: progress during archive work, and the common ending of a
 * successful one.
 */
#include "framework/filemanager/feature/featurebase.h"

#include "framework/filemanager/feature/eventyield.h"
#include "framework/filemanager/feature/ifeature.h"

namespace Kolm::FileManager::Feature {

CFeatureBase::CFeatureBase(ICommandEx* command, IFeature* owner)
    : m_command(command), m_owner(owner), m_stepProgress(std::make_unique<CStepProgress>())
{}

CFeatureBase::~CFeatureBase() = default;

bool CFeatureBase::ReportArchiveProgress(double percent)
{
    {
        // The yield comes before the report, so a Cancel click handled in it can already count in
        // this call's answer.
        CLoopScope scope(*this);
        YieldForUserInterface();
    }
    SProgressInfo info;
    info.queuePercent = m_stepProgress->Map(percent);
    // Without an owner the answer is false, and the work goes on.
    return m_owner != nullptr && m_owner->ShowProgress(this, info);
}

void CFeatureBase::ReportCompleted(const wxString& status)
{
    SProgressInfo done;
    done.queuePercent = 100.0;
    m_owner->ShowProgress(this, done);
    m_owner->SetStatusText(this, status);
    m_owner->EnableCancel(this, false);
    m_owner->OnFinished(this);
}

} // namespace Kolm::FileManager::Feature
