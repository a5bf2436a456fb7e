#pragma once

#include "framework/filemodel/localfile.h"

namespace Kolm::FileManager::Util {

// Gives a local instrument file a new bank and location in its meta data (the
// type and everything else stay). The payload is written anew as a version-1
// single-file container beside the file and then renamed over it, so a
// failure at any step leaves the original file as it was.
//
// Returns a stream result code: 0 done (also when bank and location already
// hold the values: nothing is written), the open result when the file cannot
// be read (a broken checksum included), 11 when the file delivers fewer bytes
// than its meta data promises, 5 when the new file cannot be written or put
// in place. The reopen flag is kept for callers and not used. When the new
// file cannot be written or put in place, *writeError (may be null) gets the
// system's cause (errno), or stays as it was when none is known.
int SetFileLocation(const CLocalFilePtr& file, int bank, int location, bool reopen = false, int* writeError = nullptr);

// Reads the bank byte of the sound-file record in a local file (a raw sound
// file or one in a container). False, with *bank unchanged, when the file
// cannot be opened or holds no sound-file header and record.
bool PeekStreamValue(const CLocalFilePtr& file, int* bank);

} // namespace Kolm::FileManager::Util
