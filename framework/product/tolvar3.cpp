/*
 * Sets up the Tolvar 3 product and adapts backup archives to the instrument's content version. The
 * constructor creates partitions in dependency order, since songs refer to the program partition
 * and programs to pianos and samples. OrderPartitions hooks this object into the piano partition
 * on some variants, and OnPartitionInfo then renames two banks. CheckBackupArchive decides whether
 * an archive is taken as it is, converted or refused. Between versions 4 and 5 it calls
 * Backup_ConvertProgramBanks, which rebuilds the program folder from a renamed copy and restores
 * the original on failure.
 */
#include "framework/product/tolvar3.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/partition.h"
#include "framework/filemodel/filelocation.h"
#include "framework/filemodel/uniquename.h"
#include "framework/filestream/metadata.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"
#include "framework/product/synthcategory.h"
#include "framework/protocol/filetransfer/partinfo.h"

namespace Kolm::Product {

namespace {

// Synth presets list their categories in the order of the synth-category
// list, not by name.
struct CSynthPreset : public SPartitionUserE2P
{
    using SPartitionUserE2P::SPartitionUserE2P;
    void SortCategories() override {}
};

struct SPartitionSRevo : public SPartitionROMFlash
{
    using SPartitionROMFlash::SPartitionROMFlash;
};

const wxString kConvertPrefix = wxT("Backup_ConvertProgramBanks: ");

} // namespace

CTolvar3::CTolvar3(const SCaps& caps) : CSampLibProduct(wxT("Vesk Tolvar 3"), caps)
{
    const int variant = caps.keyboardVariant & 0xFFFF;
    // Variants 3 to 5 get their own names for two piano banks; OrderPartitions reads this flag.
    m_bankLabels = variant >= 3 && variant <= 5;
    SetOSRange(250, 254, kNoOSLimit);
    SetBackup(wxT("vt3b"), wxT("Vesk Tolvar 3 Backup"));

    const SSoundPartitions sound =
        AddPianoPedalSampLib(*this, NewPianoPartition(OSAtMost(caps.osVersion, 160)), NewSampLibV3());
    SPartition* piano = sound.piano;
    // Kept in a member as well, beyond the bundle layouts set up in this constructor.
    m_sampLib = sound.sampLib;

    SPartition* srevo = new SPartitionSRevo(
        13, wxT("SRevo"), wxT("file"), CFileSpec(wxString(Kolm::FileStream::ExtSample3), Kolm::FileStream::TypeSample));
    srevo->checks.Add(new CCheckFileCnt(wxT("SRevo file"), 8));
    srevo->checks.Add(new CCheckFileStatus(wxT("SRevo file")));
    srevo->Categories = false;
    AddPartition(srevo);

    // Programs on pages of five: 11 to 15, 21 ..., or plain numbers 01, 02 ...
    SPartitionPagedPrograms* program =
        new SPartitionPagedPrograms(5, 3, wxT("Program"), wxT("program"), SpecOf(wxT("vt3f")));
    // Either an OS up to 136 or a build up to 1072 is enough to select plain numbers.
    program->numberedLocations = OSAtMost(caps.osVersion, 136) || OSAtMost(caps.osBuild, 1072);
    program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vt3fb")}, {piano, m_sampLib, 2, 2, wxT("Slot"), 1});
    AddKeyboardProgramCategories(program);
    AddPartition(program);

    SPartition* song = new SPartitionUserE2P(7, wxT("Song"), wxT("song"), SpecOf(wxT("vt3s")));
    song->SetDependencyLayout({1, wxT("Song Bundle"), wxT("vt3sbundle")}, {program, nullptr, 5, 1, wxT("Program"), 2});
    song->Categories = false;
    AddPartition(song);

    CSynthPreset* synth = new CSynthPreset(4, wxT("Synth"), wxT("synth preset"), SpecOf(wxT("vt3y")));
    synth->Categories = true;
    // The order of adding is the order shown, because CSynthPreset does not sort. The first pair,
    // 9 and 2, is added as id 589826 with the name "Strings Ensemble".
    for (auto it = CSynthCategoryIterator::Begin(); it != CSynthCategoryIterator::End(); ++it) {
        const SSynthCategory pair = *it;
        synth->AddCategory(MakePackedId(static_cast<unsigned>(pair.category), pair.subCategory),
                           FormatSynthCategoryName(static_cast<unsigned>(pair.category), pair.subCategory, true));
    }
    synth->SetDependencyLayout({1, wxT("Synth Bundle"), wxT("vt3synthpb")}, {m_sampLib, nullptr, 1, 1, wxT("Slot"), 1});
    AddPartition(synth);

    AddLiveAndSettings(*this, wxT("vt3l"), wxT("vt3t"));
    AddPartition(new SPartitionNative(wxT("E2P FFS")));
}

bool CTolvar3::CanConvertContentVersion(int version) const
{
    // True for moving from 4 up to 5 only, although CheckBackupArchive also converts archives from
    // 5 back to 4.
    return version == 4 && m_contentVersion == 5;
}

bool CTolvar3::HasFirmwareFeature() const
{
    // Both numbers must be reached; OS 225 with a build below 1904 does not have the feature.
    return OSAtLeast(m_caps.osVersion, 225) && OSAtLeast(m_caps.osBuild, 1904);
}

int CTolvar3::ApplyVariant(int variant)
{
    switch (variant & 0xFFFF) {
    case 2:
    case 5: SetKeys(21, 108); return 0;
    case 0:
    case 1:
    case 3:
    case 4: SetKeys(29, 101); return 0;
    // An unknown variant still gets the range 21 to 108, but 5 tells the caller it was not
    // recognised.
    default: SetKeys(21, 108); return 5;
    }
}

SBundleOptions* CTolvar3::GetBundleOptions()
{
    return BundleOptions(m_contentVersion < 4 ? 1 : 0);
}

int CTolvar3::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                      int* newLocation)
{
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, BankMapTolvar3());
}

void CTolvar3::OrderPartitions(Kolm::FileManager::ICommandEx& command)
{
    // The base class orders the partitions first; the hook is added afterwards to the partition
    // found by name.
    CProductBase::OrderPartitions(command);
    if (!m_bankLabels)
        return;
    const int count = command.GetPartitionCount();
    for (int i = 0; i < count; ++i) {
        Kolm::FileManager::CPartition* partition = command.GetPartition(i);
        if (partition && partition->GetName() == wxT("Piano")) {
            // Registers this object itself, so it must outlive any use of the hook.
            partition->SetPostInfoHook(this);
            return;
        }
    }
}

// Reached through the hook on the piano partition, so the fixed bank numbers 3 and 5 refer to
// piano banks.
void CTolvar3::OnPartitionInfo(Kolm::Protocol::FileTransfer::SPartInfo& info)
{
    info.banks[3].SetLabel(wxT("Clav"));
    info.banks[5].SetLabel(wxT("Misc"));
}

// Returns 0 when the archive can be used, 1 when it is refused and 2 when converting it failed.
// Only kind 0 archives are changed on disk.
int CTolvar3::CheckBackupArchive(int kind, const wxString& folder, int archiveContentVersion)
{
    // A kind 1 archive with version -1 is treated as version 3; for other kinds -1 stays and
    // matches no conversion.
    const int effective = kind == 1 && archiveContentVersion == -1 ? 3 : archiveContentVersion;
    if (effective == m_contentVersion)
        return 0;
    const bool fourFive = (effective == 4 && m_contentVersion == 5) || (effective == 5 && m_contentVersion == 4);
    if (kind == 0 && fourFive)
        return Backup_ConvertProgramBanks(folder, m_contentVersion);
    if (kind != 0) {
        // For the other kinds, versions 4 and 5 are interchangeable and no program banks are
        // regrouped.
        if (fourFive)
            return 0;
        SetLastMessage(ContentVersionRefusal(kind, effective));
        return 1;
    }
    // Going from 3 to 4 needs unique file names in these three folders. There is no direct step
    // from 3 to 5, so that pair ends in the refusal below.
    if (effective == 3 && m_contentVersion == 4) {
        for (const wxChar* name : {wxT("Program"), wxT("Synth"), wxT("Song")}) {
            if (!Kolm::FileManager::Util::RenameDuplicates(folder, name)) {
                SetLastMessage(
                    wxString::Format(wxT("An error occurred while converting backup archive: Unable to make the "
                                         "file names in folder \"%s\" unique."),
                                     name));
                return 2;
            }
        }
        return 0;
    }
    SetLastMessage(ContentVersionRefusal(kind, effective));
    return 1;
}

// Renumbers the programs between 8 banks of 50 and 16 banks of 25. The originals wait in
// "Program_X" while changed copies fill a new "Program" folder, so the originals are never edited.
// Returns 0 on success and 2 on failure, with the reason in the last message.
int CTolvar3::Backup_ConvertProgramBanks(const wxString& folder, int targetVersion)
{
    const wxString program = JoinPath(folder, wxT("Program"));
    const wxString moved = JoinPath(folder, wxT("Program_X"));
    // A backup without programs has nothing to regroup.
    if (!Kolm::FileSystem::LocalDirExists(program))
        return 0;
    // A "Program_X" left in the archive is not ours to replace.
    const bool taken = Kolm::FileSystem::LocalDirExists(moved) || Kolm::FileSystem::LocalFileExists(moved);
    // The rename is not tried when the name is taken. This path returns directly because "Program"
    // still holds the originals, and the fail helper below would delete that folder.
    if (taken || !Kolm::FileSystem::RenameFileOverwrite(program, moved)) {
        SetLastMessage(wxString::Format(kConvertPrefix + wxT("Failed to rename directory: %s"),
                                        taken ? wxString(wxT("Program_X already exists")) : wxSysErrorMsgStr()));
        return 2;
    }

    // Every failure puts the original folder back, so the archive is never
    // left half converted.
    auto fail = [&](const wxString& message) {
        SetLastMessage(kConvertPrefix + message);
        // The partly filled new folder has to go before the originals can take its name back; if
        // it cannot be removed, they stay in "Program_X".
        Kolm::FileSystem::RemoveFolderRecursive(program);
        if (!Kolm::FileSystem::LocalDirExists(program))
            Kolm::FileSystem::RenameFileOverwrite(moved, program);
        return 2;
    };

    // Version 5 uses 16 banks of 25 and version 4 uses 8 banks of 50. Both make 400 places, so
    // every program has a place in the other layout.
    const bool toFive = targetVersion == 5;
    const int sourceSize = toFive ? 50 : 25;
    const int targetSize = toFive ? 25 : 50;
    const int sourceBanks = toFive ? 8 : 16;
    const int targetBanks = toFive ? 16 : 8;

    wxArrayString folders;
    wxArrayString files;
    Kolm::FileSystem::ListFolderRecursive(moved, folders, files);
    // Makes the order of copying independent of the order in which the folder was listed.
    files.Sort();
    for (const wxString& path : files) {
        Kolm::FileStream::CMetaData meta;
        if (ReadFileMeta(path, &meta) != 0)
            return fail(wxT("Failed to get file meta data for ") + path);
        const int bank = meta.GetBank();
        const int location = meta.GetLocation();
        // A bank or location outside the source layout would give a negative
        // index or a bank folder beyond the last one.
        if (bank < 0 || bank >= sourceBanks || location < 0 || location >= sourceSize)
            return fail(wxT("Failed to translate file meta data for ") + path);
        // The position counted over all banks stays the same. Going to version 5, bank 1 location
        // 30 is 1 * 50 + 30 = 80, and 80 / 25 gives bank 3, location 5; going back, 3 * 25 + 5 =
        // 80 gives bank 1, location 30.
        const int index = bank * sourceSize + location;
        const int newBank = index / targetSize;
        const int newLocation = index % targetSize;
        // The highest index, 399, gives bank 15 or 7, so this holds as long as both layouts have
        // the same number of places.
        if (newBank >= targetBanks)
            return fail(wxT("Failed to translate file meta data for ") + path);

        // Bank 0 becomes "Bank A" and bank 15 "Bank P". A folder is created when its first file
        // arrives, so empty banks get none.
        const wxString bankFolder =
            JoinPath(program, wxString::Format(wxT("Bank %c"), static_cast<char>('A' + newBank)));
        if (!Kolm::FileSystem::LocalDirExists(bankFolder) && !Kolm::FileSystem::CreateDirRecursive(bankFolder))
            return fail(wxT("Unable to create dir ") + bankFolder);
        const wxString copy = JoinPath(bankFolder, wxFileName(path).GetFullName());
        {
            wxLogNull quiet;
            // Two source banks merge into one when going to version 4, so files with equal names
            // can meet. That counts as a failure, as overwriting would lose a program. The log
            // object above keeps wxWidgets from reporting the copy error itself.
            if (Kolm::FileSystem::LocalFileExists(copy) || !wxCopyFile(path, copy, false))
                return fail(wxT("Unable to copy file ") + path);
        }
        // The new place is written to the copy only; the file in "Program_X" keeps its old one for
        // a rollback.
        if (Kolm::FileManager::Util::SetFileLocation(Kolm::FileManager::CLocalFile::Create(copy), newBank,
                                                     newLocation) != 0)
            return fail(wxT("Unable to update meta data for file ") + path);
    }
    // The originals are deleted only after every file has been copied and updated, since they are
    // what a failure restores.
    Kolm::FileSystem::RemoveFolderRecursive(moved);
    return 0;
}

int CreateTolvar3Product(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CTolvar3>(caps, out);
}

} // namespace Kolm::Product
