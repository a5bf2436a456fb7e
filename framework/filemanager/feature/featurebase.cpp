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
        CLoopScope scope(*this);
        YieldForUserInterface();
    }
    SProgressInfo info;
    info.queuePercent = m_stepProgress->Map(percent);
    return m_owner != nullptr && m_owner->ShowProgress(this, info);
}

} // namespace Kolm::FileManager::Feature
