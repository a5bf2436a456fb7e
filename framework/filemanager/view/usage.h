#pragma once

// How full a partition is, as its page shows it: the usage text, the
// indicator's tooltip and the three shares the indicator draws. Plain
// functions, so they are checked without a display.

#include <cstddef>

#include <wx/string.h>

#include "framework/protocol/filetransfer/partinfo.h"

namespace Kolm::FileManager::View {

struct SUsage
{
    wxString text;    // the usage text beside the indicator
    wxString tooltip; // the indicator's tooltip
    double freePercent = 0.0;
    double deletedPercent = 0.0;
    double usedPercent = 0.0;
    bool canClean = false; // the partition holds deleted space
};

// The partition record's location-counting flag: usage in files against
// locations rather than in bytes.
bool IsCountMode(const Kolm::Protocol::FileTransfer::SPartInfo& info);

// The texts and shares of a partition record with fileCount files, in the
// compact layout or the other one. A partition without locations or units
// gets the dash texts and zero shares.
SUsage ComputeUsage(const Kolm::Protocol::FileTransfer::SPartInfo& info, size_t fileCount, bool compact);

// The dash text of a page without a (valid) record; the shares are zero and
// the tooltip is left empty (the page keeps the indicator's own).
SUsage ResetUsage(bool countMode, bool compact);

// The bar's parts at a client width: the used part's width, where the free
// part starts, and whether it is drawn at all.
struct SUsageBarParts
{
    int usedWidth = 0;
    int freeStart = 0;
    bool drawFree = false;
};
SUsageBarParts GetUsageBarParts(double freePercent, double deletedPercent, double usedPercent, int width);

// The circle's free slice in degrees (0 to 360); 0 when every share is 0.
double GetUsageCircleFreeAngle(double freePercent, double deletedPercent, double usedPercent);

} // namespace Kolm::FileManager::View
