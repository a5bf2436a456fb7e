/*
 * Decodes embedded PNG icons when they are first asked for and hands out references to the kept
 * bitmaps. GetBitmap picks a slot table by size and content scale, and Decode fills the slot if it
 * is empty; the image lists draw on the same normal slots. GetArtCache makes the one cache and the
 * exit hook frees it through FreeArtCache, after which every reference and list handed out is
 * dead.
 */
#include "framework/art/artcache.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>

#include "framework/art/embeddedicons.h"
#include "framework/art/exithook.h"

namespace Kolm::Art {

namespace {

const double kDoubleFrom = 1.5;

CArtCache* g_cache = nullptr;

int SizeIndex(int pixels)
{
    switch (pixels) {
    case 16: return 0;
    case 32: return 1;
    case 48: return 2;
    case 64: return 3;
    case 96: return 4;
    default: return -1;
    }
}

// Never deleted, so the reference stays good even while statics are being destroyed.
const wxBitmap& Invalid()
{
    static const wxBitmap* const invalid = new wxBitmap;
    return *invalid;
}

} // namespace

void FreeArtCache()
{
    delete g_cache;
    g_cache = nullptr;
}

CArtCache* GetArtCache()
{
    if (!g_cache) {
        static CExitHook hook; // joins the exit-hook list on the first call only
        g_cache = new CArtCache;
    }
    return g_cache;
}

CArtCache::CArtCache() = default;

CArtCache::~CArtCache() = default;

double CArtCache::GetContentScale()
{
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    return top ? top->GetContentScaleFactor() : 1.0;
}

const wxBitmap& CArtCache::GetBitmap16(int index)
{
    return GetBitmap(16, index);
}

const wxBitmap& CArtCache::GetBitmap32(int index)
{
    return GetBitmap(32, index);
}

const wxBitmap& CArtCache::GetBitmap48(int index)
{
    return GetBitmap(48, index);
}

const wxBitmap& CArtCache::GetBitmap(int pixels, int index)
{
    if (index < 0 || index >= kIconCount)
        return Invalid();
    // The scale is read on each call, so an icon may end up cached in both tables. At scale 2,
    // size 16 decodes the 32-pixel image into m_doubled[0].
    if (GetContentScale() >= kDoubleFrom)
        return Decode(m_doubled[SizeIndex(pixels)], pixels * 2, 2.0, index);
    return Decode(m_normal[SizeIndex(pixels)], pixels, 1.0, index);
}

const wxBitmap& CArtCache::Decode(CSlots& slots, int pixels, double scale, int index)
{
    std::unique_ptr<wxBitmap>& slot = slots[index];
    if (!slot) {
        // The application registers the image handlers; a cache used before
        // (or without) that still decodes.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        const SEmbeddedImage& png = GetEmbeddedIcons(pixels)[index];
        wxMemoryInputStream in(png.data, png.size);
        wxImage image(in, wxBITMAP_TYPE_PNG);
        // A failed decode leaves an empty bitmap in the slot, so it is not tried again on every
        // call.
        if (image.IsOk())
            slot = std::make_unique<wxBitmap>(image, -1, scale);
        else
            slot = std::make_unique<wxBitmap>();
    }
    return *slot;
}

wxImageList* CArtCache::GetIconList()
{
    const bool large = GetContentScale() >= kDoubleFrom;
    std::unique_ptr<wxImageList>& list = large ? m_large : m_small;
    if (!list) {
        const int pixels = large ? 32 : 16;
        list = std::make_unique<wxImageList>(pixels, pixels, true, kIconCount);
        // Added in index order, so a list position equals the icon's index.
        for (int i = 0; i < kIconCount; ++i) {
            wxIcon icon;
            icon.CopyFromBitmap(Decode(m_normal[SizeIndex(pixels)], pixels, 1.0, i));
            list->Add(icon);
        }
    }
    return list.get();
}

} // namespace Kolm::Art
