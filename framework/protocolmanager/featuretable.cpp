#include "framework/protocolmanager/featuretable.h"

#include "framework/filemanager/feature/replace.h"

namespace Kolm::ProtocolManager {

const FeatureMakerTable& DefaultFeatureMakers()
{
    // A row per feature class, added as each feature lands:
    // {FeatureBundle, [](const SFeatureArgs& a) { return new CBundle(...); }}.
    static const FeatureMakerTable table = {
        {FeatureReplace,
         [](const SFeatureArgs& a) {
             return new Kolm::FileManager::Feature::CReplace(a.command, a.owner, a.question, a.dialogs);
         }},
    };
    return table;
}

} // namespace Kolm::ProtocolManager
