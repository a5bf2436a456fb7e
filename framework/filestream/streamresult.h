#pragma once

#include <wx/string.h>

namespace Kolm::FileStream {

// Result codes of every file stream; 0 is success.
enum EStreamResult : int {
    StreamOk = 0,
    StreamErrGeneric = 1,   // "Error"
    StreamErrHeader = 2,    // "Header error"
    StreamErrChecksum = 3,  // "Checksum error (File seems broken)"
    StreamErrArgument = 4,  // "Argument error"
    StreamErrFile = 5,      // "File error"
    StreamErrInternal = 6,  // "Internal error"
    StreamErrTag = 7,       // "Tag error"
    StreamErrVersion = 8,   // "Unsupported version"
    StreamErrMemory = 9,    // "Memory error"
    StreamErrOpen = 10,     // "Stream open error"
    StreamErrRead = 11,     // "Stream read error"
    StreamErrWrite = 12,    // has no text of its own: "Undefined error"
    StreamErrSeek = 13,     // "Stream seek error"
    StreamErrEOF = 14,      // "Stream EOF error"
    StreamErrStream = 15,   // "Stream error"
    StreamErrClose = 16,    // "Stream close error"
    StreamErrTooSmall = 17, // "File is too small"
    StreamErrType = 18,     // "Stream type error"
};

// The text of a result code; unknown codes (and 12) read "Undefined error".
wxString StreamResultText(int code);

} // namespace Kolm::FileStream
