/*
 * Turns a set of local files into delete, erase and download jobs for one partition, or into an
 * error code with a text for the user. Build orders the files, matches each with a file already
 * there, and lets Plan choose its place. The places given away or freed so far are kept in
 * m_planned, which FindFreeLocation consults beside the partition's records, so that files of one
 * request do not collide. CheckFreeSpace then judges the sum of all blocks, and only after that do
 * jobs enter the caller's queue.
 */
#include "framework/filemanager/downloadplan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/turnpacer.h"
#include "framework/filestream/streamresult.h"
#include "framework/filestream/vspfile.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager {

using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::kBankSlotCount;
using Kolm::Protocol::FileTransfer::StateDeletedUnits;
using Kolm::Protocol::FileTransfer::StateFreeUnits;
using Kolm::Protocol::FileTransfer::StateUsedUnits;

namespace {

bool Contains(const std::vector<SFileId>& list, int bank, int location)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const SFileId& id) { return id.bank == bank && id.location == location; });
}

// Clamped to the number of bank slots, because ValidBank relies on it and BankLabel then indexes
// the banks with the number that passed.
int BankCount(const CPartition& rec)
{
    return std::clamp(rec.GetInfo().bankCount, 0, int(kBankSlotCount));
}

// The view points into the string's own buffer, so the string must stay alive and unchanged for as
// long as the view is used.
std::wstring_view NameView(const wxString& name)
{
    return std::wstring_view(name.wc_str(), name.length());
}

// The conversion to double comes before the product, so large partitions do not overflow. For
// example, 2048 blocks of 512 bytes give 1.0.
double MegaBytes(uint64_t blocks, uint32_t blockSize)
{
    return double(blocks) * double(blockSize) / 1024.0 / 1024.0;
}

} // namespace

// The file's size plus the partition's overhead for each file, rounded up to whole blocks. With
// 512-byte blocks and an overhead of 24, a size of 1000 gives (1000 + 24 + 511) / 512 = 2 and a
// size of 1001 gives 3. A block size of 0 gives 0 instead of a division by zero.
uint32_t BlocksOnInstrument(const CPartition& rec, uint64_t size)
{
    const uint64_t block = rec.GetBlockSize();
    if (block == 0)
        return 0;
    return uint32_t(std::min<uint64_t>((size + rec.GetPerFileOverhead() + block - 1) / block, UINT32_MAX));
}

// The word used for a file in messages to the user; "file" where no product entry matches the
// partition's name.
wxString PartitionNoun(const CPartition& rec)
{
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    const Kolm::Product::SPartition* spec =
        product ? product->GetPartitionByName(rec.GetName()) : Kolm::Product::GetNullPartitionByName();
    return spec ? spec->GetNoun() : wxString("file");
}

uint64_t PartitionLocationCount(const CPartition& rec)
{
    uint64_t sum = 0;
    for (int b = 0; b < BankCount(rec); ++b)
        sum += uint64_t(std::max(0, rec.GetBankLocationCount(b)));
    return sum;
}

// A file of extent 4 has a record only at its first location, so the three that follow are listed
// here. A file at location 10 adds 11, 12 and 13.
std::vector<SFileId> ReservedLocationsOf(const CPartition& rec, int partition)
{
    std::vector<SFileId> reserved;
    for (auto it = rec.FilesBegin(); it != rec.FilesEnd(); ++it) {
        const CFile& f = *it->second;
        if (f.GetExtent() == 4)
            for (int i = 1; i <= 3; ++i)
                reserved.emplace_back(partition, f.GetBank(), f.GetLocation() + i);
    }
    return reserved;
}

// Searches from the wanted place onwards, then from the start. With three banks, bank 1 and
// location 5 wanted and keep false, the order is bank 1 from 5, bank 1 from its first location,
// bank 2, then banks 0 to 2. With keep set, the first round begins at location 5 in each bank it
// visits. Under bank-lock only the starting bank is searched, which is bank 0 if none is wanted.
// The outputs are written only on success.
bool FindFreeLocation(const CPartition& rec, int partition, int wantedBank, int wantedLocation,
                      const SPlannedPlaces& planned, bool keep, int* bank, int* location)
{
    const int banks = BankCount(rec);
    const int first = rec.GetFlag(PartFlagHidden) ? 1 : 0;
    const int startBank = wantedBank >= 0 ? wantedBank : 0;
    const int startLocation = wantedLocation >= 0 ? wantedLocation : first;
    // A search that began at the very first place has seen everything in its first round, so a
    // second one would find nothing new.
    const bool twoPasses = startBank != 0 || startLocation != first;
    const int lastBank = rec.IsBankLock() ? std::min(startBank, banks - 1) : banks - 1;

    // A place with a file counts as free if this request deletes that file, unless an earlier file
    // of the request has already been given the place or it is reserved.
    auto isFree = [&](int b, int l) {
        CFile* file = nullptr;
        if (rec.GetFile(SFileId(partition, b, l), &file) == 0 && !planned.freed.Has(b, l))
            return false;
        if (planned.taken.Has(b, l))
            return false;
        return !(planned.reserved && Contains(*planned.reserved, b, l));
    };
    auto scan = [&](int b, int from) {
        // On a partition with the hidden flag, first is 1, so location 0 is not given out even if
        // the caller asks for it.
        const int count = rec.GetBankLocationCount(b);
        for (int l = std::max(from, first); l < count; ++l)
            if (isFree(b, l)) {
                *bank = b;
                *location = l;
                return true;
            }
        return false;
    };

    if (startBank < banks) {
        if (scan(startBank, startLocation))
            return true;
        if (!keep && startLocation != first && scan(startBank, first))
            return true;
        for (int b = startBank + 1; b <= lastBank; ++b)
            if (scan(b, keep ? startLocation : first))
                return true;
    }
    if (twoPasses) {
        const int from = rec.IsBankLock() ? startBank : 0;
        for (int b = from; b <= lastBank; ++b)
            if (scan(b, first))
                return true;
    }
    return false;
}

// Compares needed blocks with what is free, what the planned deletions release and, where the
// partition keeps deleted files, what erasing them brings back. With 100 free, 20 freed, 50
// deleted and 130 needed, 170 are available and toClean becomes 30. Without the keep-deleted flag
// only 120 are available, and the answer is FileSystemFull.
int CheckFreeSpace(const CPartition& rec, uint64_t needed, uint64_t freed, uint32_t* toClean, wxString* text)
{
    *toClean = 0;
    const uint32_t* s = rec.GetSizes();
    const uint64_t freeBlocks = s[StateFreeUnits];
    const uint64_t deleted = rec.GetFlag(PartFlagKeepDeleted) ? s[StateDeletedUnits] : 0;
    const uint64_t available = freeBlocks + freed + deleted;
    const uint64_t maximum = uint64_t(s[StateUsedUnits]) + freeBlocks + freed + deleted;
    const uint32_t block = rec.GetBlockSize();
    // Tested first, since such a request also exceeds the available blocks and would otherwise
    // advise deleting files when that cannot help.
    if (needed > maximum) {
        *text = wxString::Format("You tried to download %.1f MB of files, but the %s partition can only contain a "
                                 "maximum of %.1f MB.\n\nPlease try again with files of smaller size.",
                                 MegaBytes(needed, block), rec.GetName(), MegaBytes(maximum, block));
        return ICommand::FileSystemTooSmall;
    }
    if (needed <= freeBlocks)
        return ICommand::Success;
    if (needed <= available) {
        // Blocks beyond those free now must be erased before they can be written, and that
        // includes the ones released by this request's own deletions. Without the flag no erase
        // job is needed.
        if (rec.GetFlag(PartFlagKeepDeleted))
            *toClean = uint32_t(std::min<uint64_t>(needed - freeBlocks, UINT32_MAX));
        return ICommand::Success;
    }
    *text = wxString::Format("You tried to download %.1f MB of files, but the %s partition only has %.1f MB of free "
                             "space.\n\nPlease delete some files (at least %.1fMB) and try again.",
                             MegaBytes(needed, block), rec.GetName(), MegaBytes(available, block),
                             MegaBytes(needed - available, block));
    return ICommand::FileSystemFull;
}

// Asking for the metadata yields the file's status, which is mapped to a command result; text is
// set only on failure.
int LocalFileResult(const CLocalFilePtr& file, wxString* text)
{
    int status = 0;
    file->GetMetaData(&status);
    if (status == 0)
        return ICommand::Success;
    *text = file->GetOpenErrorMessage();
    if (status == Kolm::FileStream::StreamErrChecksum)
        return ICommand::ChecksumError;
    if (status == Kolm::FileStream::StreamErrVersion)
        return ICommand::VersionError;
    return ICommand::LocalFileError;
}

// --- planner -------------------------------------------------------------------

CDownloadPlanner::CDownloadPlanner(const CPartition& rec, int partition, bool extentPartition,
                                   std::vector<SFileId>& reserved)
    : m_rec(rec), m_partition(partition), m_extent(extentPartition), m_reserved(reserved), m_noun(PartitionNoun(rec))
{
    // A pointer to the list itself and not a copy, so locations that Plan reserves for one file
    // are seen when the next is placed.
    m_planned.reserved = m_extent ? &m_reserved : nullptr;
}

bool CDownloadPlanner::ValidBank(int bank) const
{
    return bank >= 0 && bank < BankCount(m_rec);
}

wxString CDownloadPlanner::BankLabel(int bank) const
{
    return ValidBank(bank) ? m_rec.GetInfo().banks[bank].GetLabel() : wxString();
}

// Puts the files with the most definite wishes first, so that those without any do not take their
// places. The order within a group stays as given. The first unreadable file ends the work with
// its error, before out is touched.
int CDownloadPlanner::OrderForDownload(const CLocalFileCollection& files, std::vector<CLocalFilePtr>* out,
                                       wxString* text)
{
    // Each file's group first, then the groups in turn: the list is built
    // once, in place, without a list for each group.
    std::vector<uint8_t> groups(files.GetCount());
    for (size_t i = 0; i < files.GetCount(); ++i) {
        Util::CTurnPacer::Pace();
        const CLocalFilePtr file = files.GetAt(i);
        if (const int r = LocalFileResult(file, text))
            return r;
        const auto* meta = file->GetMetaData();
        // Group 0 names both bank and location, group 1 only one of them, group 2 neither: bank 3
        // without a location gives 2 - (1 + 0) = 1.
        groups[i] = uint8_t(2 - ((meta->GetBank() != -1 ? 1 : 0) + (meta->GetLocation() != -1 ? 1 : 0)));
    }
    out->clear();
    out->reserve(files.GetCount());
    for (uint8_t group = 0; group < 3; ++group)
        for (size_t i = 0; i < files.GetCount(); ++i)
            if (groups[i] == group)
                out->push_back(files.GetAt(i));
    return ICommand::Success;
}

// Works on local lists throughout, so any error return leaves out as it was. The planned places
// stay in m_planned, however, and a later call on the same planner takes them into account.
int CDownloadPlanner::Build(const SLocation& target, const CLocalFileCollection& files, int option, CJobQueue& out,
                            wxString* text)
{
    std::vector<CLocalFilePtr> ordered;
    if (const int r = OrderForDownload(files, &ordered, text))
        return r;
    std::vector<CJobQueue::JobPtr> deletions;
    std::vector<CJobQueue::JobPtr> downloads;
    downloads.reserve(ordered.size());
    m_planned.taken.Reserve(m_planned.taken.Size() + ordered.size());
    uint64_t needed = 0;
    uint64_t freed = 0;
    // Each name's first file in identity order, which is what a scan by name
    // meets: one walk of the partition instead of one for every file.
    // Keyed by the records' own names, which outlive the request: no copy
    // of a name for each of the partition's files.
    std::unordered_map<std::wstring_view, CFile*> firstByName;
    // For a single file the lookup by name below is cheaper than building this map.
    if (m_rec.IsStateValid() && m_rec.IsNameIndexed() && ordered.size() > 1) {
        firstByName.reserve(m_rec.GetFileCount());
        for (auto it = m_rec.FilesBegin(); it != m_rec.FilesEnd(); ++it) {
            Util::CTurnPacer::Pace();
            // emplace does not overwrite, which keeps the first file of each name.
            firstByName.emplace(NameView(it->second->GetNameRef()), it->second.get());
        }
    }
    for (const CLocalFilePtr& file : ordered) {
        // Nothing of the records changes before the jobs are taken.
        Util::CTurnPacer::Pace();
        // The file the new one meets: by place where names need not be
        // unique, else by name. A file this request already deletes is met
        // only once.
        CFile* existing = nullptr;
        if (m_rec.IsStateValid()) {
            if (!m_rec.IsNameIndexed())
                m_rec.GetFile(SFileId(m_partition, target.bank, target.location), &existing);
            else if (ordered.size() == 1)
                m_rec.GetFile(file->GetName(), &existing, true);
            else if (const auto it = firstByName.find(NameView(file->GetName())); it != firstByName.end())
                existing = it->second;
            if (existing && m_planned.freed.Has(existing->GetBank(), existing->GetLocation()))
                existing = nullptr;
        }
        // Where names need not be unique and replacing is not chosen, an occupied target is no
        // error: Plan starts at that place and goes on to a free one.
        SLocation place = target;
        bool replace = false;
        if (existing && option == Util::ReplaceExisting) {
            place.bank = existing->GetBank();
            place.location = existing->GetLocation();
            const uint32_t blocks = BlocksOnInstrument(m_rec, uint64_t(std::max(0, existing->GetSize())));
            const SFileId id(m_partition, existing->GetBank(), existing->GetLocation());
            // Recorded as freed straight away, so the place counts as free for later files and the
            // same record is not deleted twice.
            deletions.push_back(std::make_unique<Queue::CDelete>(id, int32_t(blocks)));
            m_planned.freed.Add(id);
            freed += blocks;
            replace = true;
        } else if (existing && m_rec.IsNameIndexed()) {
            *text = "File \"" + file->GetFullName() + "\" does already exist.";
            return ICommand::FileExists;
        }
        std::unique_ptr<CDownloadJob> job;
        if (const int r = Plan(place, file, replace, text, &job))
            return r;
        // Must happen before the next file is planned, or two files could be given the same place.
        m_planned.taken.Add(job->GetFileId());
        needed += uint64_t(job->GetBlocks());
        downloads.push_back(std::move(job));
    }
    uint32_t toClean = 0;
    if (const int r = CheckFreeSpace(m_rec, needed, freed, &toClean, text))
        return r;
    // The jobs are queued in the order in which space becomes available: deletions, then the erase
    // if one is needed, then the downloads that use the room.
    for (auto& job : deletions)
        out.PushBack(std::move(job));
    if (toClean != 0)
        out.PushBack(std::make_unique<Queue::CErase>(SFileId(m_partition, -1, -1), int32_t(toClean)));
    for (auto& job : downloads)
        out.PushBack(std::move(job));
    return ICommand::Success;
}

// Reads the bank value from the start of the file; 4 means that it occupies four locations in a
// row. A file that cannot be opened or read this way counts as an ordinary one. The file is closed
// in either case.
bool CDownloadPlanner::NeedsFourLocations(const CLocalFilePtr& file) const
{
    int status = 0;
    Kolm::FileStream::CVeskFileInputStreamBase* stream = file->GetStream(&status, true);
    int value = -1;
    const bool four = stream && status == 0 && stream->SeekI(0) == 0 &&
        Kolm::FileStream::ReadVspBank(*stream, &value) == Kolm::FileStream::StreamOk && value == 4;
    file->Close();
    return four;
}

// Looks for four free locations in a row within one bank, going past the end once at most. With
// wanted 2 and location 4 occupied, 2 and 3 count down missing to 2, then the run starts anew at 5
// and succeeds if 5 to 8 are free.
bool CDownloadPlanner::FindFourLocations(int bank, int wanted, int* start) const
{
    const int count = m_rec.GetBankLocationCount(bank);
    int i = wanted;
    int run = i;
    int missing = 4;
    bool wrapped = false;
    for (;;) {
        // A wanted location of -1 also lands here and uses up the one wrap, which is right because
        // the search then starts at 0 anyway. The run is reset, as locations at the end and the
        // start of a bank are not adjacent.
        if (i < 0 || i >= count) {
            if (wrapped)
                return false;
            wrapped = true;
            i = 0;
            run = 0;
            missing = 4;
        }
        int b = -1;
        int l = -1;
        if (!FindFreeLocation(m_rec, m_partition, bank, i, m_planned, false, &b, &l))
            return false;
        // FindFreeLocation returns the next free place, which may lie further on or in another
        // bank. Only an exact match shows that location i itself is free.
        if (b == bank && l == i) {
            if (--missing == 0) {
                *start = run;
                return true;
            }
            ++i;
        } else {
            ++i;
            run = i;
            missing = 4;
        }
    }
}

// Settles the bank and location for one file and creates its job. The caller's target goes before
// the file's own wishes. Except for a replacement, the place is then checked against the records
// and the places already planned. On an error job is left unset.
int CDownloadPlanner::Plan(SLocation target, const CLocalFilePtr& file, bool replace, wxString* text,
                           std::unique_ptr<CDownloadJob>* job)
{
    if (const int r = LocalFileResult(file, text))
        return r;
    // Used without a null test, so the status check above has to come first.
    const auto* meta = file->GetMetaData();
    const int32_t blocks = int32_t(BlocksOnInstrument(m_rec, uint64_t(std::max(0, meta->GetSize()))));

    // A bank outside the partition is no bank, except under bank-lock, where
    // the file must stay in the bank it names.
    for (int own : {target.bank, replace ? -1 : meta->GetBank()}) {
        if (own != -1 && !ValidBank(own) && m_rec.IsBankLock()) {
            *text = "Internal Error: Destination undefined";
            return ICommand::ArgumentError;
        }
    }
    // Without bank-lock an unknown target bank is dropped, and the file's own bank gets its chance
    // below.
    if (target.bank != -1 && !ValidBank(target.bank))
        target.bank = -1;
    int wantedBank = -1;
    int wantedLocation = -1;
    // Bank and location are taken as a pair where possible. If the target has no bank but location
    // 7, a file naming bank 2 and location 5 goes for 2/5, while a file without a valid bank goes
    // for location 7. A target of bank 3 without a location takes the file's location 5 in bank 3.
    if (target.bank == -1) {
        if (meta->GetBank() != -1 && ValidBank(meta->GetBank())) {
            wantedBank = meta->GetBank();
            wantedLocation = meta->GetLocation();
        } else {
            wantedLocation = target.location;
        }
    } else {
        wantedBank = target.bank;
        wantedLocation = target.location != -1 ? target.location : meta->GetLocation();
    }
    if (wantedLocation < -1)
        wantedLocation = -1;

    // For a replacement these values go into the job unsearched, since the place is that of the
    // file being deleted.
    int bank = wantedBank;
    int location = wantedLocation;
    int extent = 1;
    if (!replace) {
        if (m_extent && NeedsFourLocations(file)) {
            int start = -1;
            // The four locations must lie in one bank, so the search needs a definite one and does
            // not move on to the next.
            if (wantedBank == -1 || !FindFourLocations(wantedBank, wantedLocation, &start)) {
                *text = "Unable to find enough free locations in partition list.\n\nPlease delete some " + m_noun +
                    "s, and try again.";
                return ICommand::PartitionListFull;
            }
            // The job carries only the first location, which Build marks as taken. The other three
            // go into the reserved list: a start of 8 reserves 9, 10 and 11.
            bank = wantedBank;
            location = start;
            extent = 4;
            for (int i = 1; i <= 3; ++i)
                m_reserved.emplace_back(m_partition, bank, start + i);
        } else if (!FindFreeLocation(m_rec, m_partition, wantedBank, wantedLocation, m_planned, false, &bank,
                                     &location)) {
            // Without bank-lock the search covered every bank, so the partition is full; with it
            // only one bank was searched, and the message speaks of that bank.
            if (!m_rec.IsBankLock()) {
                *text = wxString::Format("The %s partition is full.\n\nPlease delete some %ss, and try again.",
                                         m_rec.GetName(), m_noun);
                return ICommand::PartitionListFull;
            }
            if (wantedBank == -1)
                *text = "The bank is full.\n\nPlease delete some " + m_noun + "s, and try again.";
            else
                *text = wxString::Format("The bank \"%s\" is full.\n\nPlease delete some %ss, and try again.",
                                         BankLabel(wantedBank), m_noun);
            return ICommand::BankTooSmall;
        }
        // Only a bank asked for by the caller is binding. A bank named by the file itself is a
        // wish, and ending up elsewhere is accepted.
        if (target.bank != -1 && bank != target.bank && target.allowOtherBank == 0) {
            *text = "The bank \"" + BankLabel(target.bank) + "\" is full.\n\nPlease delete some " + m_noun +
                "s, or choose another bank for download.";
            return ICommand::BankTooSmall;
        }
    }
    *job = std::make_unique<CDownloadJob>(SFileId(m_partition, bank, location), file, blocks);
    (*job)->extent = extent;
    return ICommand::Success;
}

} // namespace Kolm::FileManager
