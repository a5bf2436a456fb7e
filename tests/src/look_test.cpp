// The main window under the desktop's settings: a larger font (also on a
// small screen), a dark theme and a doubled scale. Each run of the program
// has its setting and screen (tests/src/CMakeLists.txt), since GTK reads
// them at its start.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "framework/application/layout.h"
#include "framework/filemodel/command.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "framework/filemanager/view/usagebase.h"
#include "framework/protocolmanager/manager.h"
#include "guienv.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "src/notebook.h"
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
using SmallScreen = Look;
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

// Every shown window of the frame, and every window within it, lies inside
// the frame: nothing is laid out beyond its edges.
void ExpectInside(wxWindow* window, const wxRect& frame, int width)
{
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShownOnScreen())
            continue;
        const wxRect rect = child->GetScreenRect();
        if (rect.width > 0 && rect.height > 0 && !frame.Contains(rect))
            ADD_FAILURE() << child->GetClassInfo()->GetClassName() << " \"" << child->GetLabel() << "\" at (" << rect.x
                          << "," << rect.y << " " << rect.width << "x" << rect.height << ") lies beyond the window ("
                          << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height << ") at the width "
                          << width;
        ExpectInside(child, frame, width);
    }
}

// The tool's command as the toolbar sends it, kept from the window.
class CToolClicks
{
public:
    explicit CToolClicks(wxToolBar* bar) : m_bar(bar) { m_bar->Bind(wxEVT_TOOL, &CToolClicks::OnTool, this); }
    ~CToolClicks() { m_bar->Unbind(wxEVT_TOOL, &CToolClicks::OnTool, this); }
    std::vector<int> ids;

private:
    void OnTool(wxCommandEvent& event) { ids.push_back(event.GetId()); }
    wxToolBar* m_bar;
};

void Click(const wxRect& rect)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(rect.GetPosition() + rect.GetSize() / 2);
    AppTest::Flush();
    mouse.MouseClick();
    AppTest::Flush();
}

bool MenuOpen(wxToolBar* bar)
{
    return !GtkProbe::OverflowMenu(bar).empty();
}

// The relative luminance of a colour, and the contrast of two (1 to 21).
double Luminance(unsigned char r, unsigned char g, unsigned char b)
{
    const auto channel = [](unsigned char c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

double Contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

// GDK_DPI_SCALE=1.5. The titles and bank entries are as large as the font
// makes them and read whole; the tools and the status texts are the
// SmallScreen run's.
TEST_F(LargeFont, EveryTitleAndBankEntryReadsWhole)
{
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

// GTK_THEME=Adwaita:dark. A row whose links lead nowhere is marked on a
// ground of the theme's own darkness, its text readable on it as the screen
// shows it.
TEST_F(DarkTheme, AMissingLinkRowReadsAgainstItsGround)
{
    auto* manager = m_frame->GetManager();
    int samples = -1, programs = -1;
    for (int p = 0; p < manager->GetPartitionCount(); ++p) {
        const wxString name = manager->GetPartition(p)->GetName();
        samples = name == "Samp Lib" ? p : samples;
        programs = name == "Program" ? p : programs;
    }
    ASSERT_GE(samples, 0);
    ASSERT_GE(programs, 0);
    // Every sample goes: the programs that used them lose their links.
    Kolm::FileManager::FileIdList ids;
    for (const auto& entry : manager->GetPartition(samples)->GetFileMap())
        ids.push_back(entry.first);
    ASSERT_FALSE(ids.empty());
    ASSERT_EQ(manager->DeleteAsync(ids), 0);
    ASSERT_TRUE(PumpUntil([&] { return manager->GetPartition(samples)->GetFileMap().empty(); }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return AppTest::ConnectedAndIdle(m_frame); }));

    CNotebook* pages = m_frame->GetNotebook();
    for (size_t i = 0; i < pages->GetPageCount(); ++i)
        if (pages->GetPageText(i) == "Program")
            pages->SetSelection(i);
    ASSERT_EQ(Page()->GetPartitionIndex(), programs);
    Page()->SelectBank(-2);
    View::CFileListCtrl* list = Panel()->GetList();
    long row = -1;
    ASSERT_TRUE(PumpUntil([&] {
        for (long r = 0; r < list->GetRowCount() && row < 0; ++r)
            if (!list->GetRow(r)->IsEmpty() && list->GetStatusText(*list->GetRow(r)).StartsWith("Not found: "))
                row = r;
        return row >= 0;
    })) << "no program lost a link";
    for (long r = 0; r < list->GetItemCount(); ++r)
        list->SetItemState(r, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list->EnsureVisible(row);
    wxRect rect;
    ASSERT_TRUE(PumpUntil([&] {
        return list->GetItemRect(row, rect) && rect.y >= 0 &&
            rect.GetBottom() < list->GetRowWindow()->GetClientSize().y;
    }));
    ASSERT_TRUE(PumpPast(300));

    // The ground is the row's most common colour, the text the most common
    // of the colours that stand apart from it.
    const wxImage shown = GtkProbe::ScreenPixels(list->GetRowWindow());
    ASSERT_TRUE(shown.IsOk());
    const auto mostCommon = [&](const std::function<bool(int, int, int)>& counted) {
        std::map<unsigned long, int> counts;
        for (int y = rect.y + 1; y < rect.GetBottom(); ++y)
            for (int x = 0; x < std::min(rect.width, shown.GetWidth()); ++x)
                if (counted(shown.GetRed(x, y), shown.GetGreen(x, y), shown.GetBlue(x, y)))
                    ++counts[(unsigned long)shown.GetBlue(x, y) << 16 | shown.GetGreen(x, y) << 8 | shown.GetRed(x, y)];
        return counts.empty() ? wxColour()
                              : wxColour(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                             return a.second < b.second;
                                         })->first);
    };
    const wxColour ground = mostCommon([](int, int, int) { return true; });
    const wxColour ink = mostCommon([&](int r, int g, int b) {
        return std::max({std::abs(r - ground.Red()), std::abs(g - ground.Green()), std::abs(b - ground.Blue())}) > 60;
    });
    ASSERT_TRUE(ground.IsOk() && ink.IsOk()) << "no text in the row";
    const double groundLight = Luminance(ground.Red(), ground.Green(), ground.Blue());
    const double text = Contrast(Luminance(ink.Red(), ink.Green(), ink.Blue()), groundLight);
    EXPECT_LT(groundLight, 0.2) << "the ground is light: " << ground.GetAsString();
    EXPECT_GE(text, 4.5) << ink.GetAsString() << " on " << ground.GetAsString();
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

// GDK_DPI_SCALE=1.5 and 2 on a screen of 1280 x 800. The window starts
// within the screen's work area and goes down to its minimum size there; at
// each size nothing lies beyond it, every tool is in the bar or in GTK's
// overflow menu, which the mouse and the keyboard open and whose entries
// give the tools' commands, and a status text too long for its field is cut
// with an ellipsis.
TEST_F(SmallScreen, TheWindowFitsTheScreenAndEveryToolCanBeReached)
{
    const wxRect area = wxDisplay(unsigned(wxDisplay::GetFromWindow(m_frame))).GetClientArea();
    ASSERT_LE(area.width, 1280);
    ASSERT_LE(area.height, 800);
    EXPECT_TRUE(area.Contains(m_frame->GetScreenRect())) << m_frame->GetSize().x << "x" << m_frame->GetSize().y;
    EXPECT_LE(m_frame->GetMinSize().x, area.width);
    EXPECT_LE(m_frame->GetMinSize().y, area.height);

    wxToolBar* bar = Kolm::Layout::Find<wxToolBar>(m_frame, "ID_TOOLBAR");
    CToolClicks clicks(bar);
    // With the files of the page selected most tools are enabled.
    Page()->SelectBank(-2);
    bool overflowed = false;
    for (const wxSize size : {m_frame->GetSize(), m_frame->GetMinSize()}) {
        m_frame->SetSize(size);
        ASSERT_TRUE(PumpUntil([&] {
            const int width = GtkProbe::ToolbarArea(bar).x;
            return m_frame->GetSize() == size && width > 0 && width <= size.x;
        })) << GtkProbe::ToolbarArea(bar).x;
        ASSERT_TRUE(PumpPast(300));
        const wxRect frame = m_frame->GetScreenRect();
        EXPECT_TRUE(area.Contains(frame)) << size.x << "x" << size.y;
        ExpectInside(m_frame, frame, size.x);

        // Each tool is whole in the bar, or in the overflow menu.
        const std::vector<GtkProbe::SToolPlace> places = GtkProbe::ToolPlaces(bar);
        ASSERT_EQ(places.size(), bar->GetToolsCount());
        const wxRect inBar(bar->GetScreenPosition(), GtkProbe::ToolbarArea(bar));
        std::vector<const wxToolBarToolBase*> hidden;
        for (size_t i = 0; i < places.size(); ++i) {
            const wxToolBarToolBase* tool = bar->GetToolByPos(int(i));
            if (tool->IsSeparator())
                continue;
            if (!places[i].shown) {
                hidden.push_back(tool);
                continue;
            }
            const wxRect rect(places[i].rect.GetPosition() + bar->GetScreenPosition(), places[i].rect.GetSize());
            EXPECT_TRUE(inBar.Contains(rect) && frame.Contains(rect)) << tool->GetLabel() << " at " << size.x;
        }
        const GtkProbe::SOverflow arrow = GtkProbe::OverflowButton(bar);
        ASSERT_EQ(arrow.shown, !hidden.empty()) << size.x;
        if (hidden.empty())
            continue;
        overflowed = true;
        EXPECT_TRUE(frame.Contains(arrow.button)) << "the overflow button at " << size.x;

        // The mouse: the menu lists every tool that is not in the bar, and
        // each entry of an enabled tool gives its command.
        Click(arrow.button);
        ASSERT_TRUE(PumpUntil([&] { return MenuOpen(bar); })) << "the mouse opens no menu at " << size.x;
        std::vector<wxString> listed;
        for (const GtkProbe::SMenuEntry& entry : GtkProbe::OverflowMenu(bar))
            listed.push_back(entry.label);
        std::vector<wxString> expected;
        for (const wxToolBarToolBase* tool : hidden)
            expected.push_back(tool->GetLabel());
        EXPECT_EQ(listed, expected) << size.x;
        wxUIActionSimulator keys;
        keys.Char(WXK_ESCAPE);
        ASSERT_TRUE(PumpUntil([&] { return !MenuOpen(bar); }));

        // The keyboard: Tab comes to the toolbar, End goes to its overflow
        // button and Return opens the menu.
        keys.MouseMove(frame.GetPosition() + frame.GetSize() / 2);
        AppTest::Flush();
        wxString path;
        for (int n = 0; n < 40 && !GtkProbe::HasFocusWithin(bar); ++n) {
            AppTest::Type(m_frame, WXK_TAB);
            path += " > " + GtkProbe::FocusedWidgetType(m_frame);
        }
        ASSERT_TRUE(GtkProbe::HasFocusWithin(bar)) << "Tab never comes to the toolbar:" << path;
        keys.Char(WXK_END);
        ASSERT_TRUE(PumpUntil([&] { return GtkProbe::OverflowButton(bar).focused; }))
            << "End does not reach the overflow button";
        keys.Char(WXK_RETURN);
        ASSERT_TRUE(PumpUntil([&] { return MenuOpen(bar); })) << "the keyboard opens no menu at " << size.x;
        keys.Char(WXK_ESCAPE);
        ASSERT_TRUE(PumpUntil([&] { return !MenuOpen(bar); }));

        for (const wxToolBarToolBase* tool : hidden) {
            if (!tool->IsEnabled())
                continue;
            Click(GtkProbe::OverflowButton(bar).button);
            ASSERT_TRUE(PumpUntil([&] { return MenuOpen(bar); })) << tool->GetLabel();
            wxRect entry;
            for (const GtkProbe::SMenuEntry& e : GtkProbe::OverflowMenu(bar))
                if (e.label == tool->GetLabel())
                    entry = e.rect;
            ASSERT_FALSE(entry.IsEmpty()) << tool->GetLabel();
            clicks.ids.clear();
            Click(entry);
            EXPECT_TRUE(PumpUntil([&] { return !clicks.ids.empty(); })) << tool->GetLabel() << " gives no command";
            EXPECT_EQ(clicks.ids, std::vector<int>{tool->GetId()}) << tool->GetLabel();
            ASSERT_TRUE(PumpUntil([&] { return !MenuOpen(bar); }));
        }
    }
    EXPECT_TRUE(overflowed) << "every tool fitted: the setting of this run did not take";

    // A status text longer than its field ends in an ellipsis.
    wxStatusBar* status = m_frame->GetStatusBar();
    wxString text = "Reading file list";
    while (status->GetTextExtent(text).x < 2 * m_frame->GetSize().x)
        text += " and more";
    m_frame->SetStatusText(text, 0);
    status->Refresh();
    EXPECT_TRUE(PumpUntil([&] { return status->GetField(0).IsEllipsized(); }));
}
