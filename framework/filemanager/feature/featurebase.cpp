#include "framework/filemanager/feature/featurebase.h"

#include "framework/filemanager/feature/ifeature.h"

namespace Kolm::FileManager::Feature {

CFeatureBase::CFeatureBase(ICommandEx* command, IFeature* owner)
    : m_command(command), m_owner(owner), m_stepProgress(std::make_unique<CStepProgress>())
{}

CFeatureBase::~CFeatureBase() = default;

} // namespace Kolm::FileManager::Feature
