/*
 * Turns the integer codes thrown while decoding or encoding into result numbers, and result
 * numbers into text for the user. Decoding and encoding number their results separately, so a
 * result must go to the text function of its own side: 10 is an unsupported instrument tag for one
 * and too many zones for the other.
 */
#include "framework/codec/codecrunner.h"

namespace Kolm::Codec::Util {

INotifyDecode::~INotifyDecode() = default;
INotifyEncode::~INotifyEncode() = default;
IProgress::~IProgress() = default;

// Ranges of codes collapse into one result per failing stage. The result is never 0, so an
// exception cannot read as success.
int DecodeExceptionToResult(int e)
{
    if (e == 3)
        return 10;
    if (e == 4)
        return 11;
    if (e >= 5 && e <= 7)
        return 12;
    if (e >= 8 && e <= 10)
        return 13;
    if (e == 11 || e == 13 || e == 14)
        return 14;
    if (e >= 15 && e <= 18)
        return 15;
    // Codes outside the ranges, such as 12, end here; 16 has no text of its own and shows as an
    // unknown error.
    return 16;
}

wxString DecodeErrorText(int result)
{
    switch (result) {
    case 0: return "Success";
    case 1: return "Decode failed";
    case 2: return "Unable to open input file";
    case 3: return "File format not recognized";
    case 10: return "Unsupported instrument tag";
    case 11: return "Unsupported instrument version";
    case 12: return "Decode of hdr failed";
    case 13: return "Decode of map failed";
    case 14: return "Decode of stroke failed";
    case 15: return "Decode of param set failed";
    default: return "Decode failed due to unknown error";
    }
}

// Unlisted codes become the general failure 1. For example, code 4 gives result 9, which reads as
// invalid loop settings.
int EncodeExceptionToResult(int e)
{
    switch (e) {
    case 0: return 4;
    case 1: return 5;
    case 4: return 9;
    case 6: return 10;
    case 7: return 11;
    default: return 1;
    }
}

wxString EncodeResultText(int result)
{
    switch (result) {
    case 0: return "Encoding succeeded";
    case 1: return "Encoding failed";
    case 2: return "Encoding failed: Unable to open file";
    case 4: return "Encoding failed to expand";
    case 5: return "Encoding failed: Bandwidth too low";
    case 6: return "Encoding failed: Multiple samples in zone";
    case 7: return "Encoding cancelled by user";
    case 8: return "Encoding failed: File is up to date";
    case 9: return "Encoding failed: Invalid loop settings";
    case 10: return "Encoding failed: Too many zones in the map (at most 255)";
    case 11: return "Encoding failed: Too many layers in a zone (at most 65535)";
    default: return "Unknown encoding failure";
    }
}

} // namespace Kolm::Codec::Util
