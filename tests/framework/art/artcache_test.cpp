/*
 * Checks the icon cache for picture sizes, refused icon numbers, the choice between normal and
 * double size, the icon list and the freeing at exit. The tests share the application's top
 * window, whose content scale decides which pictures come back. Scales are faked by a frame that
 * makes itself the top window for as long as it lives, except in the last test, which uses a real
 * one. A test has to leave no top window behind, because others assert that there is none.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imaglist.h>

#include "framework/art/artcache.h"
#include "framework/art/exithook.h"

using Kolm::Art::CArtCache;
using Kolm::Art::GetArtCache;

namespace {

// A top window with a content scale of our choosing, as a window on a
// scaled display reports it.
class CScaledFrame : public wxFrame
{
public:
    explicit CScaledFrame(double scale) : wxFrame(nullptr, wxID_ANY, wxT("scaled")), m_scale(scale)
    {
        wxTheApp->SetTopWindow(this);
    }
    // Without this the application would keep pointing at a destroyed frame.
    ~CScaledFrame() override { wxTheApp->SetTopWindow(nullptr); }
    double GetContentScaleFactor() const override { return m_scale; }

private:
    double m_scale;
};

bool IsOpaqueSomewhere(const wxBitmap& bitmap)
{
    wxImage image = bitmap.ConvertToImage();
    // A bitmap without an alpha channel has no transparent pixels, so it counts as drawn. With
    // one, a single pixel of 255 is enough.
    if (!image.HasAlpha())
        return true;
    const unsigned char* alpha = image.GetAlpha();
    for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i) {
        if (alpha[i] == 255)
            return true;
    }
    return false;
}

} // namespace

TEST(ArtCache, EveryIconInEverySize)
{
    struct SSize
    {
        const wxBitmap& (CArtCache::*get)(int);
        int pixels;
    } sizes[] = {{&CArtCache::GetBitmap16, 16}, {&CArtCache::GetBitmap32, 32}, {&CArtCache::GetBitmap48, 48}};
    // 16, 32 and 48 px at scale 1; 32, 64 and 96 px on a display scaled by 2.
    for (int factor : {1, 2}) {
        // Declared outside the if so that the frame stays the top window for the whole pass; the
        // pass for factor 1 runs with no frame.
        std::unique_ptr<CScaledFrame> frame;
        if (factor == 2)
            frame = std::make_unique<CScaledFrame>(2.0);
        CArtCache* cache = GetArtCache();
        for (const SSize& s : sizes) {
            for (int i = 0; i < 18; ++i) {
                const wxBitmap& bitmap = (cache->*s.get)(i);
                ASSERT_TRUE(bitmap.IsOk()) << s.pixels * factor << " px, icon " << i;
                EXPECT_EQ(bitmap.GetWidth(), s.pixels * factor) << i;
                EXPECT_EQ(bitmap.GetHeight(), s.pixels * factor) << i;
                EXPECT_EQ(bitmap.GetScaleFactor(), factor) << i;
                EXPECT_TRUE(IsOpaqueSomewhere(bitmap)) << s.pixels * factor << " px, icon " << i << " is empty";
                // Decoded once: the same bitmap again.
                EXPECT_EQ(&(cache->*s.get)(i), &bitmap) << i;
            }
        }
        // Valid icon numbers run from 0 to 17; the one just past them and a negative one must give
        // a bitmap that is not Ok.
        EXPECT_FALSE(cache->GetBitmap16(18).IsOk());
        EXPECT_FALSE(cache->GetBitmap32(-1).IsOk());
    }
}

TEST(ArtCache, DoubleSizeFollowsTheTopWindowsContentScale)
{
    struct SCase
    {
        double scale;
        // 1.25 stays with the normal pictures and 1.5 already takes the doubled ones.
        int factor;
    } cases[] = {{1.0, 1}, {1.25, 1}, {1.5, 2}, {2.0, 2}};
    ASSERT_EQ(wxTheApp->GetTopWindow(), nullptr);
    // Taken before the first frame exists, so this is the 32 px picture at scale 1, kept to
    // compare with later.
    const wxImage normal32 = GetArtCache()->GetBitmap32(Kolm::Art::IconWarning).ConvertToImage();
    for (const SCase& c : cases) {
        CScaledFrame frame(c.scale);
        CArtCache* cache = GetArtCache();
        ASSERT_EQ(CArtCache::GetContentScale(), c.scale);
        const wxBitmap* bitmaps[] = {&cache->GetBitmap16(Kolm::Art::IconWarning),
                                     &cache->GetBitmap32(Kolm::Art::IconWarning),
                                     &cache->GetBitmap48(Kolm::Art::IconWarning)};
        const int logical[] = {16, 32, 48};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(bitmaps[i]->IsOk()) << c.scale;
            EXPECT_EQ(bitmaps[i]->GetWidth(), logical[i] * c.factor) << c.scale;
            EXPECT_EQ(bitmaps[i]->GetHeight(), logical[i] * c.factor) << c.scale;
            // On screen it takes the normal size.
            EXPECT_EQ(bitmaps[i]->GetScaleFactor(), c.factor) << c.scale;
            EXPECT_EQ(bitmaps[i]->GetLogicalWidth(), logical[i]) << c.scale;
        }
        // The 32 px picture shown for 16 at double size is the one of the
        // 32 px set.
        if (c.factor == 2) {
            wxImage doubled = bitmaps[0]->ConvertToImage();
            ASSERT_EQ(normal32.GetWidth(), 32);
            // Compares the 3072 colour bytes, three per pixel; wxImage keeps alpha apart, so it is
            // not compared.
            EXPECT_EQ(0, memcmp(doubled.GetData(), normal32.GetData(), 32 * 32 * 3)) << c.scale;
        }
    }
}

TEST(ArtCache, IconListHasEighteenIconsOfTheScalesSize)
{
    struct SCase
    {
        double scale;
        int pixels;
    } cases[] = {{1.0, 16}, {1.25, 16}, {2.0, 32}};
    // The step from 1.25 to 2.0 needs a list of another size, so a list kept from the smaller
    // scale would fail here.
    for (const SCase& c : cases) {
        CScaledFrame frame(c.scale);
        wxImageList* list = GetArtCache()->GetIconList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetImageCount(), 18) << c.scale;
        int w = 0, h = 0;
        ASSERT_TRUE(list->GetSize(0, w, h));
        EXPECT_EQ(w, c.pixels) << c.scale;
        EXPECT_EQ(h, c.pixels) << c.scale;
        EXPECT_EQ(GetArtCache()->GetIconList(), list) << "built once";
    }
}

TEST(ArtCache, WithoutATopWindowTheScaleIsOne)
{
    ASSERT_EQ(wxTheApp->GetTopWindow(), nullptr);
    EXPECT_EQ(CArtCache::GetContentScale(), 1.0);
    EXPECT_EQ(GetArtCache()->GetBitmap16(0).GetWidth(), 16);
}

// The exit hook joins the list on the first use of the cache in a process,
// so this runs in a fresh one.
TEST(ArtCache, ExitHookFreesTheCacheAndIsRegisteredOnce)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // The block runs in a child process that reports back through its exit status, so each check
    // is folded into ok. The hook count goes from before to before + 1, then to 0 after RunAll,
    // and stays 0 when the second cache is made. _Exit leaves without running static destructors.
    EXPECT_EXIT(
        {
            const int before = Kolm::CAppExit::GetCount();
            CArtCache* first = GetArtCache();
            bool ok = GetArtCache() == first && Kolm::CAppExit::GetCount() == before + 1;
            Kolm::CAppExit::RunAll();
            ok = ok && Kolm::CAppExit::GetCount() == 0;
            // A new, empty cache; the hook is not made again.
            CArtCache* second = GetArtCache();
            ok = ok && Kolm::CAppExit::GetCount() == 0 && second->GetBitmap32(Kolm::Art::IconFolder).IsOk();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// GTK scales a whole display by GDK_SCALE; CTest runs this once with 2.
TEST(ArtCache, RealTopWindowOnAScaledDisplay)
{
    const char* gdkScale = std::getenv("GDK_SCALE");
    if (!gdkScale || std::string(gdkScale) != "2")
        GTEST_SKIP() << "needs GDK_SCALE=2 (the test_framework_art_gdk_scale run)";
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxT("scaled display"));
    wxTheApp->SetTopWindow(frame);
    ASSERT_EQ(CArtCache::GetContentScale(), 2.0);
    const wxBitmap& warning = GetArtCache()->GetBitmap16(Kolm::Art::IconWarning);
    EXPECT_EQ(warning.GetWidth(), 32);
    EXPECT_EQ(warning.GetLogicalWidth(), 16);
    int w = 0, h = 0;
    ASSERT_TRUE(GetArtCache()->GetIconList()->GetSize(0, w, h));
    EXPECT_EQ(w, 32);
    // Cleared before the delete so that the application holds no dead pointer. The delete destroys
    // the frame at once, while Destroy would leave that to idle time.
    wxTheApp->SetTopWindow(nullptr);
    delete frame;
}
