/*
 * Turns a partition record and a file count into the usage text, tooltip and shares that the
 * indicators draw. ComputeUsage asks IsCountMode for the unit: files against locations, or bytes
 * worked out from erase units. CountText and SizeText build the wording for it and for ResetUsage
 * alike. The last two functions turn shares into pixels or degrees for painting. Nothing here
 * keeps state between calls.
 */
#include "framework/filemanager/view/usage.h"

#include <algorithm>

#include "framework/filemodel/partition.h"

namespace Kolm::FileManager::View {

using Kolm::Protocol::FileTransfer::kBankSlotCount;
using Kolm::Protocol::FileTransfer::SPartInfo;

namespace {

constexpr int kFlagCountsFiles = 12;

// A total of zero selects the dash text, which is how ResetUsage gets its wording without a flag
// of its own. The name is used only in the wide layout with a total.
wxString CountText(bool compact, const wxString& name, unsigned long used, unsigned long total)
{
    if (total == 0)
        return compact ? wxString(wxT("-- / -- used")) : wxString(wxT("Partition: --/-- used."));
    if (compact)
        return wxString::Format(wxT("%lu / %lu used"), used, total);
    return wxString::Format(wxT("%s partition: %lu/%lu used."), name, used, total);
}

wxString SizeText(bool compact, const wxString& name, float used, float deleted, float free, const wxString& scale,
                  bool withDeleted)
{
    const wxString deletedPart =
        withDeleted ? wxString::Format(wxT(" (of which %.1f %s deleted)"), double(deleted), scale) : wxString();
    // Dashes appear only when all three amounts are exactly zero; a full partition still shows its
    // numbers, with 0.0 free.
    const bool none = used == 0.0f && deleted == 0.0f && free == 0.0f;
    if (compact) {
        if (none)
            return wxString::Format(wxT("-- %s used, -- %s free"), scale, scale);
        // Deleted space counts as free here and in the wide text below. With 3.0 free and 1.0
        // deleted the text says 4.0 free, and the deleted part, when asked for, names the 1.0
        // within it.
        return wxString::Format(wxT("%.1f %s used, %.1f %s free%s"), double(used), scale, double(free + deleted), scale,
                                deletedPart);
    }
    if (none)
        return wxString::Format(wxT("Partition: -- %s used,"), scale) +
            wxString::Format(wxT(" -- %s available."), scale);
    return wxString::Format(wxT("%s partition: %.1f %s used,"), name, double(used), scale) +
        wxString::Format(wxT(" %.1f %s available%s."), double(free + deleted), scale, deletedPart);
}

} // namespace

bool IsCountMode(const SPartInfo& info)
{
    return GetPartInfoFlag(info, kFlagCountsFiles);
}

SUsage ComputeUsage(const SPartInfo& info, size_t fileCount, bool compact)
{
    SUsage usage;
    // Set before the branch, so it holds in both modes.
    usage.canClean = info.state[Kolm::Protocol::FileTransfer::StateDeletedUnits] > 0;
    if (IsCountMode(info)) {
        // Summed wide: bank words are the instrument's and may be anything.
        unsigned long long total = 0;
        // The clamp keeps the loop inside the record's bank slots whatever count it carries; a
        // negative bank size adds nothing to the total.
        const int banks = std::clamp(info.bankCount, 0, kBankSlotCount);
        for (int b = 0; b < banks; ++b)
            total += unsigned(std::max(0, info.banks[b].number));
        const unsigned long long used = fileCount;
        usage.text = CountText(compact, info.name, (unsigned long)used, (unsigned long)total);
        usage.tooltip = usage.text;
        if (total > 0) {
            // More files than locations must not give a share above 100.
            const unsigned long long share = std::min<unsigned long long>(used * 100 / total, 100);
            // The share is rounded down, so the free side gets the remainder: 30 files in 400
            // locations give 7 used and 93 free. The deleted share stays 0 in this mode.
            usage.freePercent = double(100 - share);
            usage.usedPercent = double(share);
        }
        return usage;
    }

    const float free = float(info.state[Kolm::Protocol::FileTransfer::StateFreeUnits]);
    const float used = float(info.state[Kolm::Protocol::FileTransfer::StateUsedUnits]);
    const float deleted = float(info.state[Kolm::Protocol::FileTransfer::StateDeletedUnits]);
    const float unit = float(info.eraseUnitSize);
    const float units = free + used + deleted;
    // The whole partition's size picks the scale, so all amounts in one text share it. With units
    // of 4096 bytes, 255 units stay in KB (1020.0) and 256 units reach 1.0 MB.
    const bool small = unit * units * (1.0f / 1048576.0f) < 1.0f;
    const wxString scale = small ? wxT("KB") : wxT("MB");
    const float divisor = small ? 1024.0f : 1048576.0f;
    const float F = free * unit / divisor;
    const float U = used * unit / divisor;
    const float D = deleted * unit / divisor;
    const float T = unit * units / divisor;
    // Without units or a unit size the total is 0; skipping the division leaves the shares at
    // zero.
    if (T > 0.0f) {
        usage.freePercent = double(F * 100.0f / T);
        usage.deletedPercent = double(D * 100.0f / T);
        usage.usedPercent = double(U * 100.0f / T);
    }
    usage.text = SizeText(compact, info.name, U, D, F, scale, false);
    usage.tooltip = SizeText(compact, info.name, U, D, F, scale, true);
    return usage;
}

SUsage ResetUsage(bool countMode, bool compact)
{
    SUsage usage;
    if (countMode)
        usage.text = CountText(compact, wxString(), 0, 0);
    else
        usage.text = SizeText(compact, wxString(), 0.0f, 0.0f, 0.0f, wxT("MB"), false);
    return usage;
}

SUsageBarParts GetUsageBarParts(double freePercent, double deletedPercent, double usedPercent, int width)
{
    SUsageBarParts parts;
    // Rounded down to whole pixels: 0.4 percent of 200 pixels is 0.8 and gives no used part, so
    // the free part then starts at 0.
    parts.usedWidth = int(usedPercent * width / 100.0);
    if (parts.usedWidth >= 1)
        parts.freeStart = parts.usedWidth == 1 ? 2 : parts.usedWidth;
    else
        parts.usedWidth = 0;
    parts.drawFree = (freePercent + deletedPercent) * width / 100.0 > 0.0;
    return parts;
}

double GetUsageCircleFreeAngle(double freePercent, double deletedPercent, double usedPercent)
{
    // Negative sums become 0 before the conversion to unsigned. Fractions are dropped: 93 free and
    // 7 used give 334.8 degrees, while 99.2 and 0.8 count as 99 and 0 and give the full 360.
    const unsigned a = unsigned(std::max(0.0, freePercent + deletedPercent));
    const unsigned b = unsigned(std::max(0.0, usedPercent));
    if (a + b == 0)
        return 0.0;
    // In floating point: whole degrees would leave a used sliver at 99 %.
    return double(a) / double(a + b) * 360.0;
}

} // namespace Kolm::FileManager::View
