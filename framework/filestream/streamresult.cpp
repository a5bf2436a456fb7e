/*
 * Turns a stream result code into its message by using the code as an index into a fixed table.
 */
#include "framework/filestream/streamresult.h"

namespace Kolm::FileStream {

wxString StreamResultText(int code)
{
    // An entry's position is its EStreamResult value, so entries cannot be reordered.
    static const char* const texts[] = {
        "Success",
        "Error",
        "Header error",
        "Checksum error (File seems broken)",
        "Argument error",
        "File error",
        "Internal error",
        "Tag error",
        "Unsupported version",
        "Memory error",
        "Stream open error",
        "Stream read error",
        nullptr, // short write: no text of its own
        "Stream seek error",
        "Stream EOF error",
        "Stream error",
        "Stream close error",
        "File is too small",
        "Stream type error",
    };
    constexpr int count = static_cast<int>(sizeof texts / sizeof texts[0]);
    // The null test catches 12, which passes the range test.
    if (code < 0 || code >= count || !texts[code])
        return "Undefined error";
    return texts[code];
}

} // namespace Kolm::FileStream
