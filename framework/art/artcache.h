#pragma once

// The icon cache: 18 icons in five sizes, decoded on first use and kept
// until the application's exit hooks run. Where the application's top
// window has a content scale of 1.5 or more the double size is handed out,
// as a bitmap with a scale factor of 2, so it takes the logical size of the
// normal one. Without a top window the scale counts as 1.
//
// GUI thread only. The cache owns every bitmap and image list it hands out.

#include <array>
#include <memory>

#include <wx/bitmap.h>

class wxImageList;

namespace Kolm::Art {

// Icon indexes.
enum EIcon {
    IconBox = 0,
    IconBundle = 1,
    IconWarning = 2,
    IconInformation = 3,
    IconFolder = 4,
    IconDocumentGear = 5,
    IconPiano = 6,
    IconSample = 7,
    IconSafe = 8,
    IconFactory = 9,
    IconProgram = 10,
    IconPerformance = 11,
    IconSynth = 12,
    IconList = 13,
    IconDrawbars = 14,
    IconProgramWave = 15,
    IconPerformanceWave = 16,
    IconRampWave = 17,
};

class CArtCache
{
public:
    CArtCache();
    ~CArtCache();
    CArtCache(const CArtCache&) = delete;
    CArtCache& operator=(const CArtCache&) = delete;

    // The icon at 16, 32 or 48 pixels, or twice that at a content scale of
    // 1.5 or more; an invalid bitmap for an index outside 0..17.
    const wxBitmap& GetBitmap16(int index);
    const wxBitmap& GetBitmap32(int index);
    const wxBitmap& GetBitmap48(int index);

    // The 18 icons as an image list of 16 x 16, or of 32 x 32 at a content
    // scale of 1.5 or more.
    wxImageList* GetIconList();

    // The content scale the cache goes by: the top window's, else 1.
    static double GetContentScale();

private:
    // One slot per icon of one pixel size and scale factor.
    typedef std::array<std::unique_ptr<wxBitmap>, 18> CSlots;

    const wxBitmap& GetBitmap(int pixels, int index);
    const wxBitmap& Decode(CSlots& slots, int pixels, double scale, int index);

    CSlots m_normal[5];  // 16, 32, 48, 64, 96 px at scale factor 1
    CSlots m_doubled[3]; // 32, 64, 96 px at scale factor 2
    std::unique_ptr<wxImageList> m_small;
    std::unique_ptr<wxImageList> m_large;
};

// The process's cache, created on first use (which registers the exit hook
// that frees it, once per process).
CArtCache* GetArtCache();

} // namespace Kolm::Art
