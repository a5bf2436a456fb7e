#pragma once

// What an instrument learns of a file from its content. An instrument knows
// a program's links (the pianos and samples it uses) and a file's version
// from the file itself: when a file is written, it reads them out of it. The
// instrument's own program format is not ours to know, so the simulated
// instrument keeps them in a record of its own at the start of every file
// whose content it makes up (programs, settings and the like); sample files
// and sound files carry their version in their own headers.
//
// The link record, all numbers big-endian:
//    0  "VLNK"
//    4  u8   1              layout of the record
//    5  u8   n              links, at most 8 (what one message carries)
//    6  u16  version        the file's version × 100
//    8  n links, each:
//         u8   type         0 by name, 1 by bank and location
//         u8   state        0 a link, whose status the instrument works out
//                           when asked; any other value is reported as the
//                           status (3: an empty slot)
//         u8   partition    index of the partition the link points into
//         u8   flag         the record's flag byte, as it was given
//         s16  bank         -1 for a link by name
//         s16  location     -1 for a link by name
//         u8   m            length of the name (at most 127)
//         m    name         8-bit text: the file's name when the link was made
//  then the rest of the content.
//
// Threads: plain functions, no shared state.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulator/store.h"

namespace Sim {

// The record for the version and links.
std::vector<uint8_t> MakeLinkRecord(uint32_t version, const std::vector<SStoredDep>& links);

// Reads the record at the start of the content. False (the outputs
// untouched) when the content does not begin with a whole record.
bool ReadLinkRecord(const uint8_t* data, size_t size, uint32_t& version, std::vector<SStoredDep>& links,
                    size_t& length);

// Gives the content this record: an existing record is replaced, else the
// record is put in front of the content.
void PutLinkRecord(std::vector<uint8_t>& content, uint32_t version, const std::vector<SStoredDep>& links);

// The version the content carries: its link record's, a sound file's (format
// and minor version of its header and record) or a sample file's (its format
// type, × 100). False when the content says none.
bool VersionOfContent(const uint8_t* data, size_t size, uint32_t& version);

// What an instrument reads out of a file that has been written to it: the
// version the content carries (100 when it says none) and its links (none
// without a record). The head of the content is enough: a record, a sound
// file's header or a sample file's first sections.
void ReadContentInto(SStoredFile& meta, const uint8_t* data, size_t size);

} // namespace Sim
