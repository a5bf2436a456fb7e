#pragma once

// The kinds of partition an instrument has, one per partition kind of the
// product model, and what an instrument reports for each in the partition
// list: the thirteen flag bytes and the longest name a file may have.
//
// Flag bytes, as the computer numbers them in its partition record:
//   0 locations are file-system ids; the partition is kept from the user
//   1 downloads supported        2 deleting allowed     3 copying supported
//   4 moving supported           5 swapping supported   6 renaming allowed
//   7 duplicate names allowed (files are known by location, not by name)
//   8 dates kept and compared (with byte 7 clear: backups are incremental)
//   9 deleted space stays allocated until a clean
//  10 the partition's files use files of other partitions
//  11 file information carries the CRC-32 (the file cache and checksum
//     comparisons rely on it)
//  12 counted in files, one location each, rather than in bytes
// On the wire bytes 0 to 8 are the nine flags, byte 12 is the tenth byte,
// and 9, 10 and 11 are the clean, dependency and CRC bytes.

#include <cstdint>

#include "simulator/store.h"

namespace Kolm::Product {
struct SPartition;
}

namespace Sim {

enum EPartitionKind {
    KindProgram,    // programs in the instrument's own memory
    KindUserSounds, // other user sounds in that memory: performances, songs, set lists, presets
    KindPiano,      // pianos in flash
    KindSample,     // the sample library in flash
    KindPedal,      // piano pedal sounds in flash
    KindROMFlash,   // factory sound sets in flash that must never be empty
    KindFlash,      // sounds in flash kept by location (programs of flash-only models)
    KindLive,       // the live (current) sound state
    KindSettings,   // system settings
    KindHiddenE2P,  // other internal memory the user does not see
    KindNative,     // a raw view of a flash file system
    KindCount
};

constexpr int kFlagBytes = 13;

// Byte 10 is the one flag a kind does not fix: it follows the product,
// which names the partitions that a partition's files use.
enum EFlag : uint8_t { No = 0, Yes = 1, ByProduct = 2 };

struct SKindReport
{
    const char* key;        // the kind's name in a store
    uint32_t maxNameLength; // the partition list's fourth word
    EFlag flags[kFlagBytes];
};

const SKindReport& KindReport(EPartitionKind kind);
// The kind of a product model's partition descriptor.
EPartitionKind KindOf(const Kolm::Product::SPartition* partition);
// Gives a partition the kind's key, flags and fourth word, and makes every
// bank word its number of locations. `usesOtherFiles` decides byte 10 where
// the kind leaves it to the product.
void ApplyKindReport(SStoredPartition& partition, EPartitionKind kind, bool usesOtherFiles);

} // namespace Sim
