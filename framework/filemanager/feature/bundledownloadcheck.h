#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <wx/string.h>

#include "framework/filemodel/command.h"
#include "framework/filemodel/localfile.h"

namespace Kolm::FileManager {
class CPartition;
class ICommandEx;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Feature {

class CBundleContents;
struct SBundleItem;

// What the bundle download window shows and answers. The feature fills the
// first block, the window fills the answers when the user presses Download.
struct SBundleDownloadRequest
{
    wxString bundlePath;           // the archive on the computer
    wxString bundleName;           // e.g. "Program Bundle"
    wxString noun;                 // e.g. "program"
    wxString dependencyNounPlural; // e.g. "pianos/samples"
    const CBundleContents* contents = nullptr;
    int contentVersion = -1;
    ICommandEx* command = nullptr;
    SFileId proposed;             // partition of the destination; bank to select first (-1 none)
    bool sourceBankKnown = false; // preselects "Replace the entire contents of bank"
    bool hasDependencyPartitions = false;
    bool hasSharedFiles = false;

    // Answers.
    bool replace = false;
    int bank = 0;
};

// Needs per partition name: files for a partition counted in locations,
// bytes for one counted in bytes. Ordered by plain character codes.
using BundleTally = std::map<wxString, uint64_t>;

// The result of one space check.
struct SBundleCheck
{
    bool canDownload = true; // every partition fits
    bool bytesFit = true;    // every byte-counted partition fits
    bool othersFit = true;   // every location-counted partition but the destination fits
    bool bankFits = true;    // the destination's needs fit into the chosen bank
    wxString bytesText;
    wxString othersText;
    wxString bankText;
    wxString summary; // the text above the contents tree
};

// True when the partition is counted in locations (one per file), false when
// it is counted in bytes.
bool IsCountedInFiles(const CPartition& partition);

// The first folder of an item name ("Program/A/My.vkp" gives "Program").
wxString GetPartitionFolder(const wxString& itemName);

// The partition named exactly like the first folder of the item name.
bool PartitionOfName(ICommandEx& command, const wxString& itemName, int& partition);

// The first partition named exactly `name`, or an empty record (no banks,
// counted in bytes, block size 0) that needs nothing.
const CPartition& FindPartitionByName(ICommandEx& command, const wxString& name);

// The files whose stored bank is `bank`.
int CountFilesInBank(const CPartition& partition, int bank);

// The bytes a local file takes on the partition: whole blocks of its size
// plus the per-file overhead. False, with the file's open error, when its
// meta data cannot be read.
bool LocalSizeOnInstrument(const CLocalFilePtr& file, const CPartition& partition, uint64_t& bytes, wxString& error);

// Whether the partition holds a file of the local one's name; differs is set
// when that file is not the same (size and checksum, Util::EMatch::Same).
// False (differs untouched) when the comparison fails or nothing matches.
bool IsOnInstrument(const CPartition& partition, const CLocalFilePtr& file, bool& differs);

void AddToTally(BundleTally& tally, const wxString& name, uint64_t amount);

// The needs of the extracted bundle files the instrument does not hold yet
// (the same file, IsOnInstrument). False, with a file's open error, when a
// file cannot be read.
bool TallyBundleFiles(const CBundleContents& contents, ICommandEx& command, BundleTally& tally, wxString& error);

// The needs of a bundle's files as the instrument stores them (by item id).
void TallyInstrumentFiles(const CBundleContents& contents, ICommandEx& command, BundleTally& tally);

// The bank choice of the window: one entry per bank of the destination
// partition ("A (1 program)") and the bank to select.
struct SBankChoice
{
    std::vector<wxString> entries;
    int selection = 0;
};
SBankChoice MakeBankChoice(const CBundleContents& contents, ICommandEx& command, int proposedBank);

// The window's inputs that the check reads.
struct SBundleSpaceInput
{
    wxString bundleName;
    wxString noun;
    wxString dependencyNounPlural;
    int destinationPartition = -1;
    int bank = 0;
    bool replace = false;
    bool hasDependencyPartitions = false;
    bool hasSharedFiles = false;
    bool canConvert = false; // the product converts the bundle's content version
};

// Compares a tally with the instrument's room. A failed tally is the
// caller's (it shows a box); this fills everything else.
void CheckBundleSpace(const BundleTally& tally, ICommandEx& command, const SBundleSpaceInput& input,
                      SBundleCheck& check);

// The window's description sentence.
wxString BundleDownloadDescription(const SBundleDownloadRequest& request);

} // namespace Kolm::FileManager::Feature
