/*
 * Supplies the default table that CFeatureHandler searches by bit, where each row holds a function
 * that builds one feature from an SFeatureArgs and leaves the new object to the caller.
 */
#include "framework/protocolmanager/featuretable.h"

#include "framework/filemanager/feature/backup.h"
#include "framework/filemanager/feature/backupsetup.h"
#include "framework/filemanager/feature/bank.h"
#include "framework/filemanager/feature/bundle.h"
#include "framework/filemanager/feature/export.h"
#include "framework/filemanager/feature/programconvert.h"
#include "framework/filemanager/feature/replace.h"

namespace Kolm::ProtocolManager {

const FeatureMakerTable& DefaultFeatureMakers()
{
    using namespace Kolm::FileManager::Feature;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the handler's constructor takes its own copy.
    static const FeatureMakerTable table = {
        {FeatureBackup,
         [](const SFeatureArgs& a) {
             // Stands in when the arguments carry no backup setup, so the constructor always gets
             // a real object.
             const SBackupSetup none;
             return new CBackup(a.command, a.owner, a.backupSetup ? *a.backupSetup : none, a.question, a.dialogs);
         }},
        {FeatureBundle,
         [](const SFeatureArgs& a) {
             auto* bundle = new CBundle(a.command, a.owner, a.hasDependencyPartitions);
             // The bundle gets its question and dialogs after construction, so this must happen
             // before the object is handed out.
             bundle->SetUserInterfaces(a.question, a.dialogs);
             return bundle;
         }},
        {FeatureReplace, [](const SFeatureArgs& a) { return new CReplace(a.command, a.owner, a.question, a.dialogs); }},
        {FeatureExport, [](const SFeatureArgs& a) { return new CExport(a.command, a.owner, a.question); }},
        {FeatureProgramConvert,
         [](const SFeatureArgs& a) { return new CProgramConvert(a.command, a.owner, a.question); }},
        {FeatureBank, [](const SFeatureArgs& a) { return new CBank(a.command, a.owner, a.dialogs, a.question); }},
    };
    return table;
}

} // namespace Kolm::ProtocolManager
