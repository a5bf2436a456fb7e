#include "framework/protocolmanager/featuretable.h"

#include "framework/filemanager/feature/backup.h"
#include "framework/filemanager/feature/backupsetup.h"

namespace Kolm::ProtocolManager {

const FeatureMakerTable& DefaultFeatureMakers()
{
    // A row per feature class, added as each feature lands:
    // {FeatureBundle, [](const SFeatureArgs& a) { return new CBundle(...); }}.
    static const FeatureMakerTable table = {
        {FeatureBackup,
         [](const SFeatureArgs& a) {
             const Kolm::FileManager::Feature::SBackupSetup none;
             return new Kolm::FileManager::Feature::CBackup(a.command, a.owner, a.backupSetup ? *a.backupSetup : none,
                                                            a.question, a.dialogs);
         }},
    };
    return table;
}

} // namespace Kolm::ProtocolManager
