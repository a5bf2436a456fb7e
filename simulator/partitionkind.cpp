#include "simulator/partitionkind.h"

#include <algorithm>

#include "framework/product/partitionkinds.h"

namespace Sim {

namespace {

// Every row allows what a user may do with that kind of partition on the
// instrument itself; a byte is clear only where the instrument could not
// honour the operation. Names take 16 characters, or 24 where files are
// known by location (programs have room for longer names).
const SKindReport kReports[KindCount] = {
    {"program",
     24,
     {
         No,        //  0 a user partition with a page of its own
         Yes,       //  1 programs are downloaded into free locations
         Yes,       //  2 programs can be deleted
         Yes,       //  3 a program can be duplicated into another location
         Yes,       //  4 programs are reordered by moving
         Yes,       //  5 and by swapping two locations
         Yes,       //  6 programs can be renamed
         Yes,       //  7 programs are known by location; two may share a name
         No,        //  8 this memory keeps no dates; programs are compared by checksum
         No,        //  9 this memory frees a deleted program's space at once
         ByProduct, // 10 programs use pianos and samples where the product has them
         Yes,       // 11 file information carries the checksum, so unchanged programs are recognised
         Yes,       // 12 one program per location: counted in locations, not bytes
     }},
    {"user-sounds",
     24,
     {
         No,        //  0 a user partition with a page of its own
         Yes,       //  1 downloaded into free locations
         Yes,       //  2 can be deleted
         Yes,       //  3 can be duplicated into another location
         Yes,       //  4 reordered by moving
         Yes,       //  5 and by swapping two locations
         Yes,       //  6 can be renamed
         Yes,       //  7 known by location; two may share a name
         No,        //  8 this memory keeps no dates; compared by checksum
         No,        //  9 this memory frees deleted space at once
         ByProduct, // 10 performances, songs and presets use what the product says they use
         Yes,       // 11 file information carries the checksum
         Yes,       // 12 one sound per location: counted in locations
     }},
    {"piano",
     16,
     {
         No,  //  0 a user partition with a page of its own
         Yes, //  1 pianos are downloaded
         Yes, //  2 pianos can be deleted
         No,  //  3 a copy would give a second piano of the same name, which names must not repeat
         Yes, //  4 pianos can be moved to another location
         Yes, //  5 and swapped
         Yes, //  6 pianos can be renamed
         No,  //  7 programs find pianos by name, so names are unique
         Yes, //  8 the flash file system keeps dates: compared by date, backed up incrementally
         Yes, //  9 flash keeps deleted space until a clean
         No,  // 10 a piano uses no other file
         Yes, // 11 checksums let the file cache serve pianos
         No,  // 12 pianos are large and counted in bytes
     }},
    {"sample",
     16,
     {
         No,  //  0 a user partition with a page of its own
         Yes, //  1 samples are downloaded
         Yes, //  2 samples can be deleted
         No,  //  3 a copy would give a second sample of the same name, which names must not repeat
         Yes, //  4 samples can be moved to another location
         Yes, //  5 and swapped
         Yes, //  6 samples can be renamed
         No,  //  7 sample names are unique
         Yes, //  8 the flash file system keeps dates: compared by date, backed up incrementally
         Yes, //  9 flash keeps deleted space until a clean
         No,  // 10 a sample uses no other file
         Yes, // 11 checksums let the file cache serve samples
         No,  // 12 samples are counted in bytes
     }},
    {"pedal",
     16,
     {
         No,  //  0 the product hides the page, but a notice about the partition must find it
         Yes, //  1 pedal sounds are downloaded
         Yes, //  2 and deleted
         No,  //  3 names are unique (byte 7), so no copies
         Yes, //  4 can be moved
         Yes, //  5 and swapped
         Yes, //  6 and renamed
         No,  //  7 pedal sounds are flash files with unique names
         Yes, //  8 the flash file system keeps dates
         Yes, //  9 flash keeps deleted space until a clean
         No,  // 10 a pedal sound uses no other file
         Yes, // 11 flash files carry their checksum
         No,  // 12 counted in bytes
     }},
    {"rom-flash",
     16,
     {
         No,  //  0 shown as the product decides
         Yes, //  1 new sets are downloaded
         Yes, //  2 and old ones deleted
         No,  //  3 names are unique (byte 7), so no copies
         Yes, //  4 can be moved
         Yes, //  5 and swapped
         Yes, //  6 and renamed
         No,  //  7 flash files with unique names
         Yes, //  8 the flash file system keeps dates
         Yes, //  9 flash keeps deleted space until a clean
         No,  // 10 uses no other file
         Yes, // 11 flash files carry their checksum
         No,  // 12 counted in bytes
     }},
    {"flash",
     24,
     {
         No,        //  0 a user partition with a page of its own
         Yes,       //  1 downloaded into free locations
         Yes,       //  2 can be deleted
         Yes,       //  3 can be duplicated into another location
         Yes,       //  4 reordered by moving
         Yes,       //  5 and by swapping
         Yes,       //  6 can be renamed
         Yes,       //  7 known by location; two may share a name
         No,        //  8 compared by checksum, as programs are, not by date
         Yes,       //  9 flash keeps deleted space until a clean
         ByProduct, // 10 programs use pianos and samples where the product has them
         Yes,       // 11 file information carries the checksum
         Yes,       // 12 one sound per location: counted in locations
     }},
    {"live",
     16,
     {
         No,  //  0 the product hides the page; backups still read it
         Yes, //  1 a restore downloads the live state
         Yes, //  2 and replaces the old one
         No,  //  3 the instrument reads each location for one purpose: no duplicates
         No,  //  4 nor moves
         No,  //  5 nor swaps
         No,  //  6 the instrument names these files itself
         Yes, //  7 known by location
         No,  //  8 this memory keeps no dates
         No,  //  9 this memory frees deleted space at once
         No,  // 10 the live state refers to no file
         Yes, // 11 file information carries the checksum
         Yes, // 12 counted in locations
     }},
    {"settings",
     16,
     {
         No,  //  0 the product hides the page; backups still read it
         Yes, //  1 a restore downloads the settings
         Yes, //  2 and replaces the old ones
         No,  //  3 the instrument reads each location for one purpose: no duplicates
         No,  //  4 nor moves
         No,  //  5 nor swaps
         No,  //  6 the instrument names these files itself
         Yes, //  7 known by location
         No,  //  8 this memory keeps no dates
         No,  //  9 this memory frees deleted space at once
         No,  // 10 settings refer to no file
         Yes, // 11 file information carries the checksum
         Yes, // 12 counted in locations
     }},
    {"hidden-e2p",
     16,
     {
         No,  //  0 the product hides the page; backups still read it
         Yes, //  1 a restore downloads its files
         Yes, //  2 and replaces the old ones
         No,  //  3 the instrument reads each location for one purpose: no duplicates
         No,  //  4 nor moves
         No,  //  5 nor swaps
         No,  //  6 the instrument names these files itself
         Yes, //  7 known by location
         No,  //  8 this memory keeps no dates
         No,  //  9 this memory frees deleted space at once
         No,  // 10 refers to no file
         Yes, // 11 file information carries the checksum
         Yes, // 12 counted in locations
     }},
    {"native",
     16,
     {
         Yes, //  0 locations are file-system ids; shown only on request
         Yes, //  1 files can be put into the file system
         Yes, //  2 and deleted from it
         No,  //  3 a file-system id is a file's identity: no copies into chosen ids
         No,  //  4 nor moves
         No,  //  5 nor swaps
         No,  //  6 names belong to the sound partitions this view shows
         No,  //  7 names in a file system are unique
         Yes, //  8 the file system keeps dates
         Yes, //  9 flash keeps deleted space until a clean
         No,  // 10 raw files have no dependencies to read
         Yes, // 11 flash files carry their checksum
         No,  // 12 counted in bytes
     }},
};

} // namespace

const SKindReport& KindReport(EPartitionKind kind)
{
    return kReports[kind >= 0 && kind < KindCount ? kind : KindNative];
}

void ApplyKindReport(SStoredPartition& p, EPartitionKind kind, bool usesOtherFiles)
{
    const SKindReport& r = KindReport(kind);
    bool on[kFlagBytes];
    for (int i = 0; i < kFlagBytes; ++i)
        on[i] = r.flags[i] == Yes || (r.flags[i] == ByProduct && usesOtherFiles);
    p.kind = r.key;
    std::copy(on, on + 9, p.flags);
    p.clean = on[9];
    p.dependency = on[10];
    p.crc = on[11];
    p.tenth = on[12];
    p.fourth = r.maxNameLength;
    for (SStoredBank& bank : p.banks)
        bank.word = p.locationsPerBank;
}

EPartitionKind KindOf(const Kolm::Product::SPartition* p)
{
    namespace P = Kolm::Product;
    // Most derived first: a pedal is a ROM flash partition, a program a user
    // partition, live and settings are hidden memory.
    if (dynamic_cast<const P::SPartitionNative*>(p))
        return KindNative;
    if (dynamic_cast<const P::SPartitionPiano*>(p))
        return KindPiano;
    if (dynamic_cast<const P::SPartitionSampLib*>(p))
        return KindSample;
    if (dynamic_cast<const P::SPartitionPedal*>(p))
        return KindPedal;
    if (dynamic_cast<const P::SPartitionROMFlash*>(p))
        return KindROMFlash;
    if (dynamic_cast<const P::SPartitionFlash*>(p))
        return KindFlash;
    if (dynamic_cast<const P::SPartitionProgram*>(p))
        return KindProgram;
    if (dynamic_cast<const P::SPartitionLive*>(p))
        return KindLive;
    if (dynamic_cast<const P::SPartitionSettings*>(p))
        return KindSettings;
    if (dynamic_cast<const P::SPartitionHiddenE2P*>(p))
        return KindHiddenE2P;
    if (dynamic_cast<const P::SPartitionUserE2P*>(p))
        return KindUserSounds;
    return KindNative;
}

} // namespace Sim
