#include "framework/protocolmanager/featuretable.h"

#include "framework/filemanager/feature/bank.h"

namespace Kolm::ProtocolManager {

const FeatureMakerTable& DefaultFeatureMakers()
{
    // A row per feature class, added as each feature lands:
    // {FeatureBundle, [](const SFeatureArgs& a) { return new CBundle(...); }}.
    static const FeatureMakerTable table = {
        {FeatureBank,
         [](const SFeatureArgs& a) {
             return new Kolm::FileManager::Feature::CBank(a.command, a.owner, a.dialogs, a.question);
         }},
    };
    return table;
}

} // namespace Kolm::ProtocolManager
