/*
 * Works out whether a bundle of files fits on the instrument and builds the texts that say so. One
 * of two tally functions first sums the needs per partition name, either from extracted files on
 * the computer or from files the instrument already stores. CheckBundleSpace then looks each name
 * up again and compares the need with the free room, in locations or in bytes depending on the
 * partition's flag. The tally is therefore a mix of units, and an amount means nothing without its
 * partition. The bank choice and the description sentence are built separately and need no tally.
 */
#include "framework/filemanager/feature/bundledownloadcheck.h"

#include <algorithm>

#include <wx/filename.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/filespace.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Feature {

namespace {

// Flag byte 12: the partition is counted in locations, one per file.
constexpr int FlagCountedInFiles = 12;

constexpr double BytesPerMB = 1048576.0;

using Kolm::Protocol::FileTransfer::StateDeletedUnits;
using Kolm::Protocol::FileTransfer::StateFreeUnits;
using Kolm::Protocol::FileTransfer::StateUsedUnits;

wxString LocalPath(const CBundleContents& contents, const SBundleItem& item)
{
    // Item names are relative to the contents folder and carry their partition as the first
    // folder.
    return contents.GetFolder() + wxFileName::GetPathSeparator() + item.name;
}

void AddLine(wxString& text, const wxString& line)
{
    // The separator goes in front of later lines only, so the text never starts or ends with an
    // added line break.
    if (!text.empty())
        text += wxT("\n");
    text += line;
}

const wxChar* Plural(int64_t count)
{
    // Callers pass shortages or counts of at least one: 1 gives "location", 3 gives "locations".
    return count > 1 ? wxT("s") : wxT("");
}

} // namespace

bool IsCountedInFiles(const CPartition& partition)
{
    return partition.GetFlag(FlagCountedInFiles);
}

wxString GetPartitionFolder(const wxString& itemName)
{
    const wxArrayString dirs = wxFileName(itemName).GetDirs();
    // A name without any folder gives an empty string instead of reading past the end of the
    // array.
    return dirs.empty() ? wxString() : dirs[0];
}

// The index is written only on a match, and then GetPartition(index) was not null. MakeBankChoice
// relies on this when it dereferences the record.
bool PartitionOfName(ICommandEx& command, const wxString& itemName, int& partition)
{
    const wxString folder = GetPartitionFolder(itemName);
    const int count = command.GetPartitionCount();
    for (int i = 0; i < count; ++i) {
        const CPartition* record = command.GetPartition(i);
        if (record && record->GetName() == folder) {
            partition = i;
            return true;
        }
    }
    return false;
}

const CPartition& FindPartitionByName(ICommandEx& command, const wxString& name)
{
    // Static because a reference to it is returned and must stay valid after the call.
    static const CPartition empty;
    const int count = command.GetPartitionCount();
    for (int i = 0; i < count; ++i) {
        const CPartition* record = command.GetPartition(i);
        if (record && record->GetName() == name)
            return *record;
    }
    return empty;
}

int CountFilesInBank(const CPartition& partition, int bank)
{
    int count = 0;
    // Each comparison adds 0 or 1. Entries with a null file pointer are skipped before GetBank is
    // called.
    for (auto it = partition.FilesBegin(); it != partition.FilesEnd(); ++it)
        count += it->second && it->second->GetBank() == bank;
    return count;
}

bool LocalSizeOnInstrument(const CLocalFilePtr& file, const CPartition& partition, uint64_t& bytes, wxString& error)
{
    int status = 0;
    const Kolm::FileStream::CMetaData* meta = file->GetMetaData(&status);
    // A non-zero status is a failure even when a meta data pointer came back; bytes is then left
    // as it was.
    if (!meta || status != 0) {
        error = file->GetOpenErrorMessage();
        return false;
    }
    bytes =
        Util::SpaceOnInstrument(uint32_t(meta->GetSize()), partition.GetPerFileOverhead(), partition.GetBlockSize());
    return true;
}

bool IsOnInstrument(const CPartition& partition, const CLocalFilePtr& file, bool& differs)
{
    Util::SFindRes res;
    if (!Util::FindFile(partition, file, res, Util::EMatch::Same))
        return false;
    differs = (res.flags & Util::SFindRes::Differs) != 0;
    return (res.flags & Util::SFindRes::Found) != 0;
}

void AddToTally(BundleTally& tally, const wxString& name, uint64_t amount)
{
    // The index operator creates a missing entry at zero first, so even an amount of 0 makes the
    // partition appear in the tally.
    tally[name] += amount;
}

// Stops at the first unreadable file, leaving the needs of the earlier items in the tally, so a
// tally from a failed call is incomplete.
bool TallyBundleFiles(const CBundleContents& contents, ICommandEx& command, BundleTally& tally, wxString& error)
{
    for (const SBundleItem* item : contents.GetItems()) {
        const wxString folder = GetPartitionFolder(item->name);
        const CPartition& partition = FindPartitionByName(command, folder);
        const CLocalFilePtr file = CLocalFile::Create(LocalPath(contents, *item));
        // A file of the same name but not the same is sent, replacing it.
        bool differs = false;
        if (IsOnInstrument(partition, file, differs) && !differs)
            continue;
        uint64_t amount = 1;
        // For a partition counted in files the size is never read and the amount stays 1, so three
        // missing programs add 3. Otherwise the call replaces the 1 with bytes.
        if (!IsCountedInFiles(partition) && !LocalSizeOnInstrument(file, partition, amount, error))
            return false;
        AddToTally(tally, folder, amount);
    }
    return true;
}

void TallyInstrumentFiles(const CBundleContents& contents, ICommandEx& command, BundleTally& tally)
{
    for (const SBundleItem* item : contents.GetItems()) {
        // Looked up by the item's id, not by its folder name as in TallyBundleFiles. Items whose
        // partition does not exist are left out.
        const CPartition* partition = command.GetPartition(item->id.partition);
        if (!partition)
            continue;
        uint64_t amount = 1;
        if (!IsCountedInFiles(*partition)) {
            amount = 0;
            CPartition::CFile* file = nullptr;
            // A size the record does not know counts as nothing.
            if (partition->GetFile(item->id, &file) == 0 && file)
                amount = Util::SpaceOnInstrument(uint32_t(std::max(file->GetSize(), 0)),
                                                 partition->GetPerFileOverhead(), partition->GetBlockSize());
        }
        AddToTally(tally, partition->GetName(), amount);
    }
}

// The first selected item decides the partition. With nothing selected, or a folder that matches
// no partition, the result has no entries and selection 0.
SBankChoice MakeBankChoice(const CBundleContents& contents, ICommandEx& command, int proposedBank)
{
    SBankChoice choice;
    CBundleContents::ItemList main;
    contents.Collect(CBundleContents::CollectSelected, main);
    int index = -1;
    if (main.empty() || !PartitionOfName(command, main.front()->name, index))
        return choice;
    const CPartition& partition = *command.GetPartition(index);
    wxString noun;
    if (const Product::CProductBase* product = Product::GetCurrentProduct())
        noun = product->GetPartitionByIndex(unsigned(index))->GetNoun();

    const int banks = partition.GetInfo().bankCount;
    int firstWithRoom = -1;
    for (int i = 0; i < banks; ++i) {
        const int n = CountFilesInBank(partition, i);
        choice.entries.push_back(wxString::Format(wxT("%s (%d %s%s)"), partition.GetInfo().banks[i].GetLabel(), n, noun,
                                                  n == 1 ? wxT("") : wxT("s")));
        // Keeps the lowest bank that still has an unused location.
        if (firstWithRoom < 0 && unsigned(n) < unsigned(partition.GetBankLocationCount(i)))
            firstWithRoom = i;
    }
    // A valid proposed bank wins even when it is full. The unsigned comparison also turns away
    // negative values. If no bank is proposed and all are full, selection stays 0.
    if (proposedBank != -1 && unsigned(proposedBank) < unsigned(banks))
        choice.selection = proposedBank;
    else if (firstWithRoom >= 0)
        choice.selection = firstWithRoom;
    return choice;
}

// Flags are only ever cleared and the shortage lines are appended, so check must come in freshly
// constructed. Only the summary is overwritten.
void CheckBundleSpace(const BundleTally& tally, ICommandEx& command, const SBundleSpaceInput& input,
                      SBundleCheck& check)
{
    uint64_t total = 0;
    int64_t destinationCount = 0;
    for (const auto& [name, need] : tally) {
        const CPartition& partition = FindPartitionByName(command, name);
        bool fits = true;
        if (IsCountedInFiles(partition)) {
            const bool destination = partition.GetIndex() == input.destinationPartition;
            int64_t free = 0;
            if (destination) {
                free = partition.GetBankLocationCount(input.bank);
                // Replacing frees the whole bank. With 50 locations, 48 files and a need of 5,
                // adding leaves 2 free and asks for 3 more, while replacing has 50 free and fits.
                if (!input.replace)
                    free -= CountFilesInBank(partition, input.bank);
                destinationCount = int64_t(need);
            } else {
                // Files outside the destination partition are not tied to one bank, so the room of
                // all banks is added up.
                for (int i = 0; i < partition.GetInfo().bankCount; ++i)
                    free += partition.GetBankLocationCount(i) - CountFilesInBank(partition, i);
            }
            // Conversion excuses a shortage of locations only; the byte check below ignores it.
            fits = int64_t(need) <= free || input.canConvert;
            if (!fits && destination) {
                check.bankFits = false;
                check.bankText = input.replace
                    ? wxString::Format(wxT("%s contains %d %s, but bank can only contain %d."), input.bundleName,
                                       int(need), input.noun, int(free))
                    : wxString::Format(wxT("Destination bank requires %d additional free location%s."),
                                       int(int64_t(need) - free), Plural(int64_t(need) - free));
            } else if (!fits) {
                check.othersFit = false;
                AddLine(check.othersText,
                        wxString::Format(wxT("%s partition requires %d additional free location%s."), name,
                                         int(int64_t(need) - free), Plural(int64_t(need) - free)));
            }
        } else {
            // Only byte-counted needs enter the download size, since location counts are not
            // bytes.
            total += need;
            const uint32_t* sizes = partition.GetSizes();
            const uint64_t block = partition.GetBlockSize();
            // Deleted units count as free room. Widening before the addition keeps the sum and the
            // product from overflowing 32 bits.
            const uint64_t free = (uint64_t(sizes[StateFreeUnits]) + sizes[StateDeletedUnits]) * block;
            fits = need <= free;
            if (!fits) {
                check.bytesFit = false;
                const uint64_t size =
                    (uint64_t(sizes[StateFreeUnits]) + sizes[StateUsedUnits] + sizes[StateDeletedUnits]) * block;
                // A need below the partition's whole size can be met by deleting: needing 300 MB
                // with 200 MB free of 1000 MB asks for an additional 100.0 MB. A partition too
                // small even when emptied gets the other text.
                AddLine(check.bytesText,
                        need < size
                            ? wxString::Format(wxT("%s partition requires an additional %.1f MB of free space.\n"
                                                   "Please delete some sounds and try again."),
                                               name, double(need - free) / BytesPerMB)
                            : wxString::Format(wxT("The bundle does not fit in this product: %s partition is not "
                                                   "big enough.\nThe bundle contains %.1f MB, but partition size "
                                                   "is %.1f MB."),
                                               name, double(need) / BytesPerMB, double(size) / BytesPerMB));
            }
        }
        if (!fits)
            check.canDownload = false;
    }

    wxString summary;
    // A total of zero means that no byte-counted partition needs anything, which is worth saying
    // only if the bundle has dependencies.
    if (total != 0)
        summary = wxString::Format(wxT("Total download size is %.1f MB."), double(total) / BytesPerMB);
    else if (input.hasDependencyPartitions)
        summary = input.hasSharedFiles ? wxString(wxT("All pianos/samples are already downloaded."))
                                       : wxT("All ") + input.dependencyNounPlural + wxT(" are already downloaded.");
    if (!summary.empty())
        summary += wxT("\n\n");
    // Zero also when the tally has no entry for the destination partition, as happens when all its
    // files were skipped as already present.
    if (destinationCount == 0)
        summary += wxT("All ") + input.noun + wxT("s are already downloaded.");
    else
        summary += wxString::Format(wxT("%s contains %d %s%s:"), input.bundleName, int(destinationCount), input.noun,
                                    Plural(destinationCount));
    check.summary = summary;
}

wxString BundleDownloadDescription(const SBundleDownloadRequest& request)
{
    // The noun is singular and gets its "s" here: "program" and "Program Bundle" give "This will
    // download the programs in the Program Bundle to the destination bank", and the branches below
    // finish the sentence.
    wxString text = wxString::Format(wxT("This will download the %ss in the %s to the destination bank"), request.noun,
                                     request.bundleName);
    if (request.hasDependencyPartitions) {
        text += wxT(", including all used ") + request.dependencyNounPlural;
        text += request.hasSharedFiles ? wxT(" and their used pianos/samples.") : wxT(".");
    } else {
        text += wxT(".");
    }
    return text;
}

} // namespace Kolm::FileManager::Feature
