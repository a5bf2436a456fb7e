/*
 * Describes the Vesk Mirrel and brings its older backup archives up to date. The constructor
 * registers the partitions; CheckBackupArchive runs the folder migration for archives of kind 0,
 * so checking such an archive can change it on disk. The migration's target folder names match the
 * names of the sample and program partitions set up here.
 */
#include "framework/product/mirrel.h"

#include <wx/filename.h>

#include "framework/filesystem/filehelpers.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"

namespace Kolm::Product {

CMirrel::CMirrel(const SCaps& caps) : CProductBase(wxT("Vesk Mirrel"), caps)
{
    SetOSRange(200, 214, kNoOSLimit);
    SetBackup(wxT("vmb"), wxT("Vesk Mirrel Backup"));
    SetKeys(36, 84);

    SPartition* sampLib = NewSampLibV2From(caps, 203, 626);
    // Files with the old "vmi" extension stay accepted next to the library's own types.
    sampLib->fileSpecs.Add(SpecOf(wxT("vmi")).Clone());
    sampLib->DualView = false;
    sampLib->FlashFileIds = true;
    AddPartition(sampLib);

    SPartition* program = new SPartitionFlash(2, wxT("Program"), wxT("program"), SpecOf(wxT("vmp")));
    program->InBackup = true;
    program->Hidden = false;
    program->FlashFileIds = false;
    program->AddCategories({0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2, 14, 15, 16, 17});
    AddPartition(program);

    AddPartition(new SPartitionROMFlash(13, wxT("SRevo"), wxT("revo"), SpecOf(wxT("vms"))));
    SPartition* ramfs = new SPartitionHiddenE2P(13, wxT("RAMFS"), SpecOf(wxT("vmr")));
    ramfs->InBackup = false;
    AddPartition(ramfs);
    SPartition* system = new SPartitionSettings(wxT("System"), SpecOf(wxT("vmsy")));
    system->ExtraViewFlag = false;
    AddPartition(system);
}

bool CMirrel::MigrateBackupFolders(const wxString& folder)
{
    // Both renames run before either result is looked at, so a failure on the samples does not
    // keep the programs from being migrated.
    const bool samples = RenameArchiveFolder(folder, wxT("Samples"), wxT("Samp Lib"));
    const bool programs = RenameArchiveFolder(folder, wxT("Programs"), wxT("Program"));

    // Old sample files: "x.vmi" becomes "x.vsmp". Best effort; a name that is
    // already taken keeps its file and the old one stays as it is.
    const wxString sampLib = JoinPath(folder, wxT("Samp Lib"));
    if (Kolm::FileSystem::LocalDirExists(sampLib)) {
        for (const wxString& path : ListFolderFiles(sampLib)) {
            const wxFileName file(path);
            // The comparison is case-sensitive: a file ending in "VMI" is left alone.
            if (file.GetExt() != wxT("vmi"))
                continue;
            // Only the last extension is replaced, so "a.b.vmi" becomes "a.b.vsmp".
            const wxString target = JoinPath(sampLib, file.GetName() + wxT(".vsmp"));
            if (!Kolm::FileSystem::LocalFileExists(target) && !Kolm::FileSystem::LocalDirExists(target))
                Kolm::FileSystem::RenameFileOverwrite(file.GetFullPath(), target);
        }
    }
    // When both renames fail, the message names only the samples folder. Failed sample file
    // renames are not reported.
    if (!samples)
        SetLastMessage(wxT("An error occurred while converting backup archive: Unable to rename folder \"Samples\" to "
                           "\"Samp Lib\"."));
    else if (!programs)
        SetLastMessage(wxT("An error occurred while converting backup archive: Unable to rename folder \"Programs\" to "
                           "\"Program\"."));
    return samples && programs;
}

int CMirrel::CheckBackupArchive(int kind, const wxString& folder, int)
{
    // Other kinds pass without being touched; for kind 0 a failed migration returns 2, with the
    // reason in the last message.
    if (kind != 0)
        return 0;
    return MigrateBackupFolders(folder) ? 0 : 2;
}

int CreateMirrelProduct(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CMirrel>(caps, out);
}

} // namespace Kolm::Product
