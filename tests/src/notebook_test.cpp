/*
 * Checks how a notebook takes pages out of its tab row, keeps them aside and puts them back. Each
 * test starts from a frame holding a notebook with three pages that count their destruction, calls
 * ShowPage or one of the destroying calls, then compares tab titles, the hidden list, the
 * selection or that count. The last test puts the window on the screen and reads the error output
 * while a page returns.
 */
#include <gtest/gtest.h>

#include <string>

#include <wx/frame.h>
#include <wx/panel.h>

#include "guienv.h"
#include "src/notebook.h"
#include "support/erroroutput.h"

namespace {

int g_destroyed = 0;

class CPage : public wxPanel
{
public:
    explicit CPage(wxWindow* parent) : wxPanel(parent) {}
    ~CPage() override { ++g_destroyed; }
};

class NotebookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "notebook");
        notebook = new CNotebook(frame, wxID_ANY);
        for (const char* title : {"Program", "Piano", "Samp Lib"}) {
            pages.push_back(new CPage(notebook));
            notebook->AddPage(pages.back(), title);
        }
        notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
            ++changes;
            e.Skip();
        });
        // Reset last, so that destructors run by an earlier test's teardown are not counted in
        // this one.
        g_destroyed = 0;
    }
    void TearDown() override
    {
        // Destroying a top-level window normally only queues its deletion; the flush lets it go,
        // pages included, before the next test.
        frame->Destroy();
        AppTest::Flush();
    }

    std::vector<wxString> Titles() const
    {
        std::vector<wxString> titles;
        for (size_t i = 0; i < notebook->GetPageCount(); ++i)
            titles.push_back(notebook->GetPageText(i));
        return titles;
    }

    wxFrame* frame = nullptr;
    CNotebook* notebook = nullptr;
    // In order of creation, which stops matching the tab order once a page has been hidden and
    // shown again. The entries are not owned and dangle after DeleteAllPages.
    std::vector<wxWindow*> pages;
    int changes = 0;
};

} // namespace

TEST_F(NotebookTest, HiddenPageComesBackLastWithItsTitleSelected)
{
    notebook->ShowPage(pages[1], false);
    EXPECT_EQ(Titles(), (std::vector<wxString>{"Program", "Samp Lib"}));
    EXPECT_TRUE(notebook->IsHiddenPage(pages[1]));
    EXPECT_FALSE(pages[1]->IsShown());

    notebook->ShowPage(pages[1], false); // twice: nothing more
    EXPECT_EQ(notebook->GetHiddenPages().size(), 1u);

    notebook->ShowPage(pages[1], true);
    EXPECT_EQ(Titles(), (std::vector<wxString>{"Program", "Samp Lib", "Piano"}));
    EXPECT_EQ(notebook->GetSelection(), 2);
    EXPECT_FALSE(notebook->IsHiddenPage(pages[1]));
    EXPECT_TRUE(pages[1]->IsShown());
}

TEST_F(NotebookTest, ShowingAShownPageSelectsItWithoutPageChangeEvents)
{
    notebook->SetSelection(0);
    AppTest::Flush();
    // Selecting page 0 may raise a change event of its own, so the count restarts only after the
    // flush.
    changes = 0;
    notebook->ShowPage(pages[2], true);
    AppTest::Flush();
    EXPECT_EQ(notebook->GetSelection(), 2);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(notebook->GetPageCount(), 3u);
}

TEST_F(NotebookTest, AWindowThatIsNoPageIsIgnored)
{
    CPage* stranger = new CPage(frame);
    notebook->ShowPage(stranger, false);
    notebook->ShowPage(stranger, true);
    EXPECT_EQ(notebook->GetPageCount(), 3u);
    EXPECT_TRUE(notebook->GetHiddenPages().empty());
}

TEST_F(NotebookTest, DeleteAllPagesDestroysShownAndHiddenPages)
{
    notebook->ShowPage(pages[0], false);
    notebook->ShowPage(pages[2], false);
    EXPECT_TRUE(notebook->DeleteAllPages());
    EXPECT_EQ(g_destroyed, 3);
    EXPECT_EQ(notebook->GetPageCount(), 0u);
    EXPECT_TRUE(notebook->GetHiddenPages().empty());
    notebook->ShowPage(pages[0], true); // a page of the earlier list: nothing to find
    EXPECT_EQ(notebook->GetPageCount(), 0u);
}

TEST_F(NotebookTest, DestroyingTheNotebookDestroysHiddenPages)
{
    notebook->ShowPage(pages[1], false);
    // A child window is deleted within Destroy, so the count can be read without pumping: two
    // shown pages and one hidden make 3. The frame stays for TearDown.
    notebook->Destroy();
    EXPECT_EQ(g_destroyed, 3);
}

// The window shows its status texts at once (it paints there and then), and
// a page that comes back is followed by one. The tab that came back is drawn
// in its place, not before GTK has given it one.
TEST_F(NotebookTest, APageShownAgainIsPaintedWithoutGtkWarnings)
{
    frame->CreateStatusBar();
    frame->SetSize(800, 600);
    frame->Show();
    ASSERT_TRUE(AppTest::PumpUntil([this] { return notebook->IsShownOnScreen(); }));
    for (wxWindow* page : {pages[1], pages[0]}) {
        notebook->ShowPage(page, false);
        // Lets the hiding settle first, so that its output is not captured with that of the
        // return.
        ASSERT_TRUE(AppTest::PumpPast(100));
        TestSupport::CErrorOutput errors;
        notebook->ShowPage(page, true);
        // No events are pumped after ShowPage, so the paint this text causes meets the tab before
        // GTK has placed it.
        frame->SetStatusText("Page shown");
        ASSERT_TRUE(AppTest::PumpPast(100));
        const std::string text = errors.Text();
        EXPECT_EQ(text.find("Gtk-"), std::string::npos) << text;
        EXPECT_EQ(notebook->GetCurrentPage(), page);
    }
}
