#include "framework/protocolmanager/featuretable.h"

#include "framework/filemanager/feature/bundle.h"

namespace Kolm::ProtocolManager {

const FeatureMakerTable& DefaultFeatureMakers()
{
    // A row per feature class, added as each feature lands.
    static const FeatureMakerTable table = {
        {FeatureBundle,
         [](const SFeatureArgs& a) {
             auto* bundle = new Kolm::FileManager::Feature::CBundle(a.command, a.owner, a.hasDependencyPartitions);
             bundle->SetQuestion(a.question);
             return bundle;
         }},
    };
    return table;
}

} // namespace Kolm::ProtocolManager
