#include "framework/protocolmanager/featuretable.h"

#include "framework/filemanager/feature/export.h"
#include "framework/filemanager/feature/programconvert.h"

namespace Kolm::ProtocolManager {

const FeatureMakerTable& DefaultFeatureMakers()
{
    // A row per feature class, added as each feature lands:
    // {FeatureBundle, [](const SFeatureArgs& a) { return new CBundle(...); }}.
    using namespace Kolm::FileManager::Feature;
    static const FeatureMakerTable table = {
        {FeatureExport, [](const SFeatureArgs& a) { return new CExport(a.command, a.owner, a.question); }},
        {FeatureProgramConvert,
         [](const SFeatureArgs& a) { return new CProgramConvert(a.command, a.owner, a.question); }},
    };
    return table;
}

} // namespace Kolm::ProtocolManager
