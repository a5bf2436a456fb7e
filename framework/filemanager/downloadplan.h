#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include <wx/string.h>

#include "framework/filemodel/command.h"
#include "framework/filemanager/queue/downloadjob.h"
#include "framework/filemanager/queue/jobqueue.h"

namespace Kolm::FileManager {

class CLocalFileCollection;
class CPartition;

// Blocks a file of the size takes in the partition: the size plus the
// per-file overhead, rounded up to whole blocks, in 64 bits. A partition
// without a block size counts 0 blocks.
uint32_t BlocksOnInstrument(const CPartition& rec, uint64_t size);

// What the partition's files are called in messages ("program", "sample"...).
wxString PartitionNoun(const CPartition& rec);

// The locations of all banks of the partition added up.
uint64_t PartitionLocationCount(const CPartition& rec);

// The three locations after every four-location file of the partition.
std::vector<SFileId> ReservedLocationsOf(const CPartition& rec, int partition);

// Places of a partition, by bank and location (the partition is not
// compared), each looked up in constant time: one request may plan tens of
// thousands of them, and each search looks at the places planned so far.
class CPlaceSet
{
public:
    CPlaceSet() = default;
    // Converts, so that a list of places can be assigned.
    CPlaceSet(const std::vector<SFileId>& places)
    {
        for (const SFileId& id : places)
            Add(id);
    }
    void Add(const SFileId& id) { m_places.insert(Key(id.bank, id.location)); }
    bool Has(int bank, int location) const { return m_places.count(Key(bank, location)) != 0; }
    size_t Size() const { return m_places.size(); }
    void Reserve(size_t count) { m_places.reserve(count); }

private:
    static uint64_t Key(int bank, int location) { return uint64_t(uint32_t(bank)) << 32 | uint32_t(location); }
    std::unordered_set<uint64_t> m_places;
};

// What a request has planned so far; the free-location search keeps off it.
struct SPlannedPlaces
{
    CPlaceSet taken; // targets of planned downloads, moves and copies
    CPlaceSet freed; // files a planned deletion removes
    // The reserved follow-on locations where the partition holds
    // four-location files; null elsewhere.
    const std::vector<SFileId>* reserved = nullptr;
};

// The first free location, searched from the wanted bank and location (-1:
// none); with the keep flag later banks are searched from the wanted
// location too. Under bank-lock only the wanted bank is searched. False when
// every place is taken.
bool FindFreeLocation(const CPartition& rec, int partition, int wantedBank, int wantedLocation,
                      const SPlannedPlaces& planned, bool keep, int* bank, int* location);

// Whether the needed blocks fit, counting the blocks that planned deletions
// free. 0 (with the deleted blocks to clean first, where deleted space stays
// until a clean), 13 when the partition could never hold them, 15 when it
// has not enough free space now; the refusals fill the text.
int CheckFreeSpace(const CPartition& rec, uint64_t needed, uint64_t freed, uint32_t* toClean, wxString* text);

// 0, or the result of a local file whose meta data cannot be read (8 bad
// checksum, 9 unsupported version, 7 anything else) with its message.
int LocalFileResult(const CLocalFilePtr& file, wxString* text);

// Turns one download request into jobs: where each file goes, which files
// it replaces, and whether deleted space must be cleaned first. Reads the
// partition record, changes nothing in it.
class CDownloadPlanner
{
public:
    // reserved: the reserved locations of the partition when it holds
    // four-location files (extentPartition), extended by what this request
    // plans into four locations.
    CDownloadPlanner(const CPartition& rec, int partition, bool extentPartition, std::vector<SFileId>& reserved);

    // Fills out with the deletions, then a clean when needed, then the
    // downloads. Non-zero (with the text) when the request is refused; out
    // is then left empty.
    int Build(const SLocation& target, const CLocalFileCollection& files, int option, CJobQueue& out, wxString* text);

    // Files that name bank and location first, then those naming a bank,
    // then the others, each group in the given order.
    static int OrderForDownload(const CLocalFileCollection& files, std::vector<CLocalFilePtr>* out, wxString* text);

private:
    int Plan(SLocation target, const CLocalFilePtr& file, bool replace, wxString* text,
             std::unique_ptr<CDownloadJob>* job);
    bool NeedsFourLocations(const CLocalFilePtr& file) const;
    bool FindFourLocations(int bank, int wanted, int* start) const;
    wxString BankLabel(int bank) const;
    bool ValidBank(int bank) const;

    const CPartition& m_rec;
    int m_partition;
    bool m_extent;
    std::vector<SFileId>& m_reserved;
    SPlannedPlaces m_planned;
    wxString m_noun;
};

} // namespace Kolm::FileManager
