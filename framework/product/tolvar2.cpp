/*
 * Sets up the Tolvar 2 product: its partitions, key range, piano bank mapping and backup checks.
 * The constructor chooses partitions and features from the reported OS, build and file transfer
 * versions. SetContentVersion then decides which bank the Wurlitzer pianos belong to, and Convert
 * uses that bank for single files. CheckBackupArchive compares an archive's content version with
 * the instrument's and, for a version 0 archive on a version 1 instrument, has
 * ConvertBackupArchive rewrite the file locations in place.
 */
#include "framework/product/tolvar2.h"

#include "framework/filemodel/localfile.h"
#include "framework/filemodel/filelocation.h"
#include "framework/filestream/metadata.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"

namespace Kolm::Product {

namespace {

constexpr int kEPiano1Locations = 15;
constexpr int kWurlitzerKind = 3;

// Location 0 gives code 49, "1", and location 8 gives 57, "9". The larger offset skips the
// characters between digits and letters, so location 9 gives 65, "A", and 14 gives "F".
wxString PianoLocation(int location)
{
    const int code = location <= 8 ? location + 49 : location + 56;
    return wxString(static_cast<wxUniChar>(code));
}

wxString TipText()
{
    return wxString::Format(wxT("Tip: You have programs older than version %d in this instrument.\nTo enable the new "
                                "features such as Bundles, Substitute, Relink and Info, please convert."),
                            6);
}

const wxString kConvertError = wxT("An error ocurred while converting backup archive: ");

} // namespace

wxString CPartitionPnoV5::FormatLocation(int location) const
{
    return PianoLocation(location);
}

wxString CPartitionPnoV6::FormatLocation(int location) const
{
    return PianoLocation(location);
}

wxString CPartitionProgramVT2::FormatLocation(int location) const
{
    return FormatPagedLocation(location, 5, wxT("%02d:%d"));
}

CTolvar2::CTolvar2(const SCaps& caps) : CProductBase(wxT("Vesk Tolvar 2"), caps)
{
    SetOSRange(100, 300, kNoOSLimit);
    // Only the low 16 bits carry the variant number, here and in ApplyVariant.
    const int variant = caps.keyboardVariant & 0xFFFF;
    if (variant >= 4 && variant <= 6)
        SetBackup(wxT("vt2exb"), wxT("Vesk Tolvar 2 EX Backup"));
    else
        SetBackup(wxT("vt2b"), wxT("Vesk Tolvar 2 Backup"));
    // The cast makes a negative version very large, so -1 counts as 7 or later.
    const bool ft7 = static_cast<uint32_t>(caps.fileTransferVersion) >= 7;

    AddPartition(new SPartitionNative(wxT("Piano (Native)")));
    // OS 228 is the last with the V5 piano partition. The pointer is kept because the program
    // bundle below refers to it.
    SPartition* piano = AddPartition(OSAtMost(caps.osVersion, 228) ? static_cast<SPartition*>(new CPartitionPnoV5())
                                                                   : static_cast<SPartition*>(new CPartitionPnoV6()));
    AddPartition(new SPartitionNative(wxT("Pedal (Native)")));
    if (ft7)
        AddPartition(NewPedalWithOldSounds());
    AddPartition(new SPartitionNative(wxT("Samp Lib (Native)")));
    SPartition* sampLib = NewSampLibV2From(caps, 173, 771);
    // Both the OS and the build must be new enough; either one alone leaves categories off.
    sampLib->Categories = OSAtLeast(caps.osVersion, 172) && OSAtLeast(caps.osBuild, 768);
    AddPartition(sampLib);

    SPartition* program = new CPartitionProgramVT2(2, wxT("Program"), wxT("program"), SpecOf(wxT("vt2p")));
    SPartition* synth = new SPartitionUserE2P(4, wxT("Synth"), wxT("synth program"), SpecOf(wxT("vt2s")));
    synth->Categories = false;
    // File version checks and bundles go together: programs below version 6 get the tip to
    // convert, and the bundle layouts are set only here. A program refers to pianos and samples, a
    // synth program to samples alone.
    if (ft7) {
        for (SPartition* partition : {program, synth}) {
            partition->checks.Add(new CCheckFileVersion(6, TipText()));
            partition->ConvertBelowVersion = 6;
        }
        program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vt2pb")}, {piano, sampLib, 2, 2, wxT("Slot"), 1});
        synth->SetDependencyLayout({1, wxT("Synth Program Bundle"), wxT("vt2synthpb")},
                                   {sampLib, nullptr, 1, 1, wxT("Slot"), 1});
    }
    AddKeyboardProgramCategories(program);
    AddKeyboardProgramCategories(synth);
    AddPartition(program);
    AddPartition(synth);
    AddLiveAndSettings(*this, wxT("vt2l"), wxT("vt2y"));
}

// Counting both ends, 27 to 103 is 77 keys, 21 to 108 is 88 and 29 to 101 is 73. An unknown
// variant returns 5 and leaves the key range as it was.
int CTolvar2::ApplyVariant(int variant)
{
    switch (variant & 0xFFFF) {
    case 2: SetKeys(27, 103); return 0;
    case 3:
    case 6: SetKeys(21, 108); return 0;
    case 1:
    case 4:
    case 5: SetKeys(29, 101); return 0;
    default: return 5;
    }
}

bool CTolvar2::IsContentVersionSupported(int version) const
{
    // Version 1 also takes version 0 content, which CheckBackupArchive can convert; the reverse is
    // refused.
    if (m_contentVersion == 1)
        return version == 0 || version == 1;
    if (m_contentVersion == 0)
        return version == 0;
    return false;
}

int CTolvar2::SetContentVersion(int version)
{
    m_contentVersion = version;
    // Must be kept in step with m_contentVersion, since Convert reads this bank and not the
    // version.
    m_wurlitzerBank = version != 0 ? 2 : 3;
    return version;
}

int CTolvar2::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                      int* newLocation)
{
    // Built on every call because the target for 3 depends on the content version: bank 2 for
    // version 1, bank 3 for version 0.
    const CBankMap map({{1, 0}, {2, 2}, {3, m_wurlitzerBank}, {4, 4}, {5, 0}, {6, 1}, {7, 5}}, 3);
    return ConvertPianoBank(type, kind, bank, location, newBank, newLocation, map);
}

// Returns 0 when the archive can be used, 1 when it is refused and 2 when its conversion failed.
// The last message is set for 1 and 2. Kind 1 is accepted without comparing versions.
int CTolvar2::CheckBackupArchive(int kind, const wxString& folder, int archiveContentVersion)
{
    if (kind == 1)
        return 0;
    if (archiveContentVersion == m_contentVersion)
        return 0;
    if (archiveContentVersion == 0 && m_contentVersion == 1)
        return ConvertBackupArchive(folder) ? 0 : 2;
    SetLastMessage(wxT("The backup archive you have selected was created with a more recent Vesk Tolvar 2 OS version "
                       "than you have installed.\n\nTo use this backup archive, please update your Vesk Tolvar 2 OS."
                       "\n\n") +
                   UpdateAdvice());
    return 1;
}

bool CTolvar2::ConvertBackupArchive(const wxString& folder)
{
    // Marks the EPiano1 locations already taken, so that the second loop gives a moved piano an
    // empty one. A file with unreadable meta data or a location outside 0 to 14 marks nothing.
    bool used[kEPiano1Locations] = {};
    const wxString pianoFolder = JoinPath(folder, wxT("Piano"));
    for (const wxString& path : ListFolderFiles(JoinPath(pianoFolder, wxT("EPiano1")))) {
        Kolm::FileStream::CMetaData meta;
        if (ReadFileMeta(path, &meta) == 0 && meta.GetLocation() >= 0 && meta.GetLocation() < kEPiano1Locations)
            used[meta.GetLocation()] = true;
    }

    for (const wxString& path : ListFolderFiles(JoinPath(pianoFolder, wxT("EPiano2")))) {
        const Kolm::FileManager::CLocalFilePtr file = Kolm::FileManager::CLocalFile::Create(path);
        int kind = 0;
        if (!Kolm::FileManager::Util::PeekStreamValue(file, &kind)) {
            SetLastMessage(kConvertError + wxT("Unable to get main type for file."));
            return false;
        }
        if (kind != kWurlitzerKind)
            continue;
        // Takes the lowest free location: with 0, 1 and 3 in use, the first Wurlitzer gets 2 and
        // the next one 4. Reaching 15 means the bank is full.
        int free = 0;
        while (free < kEPiano1Locations && used[free])
            ++free;
        if (free == kEPiano1Locations) {
            SetLastMessage(kConvertError + wxT("Unable to reassign Wurlitzer location, unable to get free location."));
            return false;
        }
        // Marked at once, or the next Wurlitzer in the loop would get the same location.
        used[free] = true;
        if (Kolm::FileManager::Util::SetFileLocation(file, 2, free) != 0) {
            SetLastMessage(kConvertError + wxT("Unable to reassign Wurlitzer location, unable to update meta data."));
            return false;
        }
    }
    return true;
}

int CreateTolvar2Product(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CTolvar2>(caps, out);
}

} // namespace Kolm::Product
