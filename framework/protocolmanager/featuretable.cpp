#include "framework/protocolmanager/featuretable.h"

namespace Kolm::ProtocolManager {

const FeatureMakerTable& DefaultFeatureMakers()
{
    // A row per feature class, added as each feature lands:
    // {FeatureBundle, [](const SFeatureArgs& a) { return new CBundle(...); }}.
    static const FeatureMakerTable table;
    return table;
}

} // namespace Kolm::ProtocolManager
