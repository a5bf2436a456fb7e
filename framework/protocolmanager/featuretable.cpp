#include "framework/protocolmanager/featuretable.h"

#include "framework/filemanager/feature/export.h"
#include "framework/filemanager/feature/programconvert.h"
#include "framework/filemanager/feature/bank.h"
#include "framework/filemanager/feature/bundle.h"

namespace Kolm::ProtocolManager {

const FeatureMakerTable& DefaultFeatureMakers()
{
    using namespace Kolm::FileManager::Feature;
    static const FeatureMakerTable table = {
        {FeatureExport, [](const SFeatureArgs& a) { return new CExport(a.command, a.owner, a.question); }},
        {FeatureProgramConvert,
         [](const SFeatureArgs& a) { return new CProgramConvert(a.command, a.owner, a.question); }},
        {FeatureBank, [](const SFeatureArgs& a) { return new CBank(a.command, a.owner, a.dialogs, a.question); }},
        {FeatureBundle,
         [](const SFeatureArgs& a) {
             auto* bundle = new CBundle(a.command, a.owner, a.hasDependencyPartitions);
             bundle->SetUserInterfaces(a.question, a.dialogs);
             return bundle;
         }},
    };
    return table;
}

} // namespace Kolm::ProtocolManager
