// The main window under the desktop's settings: a larger font, a dark theme
// and a doubled scale. Each suite runs in a program of its own started with
// its setting (tests/src/CMakeLists.txt), since GTK reads them at its start.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include "framework/application/layout.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "framework/filemanager/view/usagebase.h"
#include "guienv.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "support/gtkprobe.h"
#include "support/simprocess.h"

using AppTest::App;
using AppTest::Field;
using AppTest::PumpPast;
using AppTest::PumpUntil;
namespace View = Kolm::FileManager::View;

namespace {

// The window connected to the simulated instrument, its first page shown.
class Look : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int n = 0;
        const std::string root = AppTest::Root() + "/look-" + std::to_string(++n);
        ASSERT_TRUE(wxFileName::Mkdir(root, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        wxConfigBase::Get()->DeleteAll();
        App().CreateMainFrame(SCmdLineOptions());
        m_frame = App().GetMainFrame();
        App().StartMainFrame();
        m_frame->SetGoodbyeTimeout(3000);
        ASSERT_TRUE(m_sim.Start(AppTest::SimArgs(root + "/store")));
        ASSERT_TRUE(PumpUntil([this] { return AppTest::ConnectedAndIdle(m_frame) && Page(); }))
            << Field(m_frame, 0) << " | " << Field(m_frame, 3);
        // Drawn after the last layout.
        ASSERT_TRUE(PumpPast(300));
    }
    void TearDown() override
    {
        AppTest::CloseMainWindow();
        m_sim.Stop();
        AppTest::Flush();
    }
    View::CPartitionCtrl* Page() const { return AppTest::CurrentPage(m_frame); }
    View::CLibrarianCtrl* Panel() const { return Page()->GetList(0); }
    // "Clear" keeps the layout's border (10) from the edge of the page.
    void ExpectClearKeepsOffTheEdge() const
    {
        wxButton* clear = Panel()->GetClearButton();
        ASSERT_TRUE(clear->IsShownOnScreen());
        const wxRect button = clear->GetScreenRect();
        for (wxWindow* edge : {static_cast<wxWindow*>(Panel()), static_cast<wxWindow*>(Page())}) {
            const wxRect area(edge->ClientToScreen(wxPoint(0, 0)), edge->GetClientSize());
            EXPECT_GE(area.GetRight() - button.GetRight(), 10)
                << "the button ends at " << button.GetRight() << ", its ground at " << area.GetRight();
        }
    }

    CFrmMain* m_frame = nullptr;
    TestSupport::CSimProcess m_sim;
};

using LargeFont = Look;
using DarkTheme = Look;
using DoubleScale = Look;

// The list's column titles: the generic list draws them in a window of its
// own beside the rows.
wxWindow* HeaderWindow(View::CFileListCtrl* list)
{
    for (wxWindow* child : list->GetChildren())
        if (child != list->GetRowWindow() && child->IsShown() && child->GetSize().y < list->GetSize().y / 2)
            return child;
    return nullptr;
}

// A tool image the program embeds.
wxImage EmbeddedToolImage(const wxString& file)
{
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> found(fs.OpenFile("memory:XRC_resource/VeskFileManager.cpp$icons_toolbar_" + file));
    return found ? wxImage(*found->GetStream(), wxBITMAP_TYPE_PNG) : wxImage();
}

// How far the screen's pixels at (x, y) are from the image's opaque ones:
// the mean difference per channel.
double Distance(const wxImage& screen, int x, int y, const wxImage& image)
{
    long sum = 0, count = 0;
    for (int v = 0; v < image.GetHeight(); ++v)
        for (int u = 0; u < image.GetWidth(); ++u) {
            if (image.HasAlpha() && image.GetAlpha(u, v) < 255)
                continue;
            sum += std::abs(screen.GetRed(x + u, y + v) - image.GetRed(u, v)) +
                std::abs(screen.GetGreen(x + u, y + v) - image.GetGreen(u, v)) +
                std::abs(screen.GetBlue(x + u, y + v) - image.GetBlue(u, v));
            ++count;
        }
    return count ? double(sum) / (3.0 * count) : 1e9;
}

// The least distance of the image anywhere within the area of the screen.
double BestDistance(const wxImage& screen, const wxRect& area, const wxImage& image)
{
    double best = 1e9;
    for (int y = area.y; y + image.GetHeight() <= std::min(area.GetBottom() + 1, screen.GetHeight()); ++y)
        for (int x = area.x; x + image.GetWidth() <= std::min(area.GetRight() + 1, screen.GetWidth()); ++x)
            best = std::min(best, Distance(screen, x, y, image));
    return best;
}

int Brightness(const wxImage& image, int x, int y)
{
    return (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y)) / 3;
}

} // namespace

// GDK_DPI_SCALE=1.5. The tools, titles, bank entries and status texts are
// as large as the font makes them, and the window grows to show them whole.
TEST_F(LargeFont, EveryToolTitleBankEntryAndStatusTextReadsWhole)
{
    wxToolBar* bar = Kolm::Layout::Find<wxToolBar>(m_frame, "ID_TOOLBAR");
    for (const wxString& tool : GtkProbe::ToolsOutOfSight(bar))
        ADD_FAILURE() << tool << " is in the overflow menu or out of sight";

    // The generic header leaves 5 pixels either side of a title and, in the
    // sorted column, room for the arrow image (8 pixels and 2 around it);
    // a title that does not fit is cut with "...".
    View::CFileListCtrl* list = Panel()->GetList();
    wxWindow* header = HeaderWindow(list);
    ASSERT_NE(header, nullptr);
    wxClientDC dc(header);
    dc.SetFont(header->GetFont());
    int shown = 0;
    for (int i = 0; i < list->GetColumnCount(); ++i) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        list->GetColumn(i, column);
        const int width = list->GetColumnWidth(i);
        if (width == 0 || column.GetText().empty())
            continue;
        ++shown;
        const wxString drawn = wxControl::Ellipsize(column.GetText(), dc, wxELLIPSIZE_END, width - 2 * 5 - (8 + 2),
                                                    wxELLIPSIZE_FLAGS_NONE);
        EXPECT_EQ(drawn, column.GetText()) << "column " << i << " is " << width << " wide";
    }
    EXPECT_GE(shown, 4);

    // GTK cuts off a bank entry that does not fit.
    wxChoice* choice = Panel()->GetBankChoice();
    ASSERT_GT(choice->GetCount(), 1u);
    choice->InvalidateBestSize();
    EXPECT_LE(choice->GetBestSize().x, choice->GetSize().x);
    // Each entry as GTK draws it in the choice, measured in the font it uses.
    const int selected = choice->GetSelection();
    for (unsigned i = 0; i < choice->GetCount(); ++i) {
        choice->SetSelection(int(i));
        ASSERT_TRUE(PumpPast(50));
        const int overflow = GtkProbe::ChoiceEntryOverflow(choice);
        ASSERT_NE(overflow, INT_MIN) << "the choice shows no entry";
        EXPECT_LE(overflow, 0) << "\"" << choice->GetString(i) << "\" is cut in a choice " << choice->GetSize().x
                               << " wide";
    }
    choice->SetSelection(selected);

    // The connection's text in its field, with the field's margins.
    wxStatusBar* status = m_frame->GetStatusBar();
    for (int field = 0; field < status->GetFieldsCount(); ++field) {
        const wxString text = status->GetStatusText(field);
        wxRect rect;
        ASSERT_TRUE(status->GetFieldRect(field, rect));
        EXPECT_LE(status->GetTextExtent(text).x + 2 * 5, rect.width) << "field " << field << ": " << text;
    }
    EXPECT_FALSE(status->GetStatusText(3).empty());
    ExpectClearKeepsOffTheEdge();
}

// GTK_THEME=Adwaita:dark. The usage circle lies on the page's own dark
// ground and the magnifier is drawn in the theme's text colour.
TEST_F(DarkTheme, TheCircleLiesOnThePagesGroundAndTheMagnifierShows)
{
    // Beside the circle and at its corners the screen shows the same ground.
    View::CUsageBase* circle = Page()->GetUsage();
    ASSERT_TRUE(circle->IsShownOnScreen());
    const wxImage drawn = GtkProbe::ScreenPixels(circle);
    ASSERT_TRUE(drawn.IsOk());
    const wxImage around = GtkProbe::ScreenPixels(Page()->GetUsageText());
    ASSERT_TRUE(around.IsOk());
    const int ground = Brightness(around, 0, 0);
    EXPECT_LT(ground, 128) << "the theme is not dark";
    const int w = drawn.GetWidth() - 1, h = drawn.GetHeight() - 1;
    for (const wxPoint corner : {wxPoint(0, 0), wxPoint(w, 0), wxPoint(0, h), wxPoint(w, h)})
        EXPECT_NEAR(Brightness(drawn, corner.x, corner.y), ground, 8) << corner.x << "," << corner.y;

    // The magnifier's strokes stand out from the ground as the text does.
    const wxImage glass = GtkProbe::ScreenPixels(Panel()->GetSearchIcon());
    ASSERT_TRUE(glass.IsOk());
    int brightest = 0;
    for (int y = 0; y < glass.GetHeight(); ++y)
        for (int x = 0; x < glass.GetWidth(); ++x)
            brightest = std::max(brightest, Brightness(glass, x, y));
    const wxColour text = Panel()->GetBankLabel()->GetForegroundColour();
    EXPECT_GT(brightest, ground + 100) << "the magnifier does not stand out from its ground";
    EXPECT_NEAR(brightest, (text.Red() + text.Green() + text.Blue()) / 3, 24);
}

// GDK_SCALE=2 on a screen twice as large. The magnifier keeps its size and
// the magnifier and the tools show their double-size drawings, not their
// normal images blown up.
TEST_F(DoubleScale, TheMagnifierAndTheToolsShowTheirDoubleSizeDrawings)
{
    ASSERT_EQ(m_frame->GetDPIScaleFactor(), 2.0) << "the screen is not doubled";
    wxStaticBitmap* icon = Panel()->GetSearchIcon();
    const wxBitmap bitmap = icon->GetBitmap();
    EXPECT_EQ(bitmap.GetScaleFactor(), 2.0);
    EXPECT_EQ(bitmap.GetSize(), wxSize(36, 36)) << "the drawing in the screen's own pixels";
    EXPECT_EQ(icon->GetSize(), wxSize(18, 18)) << "the size the window gives it";
    const wxImage glass = GtkProbe::ScreenPixels(icon);
    EXPECT_EQ(glass.GetSize(), wxSize(36, 36));

    // A tool shows its own double-size drawing, which matches the screen
    // better than its normal image doubled does.
    wxToolBar* bar = Kolm::Layout::Find<wxToolBar>(m_frame, "ID_TOOLBAR");
    const wxImage screen = GtkProbe::ScreenPixels(bar);
    ASSERT_EQ(screen.GetWidth(), bar->GetSize().x * 2);
    const std::vector<GtkProbe::SToolPlace> places = GtkProbe::ToolPlaces(bar);
    ASSERT_FALSE(places.empty());
    const wxImage twice = EmbeddedToolImage("Info Light@2x.png");
    wxImage doubled = EmbeddedToolImage("Info Light.png");
    ASSERT_TRUE(twice.IsOk() && doubled.IsOk());
    doubled.Rescale(64, 64, wxIMAGE_QUALITY_BILINEAR);
    // The image sits at the top of the tool, across its middle.
    const wxRect tool = places[0].rect;
    const wxRect area(tool.x * 2 + tool.width - 32 - 4, tool.y * 2, 64 + 8, tool.height * 2);
    const double sharp = BestDistance(screen, area, twice), blurred = BestDistance(screen, area, doubled);
    EXPECT_LT(sharp, 1.0) << "the double-size drawing is not on the screen";
    EXPECT_LT(sharp, blurred);
    ExpectClearKeepsOffTheEdge();
}
