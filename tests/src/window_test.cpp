// The main window as a user meets it on GTK: what is in sight at the default
// size, keys, and where the file and folder boxes open.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/regex.h>
#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "framework/application/layout.h"
#include "framework/filemanager/featuredialog/dlgbankdownload.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/librarianevents.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "framework/filemanager/view/partitionnotice.h"
#include "framework/product/check.h"
#include "framework/protocolmanager/manager.h"
#include "framework/widget/dlgmsg.h"
#include "framework/widget/dpiscale.h"
#include "guienv.h"
#include "src/app.h"
#include "src/dialog/dialogupload.h"
#include "src/frmmain.h"
#include "src/notebook.h"
#include "support/clickbutton.h"
#include "support/gtkprobe.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"

using AppTest::App;
using AppTest::Field;
using AppTest::PumpPast;
using AppTest::PumpUntil;
using Kolm::FileManager::SFileId;
namespace PM = Kolm::ProtocolManager;
namespace View = Kolm::FileManager::View;

namespace {

wxConfigBase* Config()
{
    return wxConfigBase::Get(false);
}

void ClearConfig()
{
    Config()->DeleteAll();
    Config()->SetPath("/");
}

// Answers the window's modal dialogs: a file or folder chooser is shown,
// the folder it lists is noted and it is cancelled; other dialogs follow the
// script (cancelled without one).
class CChooserRecorder : public wxModalDialogHook
{
public:
    CChooserRecorder() { Register(); }
    ~CChooserRecorder() override { Unregister(); }

    int Enter(wxDialog* dialog) override
    {
        if (dynamic_cast<wxDirDialog*>(dialog) || dynamic_cast<wxFileDialog*>(dialog)) {
            // The file box passes the hook twice on its way to its modal
            // run; it is answered once.
            if (dialog == m_open)
                return wxID_NONE;
            m_open = dialog;
            kinds.push_back(dynamic_cast<wxDirDialog*>(dialog) ? "folder" : "file");
            // Read from inside the box's own modal run, as it is shown.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            dialog->CallAfter([this, dialog, deadline] { Answer(dialog, deadline); });
            return wxID_NONE;
        }
        titles.push_back(dialog->GetTitle());
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        auto* own = dynamic_cast<Kolm::CDlgMsg*>(dialog);
        messages.push_back(box ? box->GetMessage() : own ? own->GetMessage() : wxString());
        return script ? script(dialog) : int(wxID_CANCEL);
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == m_open)
            m_open = nullptr;
    }

    // GTK may still be loading the folder it was handed when the box's run
    // begins (longer on a loaded machine): the folder is read once the box
    // shows one, or as it is when the deadline passes.
    void Answer(wxDialog* dialog, std::chrono::steady_clock::time_point deadline)
    {
        const wxString folder = GtkProbe::ChooserFolder(dialog);
        if (folder.empty() && std::chrono::steady_clock::now() < deadline) {
            dialog->CallAfter([this, dialog, deadline] { Answer(dialog, deadline); });
            return;
        }
        folders.push_back(folder);
        if (typed.empty()) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
        // A path typed into the box and Return, as a user does; the
        // pointer in the box gives it the keys.
        wxUIActionSimulator keys;
        keys.MouseMove(dialog->GetScreenRect().GetPosition() + dialog->GetSize() / 2);
        AppTest::Flush();
        keys.Text(typed.utf8_str());
        AppTest::Flush();
        keys.Char(WXK_RETURN);
    }

    std::function<int(wxDialog*)> script;
    wxString typed;                 // typed into each chooser; empty: cancelled
    std::vector<wxString> kinds;    // "file" or "folder", one per chooser
    std::vector<wxString> folders;  // what each chooser listed
    std::vector<wxString> titles;   // the other dialogs
    std::vector<wxString> messages; // a box's text, one per other dialog; empty for the rest

private:
    wxDialog* m_open = nullptr;
};

} // namespace

TEST(Toolbar, EveryToolIsInSightAtTheDefaultAndTheMinimumSize)
{
    ClearConfig();
    App().CreateMainFrame(SCmdLineOptions());
    App().StartMainFrame();
    CFrmMain* frame = App().GetMainFrame();
    ASSERT_EQ(frame->GetSize(), Kolm::ScaleToDPI(wxSize(1230, 700)));
    wxToolBar* bar = Kolm::Layout::Find<wxToolBar>(frame, "ID_TOOLBAR");
    for (const wxSize size : {frame->GetSize(), frame->GetMinSize()}) {
        frame->SetSize(size);
        // The toolbar laid out at this size, not still at the last one.
        ASSERT_TRUE(PumpUntil([&] {
            const int width = GtkProbe::ToolbarArea(bar).x;
            return width > 0 && width <= size.x;
        })) << GtkProbe::ToolbarArea(bar).x;
        ASSERT_TRUE(PumpPast(200));
        for (const wxString& tool : GtkProbe::ToolsOutOfSight(bar))
            ADD_FAILURE() << tool << " is out of sight at " << size.x;
    }
    AppTest::CloseMainWindow();
}

namespace {

// The program's window with its own boxes, connected to the simulated
// instrument; the working folder is a folder of the test's own.
class Window : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int n = 0;
        m_root = AppTest::Root() + "/window-" + std::to_string(++n);
        m_work = m_root + "/work";
        ASSERT_TRUE(wxFileName::Mkdir(m_work, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        ClearConfig();
        Config()->Write("/Window/WorkingDir", m_work);
        App().CreateMainFrame(SCmdLineOptions());
        m_frame = App().GetMainFrame();
        App().StartMainFrame();
        m_frame->SetGoodbyeTimeout(3000);
        ASSERT_TRUE(m_sim.Start(AppTest::SimArgs(m_root + "/store")));
        ASSERT_TRUE(WaitReady()) << Field(m_frame, 0) << " | " << Field(m_frame, 3);
    }
    void TearDown() override
    {
        m_dialogs.script = nullptr;
        AppTest::CloseMainWindow();
        m_sim.Stop();
        AppTest::Flush();
    }
    bool WaitReady()
    {
        return PumpUntil([this] { return AppTest::ConnectedAndIdle(m_frame) && CurrentPage(); });
    }
    View::CPartitionCtrl* CurrentPage() const { return AppTest::CurrentPage(m_frame); }
    std::vector<SFileId> Select(size_t count)
    {
        View::CPartitionCtrl* page = CurrentPage();
        page->SelectBank(-2);
        std::vector<SFileId> ids;
        for (const auto& entry : m_frame->GetManager()->GetPartition(page->GetPartitionIndex())->GetFileMap()) {
            if (ids.size() == count)
                break;
            ids.push_back(entry.first);
        }
        page->SelectFiles(ids);
        std::vector<SFileId> selected;
        page->GetSelection(selected);
        return selected;
    }
    void Command(const char* name)
    {
        wxCommandEvent event(wxEVT_MENU, XRCID(name));
        event.SetEventObject(m_frame);
        m_frame->GetEventHandler()->ProcessEvent(event);
    }
    wxWindow* ActiveList() const
    {
        View::CPartitionCtrl* page = CurrentPage();
        return page->GetList(page->GetActiveList())->GetList();
    }
    // The keyboard focus to that window, as a user's click gives it.
    void Focus(wxWindow* focus)
    {
        wxUIActionSimulator sim;
        m_frame->Raise();
        sim.MouseMove(focus->GetScreenPosition() + wxPoint(5, 5));
        focus->SetFocus();
        ASSERT_TRUE(PumpUntil([focus] { return wxWindow::FindFocus() == focus; }));
    }
    // A key as a user types it, to the window that has the focus.
    void Type(int key, int modifiers = 0) { AppTest::Type(wxWindow::FindFocus(), key, modifiers); }

    std::string m_root;
    wxString m_work;
    CFrmMain* m_frame = nullptr;
    TestSupport::CSimProcess m_sim;
    CChooserRecorder m_dialogs;
};

} // namespace

TEST_F(Window, CtrlShiftUOpensBundleUploadAlsoFromTheSearchFieldWhoseTextStays)
{
    ASSERT_EQ(Select(1).size(), 1u);
    ASSERT_TRUE(m_frame->GetMenuBar()->FindItem(XRCID("ID_MENUITEM_BUNDLE_UPLOAD"))->IsEnabled());
    int uploads = 0;
    m_dialogs.script = [&](wxDialog* dialog) {
        if (dynamic_cast<CDialogUpload*>(dialog))
            ++uploads;
        return int(CDialogUpload::ResultCancel);
    };
    Focus(ActiveList());
    Type('U', wxMOD_CONTROL | wxMOD_SHIFT);
    EXPECT_EQ(uploads, 1) << "from the file list";

    View::CPartitionCtrl* page = CurrentPage();
    wxTextCtrl* search = page->GetList(page->GetActiveList())->GetSearchField();
    Focus(search);
    search->ChangeValue("pad");
    search->SetInsertionPointEnd();
    Type('U', wxMOD_CONTROL | wxMOD_SHIFT);
    EXPECT_EQ(uploads, 2) << "from the search field";
    // No Unicode entry started: what is typed next is plain text.
    Type('X');
    EXPECT_EQ(search->GetValue(), "padx");
}

TEST_F(Window, EveryFileAndFolderBoxOpensInTheFolderItBelongsTo)
{
    const wxString work = m_work;
    ASSERT_EQ(m_frame->GetManager()->GetLocalFolder(), work);
    wxString cache;
    {
        PM::CManager::SCacheRecord record;
        m_frame->GetManager()->GetCacheSettings(record);
        cache = record.folder;
    }
    ASSERT_TRUE(wxDirExists(cache)) << cache;

    auto uploadDialog = [](bool bank) {
        return [bank](wxDialog* dialog) {
            if (!dynamic_cast<CDialogUpload*>(dialog))
                return int(wxID_CANCEL);
            if (bank)
                Kolm::Layout::Find<wxRadioButton>(dialog, "ID_RADIOBUTTON_BANK")->SetValue(true);
            return int(CDialogUpload::ResultUpload);
        };
    };
    // Runs inside the shown dialog: its buttons, then Cancel.
    auto pressInside = [](std::vector<int> buttons, int cancel) {
        return [buttons, cancel](wxDialog* dialog) {
            dialog->CallAfter([dialog, buttons, cancel] {
                for (int id : buttons)
                    OrvanneTest::ClickButton(dialog, id);
                OrvanneTest::ClickButton(dialog, cancel);
            });
            return int(wxID_NONE);
        };
    };
    using Bank = Kolm::FileManager::Feature::CDlgBankDownload;
    const struct
    {
        const char* label;
        const char* command;
        std::function<int(wxDialog*)> script;
        std::vector<wxString> kinds;
        wxString folder;
    } cases[] = {
        {"sound upload", "ID_MENUITEM_SOUND_UPLOAD", uploadDialog(false), {"folder"}, work},
        {"bank upload", "ID_MENUITEM_SOUND_UPLOAD", uploadDialog(true), {"folder"}, work},
        {"bundle upload", "ID_MENUITEM_BUNDLE_UPLOAD", uploadDialog(false), {"file"}, work},
        {"bundle download", "ID_MENUITEM_BUNDLE_DOWNLOAD", nullptr, {"file"}, work},
        {"bank download",
         "ID_MENUITEM_SOUND_DOWNLOAD",
         pressInside({Bank::IdFolder, Bank::IdFiles}, Bank::IdCancel),
         {"folder", "file"},
         work},
        {"backup", "ID_MENUITEM_BACKUP", nullptr, {"file"}, work},
        {"restore", "ID_MENUITEM_RESTORE", nullptr, {"file"}, work},
        {"export", "ID_MENUITEM_EXPORT", nullptr, {"folder"}, work},
        {"cache folder",
         "ID_MENUITEM_PREFERENCES",
         pressInside({XRCID("ID_BUTTON_LOCATION")}, XRCID("ID_BUTTON_CANCEL")),
         {"folder"},
         cache},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Select(1).size(), 1u) << c.label;
        m_dialogs.kinds.clear();
        m_dialogs.folders.clear();
        m_dialogs.script = c.script;
        Command(c.command);
        ASSERT_TRUE(PumpUntil([&] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; }));
        EXPECT_EQ(m_dialogs.kinds, c.kinds) << c.label;
        for (const wxString& folder : m_dialogs.folders)
            EXPECT_EQ(folder, c.folder) << c.label;
    }
}

// A folder typed into a chooser is taken, the next box opens where the user
// last was and the settings keep it; a working folder that has gone since
// opens the nearest folder above it that is still there. GTK shows a folder
// it cannot open as its empty "Recent" view, where a typed path leads
// nowhere.
TEST_F(Window, ChoosersOpenWhereTheUserLastWasAndTakeATypedFolder)
{
    const wxString other = m_root + "/other/sounds";
    ASSERT_TRUE(wxFileName::Mkdir(other, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    ASSERT_EQ(Select(1).size(), 1u);
    m_dialogs.script = [](wxDialog* dialog) {
        return dynamic_cast<CDialogUpload*>(dialog) ? int(CDialogUpload::ResultUpload) : int(wxID_CANCEL);
    };
    m_dialogs.typed = other;
    Command("ID_MENUITEM_SOUND_UPLOAD");
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; }));
    ASSERT_EQ(m_dialogs.folders, std::vector<wxString>{m_work});
    wxArrayString uploaded;
    wxDir::GetAllFiles(other, &uploaded);
    EXPECT_EQ(uploaded.size(), 1u) << "the upload goes to the typed folder";

    // Every kind of box now opens there.
    m_dialogs.typed.clear();
    for (const char* command : {"ID_MENUITEM_BACKUP", "ID_MENUITEM_RESTORE", "ID_MENUITEM_EXPORT"}) {
        m_dialogs.folders.clear();
        Command(command);
        ASSERT_TRUE(PumpUntil([&] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; }));
        EXPECT_EQ(m_dialogs.folders, std::vector<wxString>{other}) << command;
    }

    // The folder goes away: the box opens above it, where a typed path
    // works again.
    ASSERT_TRUE(wxFileName::Rmdir(other, wxPATH_RMDIR_RECURSIVE));
    m_dialogs.folders.clear();
    Command("ID_MENUITEM_EXPORT");
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; }));
    EXPECT_EQ(m_dialogs.folders, std::vector<wxString>{m_root + "/other"});
    m_dialogs.folders.clear();
    m_dialogs.typed = m_work;
    ASSERT_EQ(Select(1).size(), 1u);
    Command("ID_MENUITEM_SOUND_UPLOAD");
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; }));
    EXPECT_EQ(m_dialogs.folders, std::vector<wxString>{m_root + "/other"});
    wxDir::GetAllFiles(m_work, &uploaded);
    EXPECT_EQ(uploaded.size(), 2u) << "the second upload goes to the typed folder";

    // The settings keep the last folder for the next start.
    m_dialogs.script = nullptr;
    AppTest::CloseMainWindow();
    wxString kept;
    EXPECT_TRUE(Config()->Read("/Window/WorkingDir", &kept));
    EXPECT_EQ(kept, m_work);
}

// A folder of the user's below the temporary folder is a working folder like
// any other: a Backup saved there is where Restore opens.
TEST_F(Window, ABackupBelowTheTemporaryFolderIsWhereRestoreOpens)
{
    const wxString kept = wxFileName::GetTempDir() + "/my backups";
    ASSERT_TRUE(wxFileName::Mkdir(kept, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    // Typed without the extension, which the box or the program adds.
    m_dialogs.typed = kept + "/before";
    Command("ID_MENUITEM_BACKUP");
    const auto saved = [&] {
        wxArrayString files;
        wxDir::GetAllFiles(kept, &files);
        return files.size() == 1 && files[0].StartsWith(kept + "/before");
    };
    ASSERT_TRUE(PumpUntil(saved, 60000)) << Field(m_frame, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; }));
    EXPECT_EQ(m_dialogs.folders, std::vector<wxString>{m_work});

    m_dialogs.typed.clear();
    m_dialogs.folders.clear();
    Command("ID_MENUITEM_RESTORE");
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; }));
    EXPECT_EQ(m_dialogs.folders, std::vector<wxString>{kept});
}

TEST_F(Window, BankChoiceShowsWholeEntriesInBothViewsAndNothingOnceTheInstrumentHasGone)
{
    View::CPartitionCtrl* page = CurrentPage();
    auto checkWhole = [&](const char* view) {
        for (int n = 0; n < (page->IsSplit() ? 2 : 1); ++n) {
            wxChoice* choice = page->GetList(n)->GetBankChoice();
            ASSERT_GT(choice->GetCount(), 1u) << view;
            for (unsigned i = 0; i < choice->GetCount(); ++i) {
                const wxString entry = choice->GetString(i);
                // The name, at least one blank, the count and the noun.
                EXPECT_TRUE(wxRegEx("^[^ ].* +[0-9]+ [a-z]+s$").Matches(entry)) << view << ": " << entry;
            }
            // GTK cuts off what does not fit: the choice is as wide as its
            // longest entry needs.
            choice->InvalidateBestSize();
            EXPECT_LE(choice->GetBestSize().x, choice->GetSize().x) << view << " list " << n;
        }
    };
    checkWhole("single");
    Command("ID_TOOL_SPLIT_PANE");
    ASSERT_TRUE(page->IsSplit());
    ASSERT_TRUE(PumpUntil([&] { return page->GetList(1)->GetBankChoice()->GetCount() > 1; }));
    ASSERT_TRUE(PumpPast(300));
    checkWhole("dual");
    Command("ID_TOOL_SPLIT_PANE");

    m_sim.Command("unplug");
    ASSERT_TRUE(PumpUntil([&] { return !Field(m_frame, 3).StartsWith("Connected to "); }));
    AppTest::Flush();
    EXPECT_EQ(page->GetList(0)->GetBankChoice()->GetCount(), 0u);
}

TEST_F(Window, CategoryColumnIsWideEnoughForEveryCategoryShown)
{
    View::CFileListCtrl* list = CurrentPage()->GetList(0)->GetList();
    CurrentPage()->SelectBank(-2);
    AppTest::Flush();
    ASSERT_GT(list->GetItemCount(), 0);
    int texts = 0;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        const wxString category = list->GetItemText(row, 5);
        if (category.empty())
            continue;
        ++texts;
        EXPECT_LT(list->GetTextExtent(category).x, list->GetColumnWidth(5)) << category;
    }
    EXPECT_GT(texts, 0);
}

// A search typed key by key and cleared gives back the list as it was: the
// same rows in the same order, every column's text as drawn, whatever
// column it was sorted by.
TEST_F(Window, ClearingASearchShowsTheRowsAndTextsOfBefore)
{
    View::CPartitionCtrl* page = CurrentPage();
    page->SelectBank(-2);
    View::CLibrarianCtrl* panel = page->GetList(page->GetActiveList());
    View::CFileListCtrl* list = panel->GetList();
    ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() > 2; }));
    const auto drawn = [list] {
        std::vector<wxString> rows;
        for (long row = 0; row < list->GetItemCount(); ++row) {
            wxString texts;
            for (int column = 0; column < list->GetColumnCount(); ++column)
                texts << list->GetItemText(row, column) << '|';
            rows.push_back(texts);
        }
        return rows;
    };
    // The word: the first two letters of a name the list shows.
    wxString word;
    for (long row = 0; row < list->GetItemCount() && word.empty(); ++row)
        if (list->GetItemText(row, 2).length() >= 2)
            word = list->GetItemText(row, 2).Left(2);
    ASSERT_FALSE(word.empty());
    const struct
    {
        const char* sort;
        int column; // -1: as the list came
    } cases[] = {{"as it came", -1}, {"by name", View::CItemSorter::ColName}, {"by size", View::CItemSorter::ColSize}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sort);
        if (c.column >= 0)
            list->SortByColumn(c.column);
        AppTest::Flush();
        const std::vector<wxString> before = drawn();
        for (const wxString& text : {word.Left(1), word, wxString()}) {
            // Each key's search has run when the panel tells its selection.
            int searched = 0;
            const auto count = [&searched](wxCommandEvent& event) {
                event.Skip();
                ++searched;
            };
            panel->Bind(View::EVT_LIBRARIAN_SELECTION, count);
            panel->GetSearchField()->SetValue(text);
            const bool ran = PumpUntil([&] { return searched > 0; });
            panel->Unbind(View::EVT_LIBRARIAN_SELECTION, count);
            ASSERT_TRUE(ran) << text;
            EXPECT_EQ(Field(m_frame, 0).StartsWith("Found "), !text.empty()) << text << ": " << Field(m_frame, 0);
        }
        AppTest::Flush();
        EXPECT_EQ(drawn(), before);
    }
}

namespace {

// A drag as a hand makes it: pointer, key and button, one step per timer,
// each step waiting until the window has taken what the step before it did.
// The toolkit's drag runs a loop of its own inside one of the steps, and
// GLib never runs a timer again while it is still inside it, so each step
// has a timer of its own. The button goes up only once the drag holds the
// pointer and the drop target has seen it over the target: a release that
// comes before the drag has taken the pointer goes to the list instead, and
// the drag then waits for a release that never comes.
class CHandDrag
{
public:
    struct SStep
    {
        std::function<bool()> ready; // the window is ready for this step
        std::function<void(wxUIActionSimulator&)> act;
    };
    explicit CHandDrag(std::vector<SStep> steps) : m_script(std::move(steps)) {}
    void Go() { Next(); }
    bool Done() const { return m_next == m_script.size(); }
    size_t Reached() const { return m_next; }
    // The steps that came while the window was still not ready for them.
    const std::vector<size_t>& Late() const { return m_late; }

private:
    static constexpr int kPeriodMs = 20;
    class CStep : public wxTimer
    {
    public:
        explicit CStep(CHandDrag* drag) : m_drag(drag) {}
        void Notify() override { m_drag->Step(); }

    private:
        CHandDrag* m_drag;
    };
    void Next()
    {
        m_timers.push_back(std::make_unique<CStep>(this));
        m_timers.back()->StartOnce(kPeriodMs);
    }
    void Step()
    {
        if (Done())
            return;
        const SStep& step = m_script[m_next];
        if (step.ready && !step.ready()) {
            // A window that never gets ready still gets the rest of the
            // drag, so that no drag is left holding the pointer.
            if (++m_tries < OrvanneTest::kWaitMs / 2 / kPeriodMs) {
                Next();
                return;
            }
            m_late.push_back(m_next);
        }
        m_tries = 0;
        ++m_next;
        // The next step is set before this one acts: the drag may start
        // inside this step and last until a later step ends it.
        if (!Done())
            Next();
        wxUIActionSimulator sim;
        step.act(sim);
    }

    std::vector<SStep> m_script;
    size_t m_next = 0;
    std::vector<size_t> m_late;
    int m_tries = 0; // of the waiting step
    std::vector<std::unique_ptr<CStep>> m_timers;
};

// Drags the row onto the other one with the key held (0 none), as a hand
// does: the button goes down on the row, the pointer moves over to the
// target in steps, and the button comes up once the drop target has the
// target row under the pointer.
void DragRow(View::CPartitionCtrl* page, View::CFileListCtrl* list, long from, long to, int key)
{
    auto middle = [list](long row) {
        wxRect rect;
        list->GetItemRect(row, rect);
        return list->ClientToScreen(wxPoint(rect.x + 40, rect.y + rect.height / 2));
    };
    // The source row is the current one, selected alone for a drag with
    // Shift (a range from it to itself), and not selected for the others (a
    // click with Ctrl selects it then).
    for (const long row : list->GetSelectedRows())
        list->Select(row, false);
    if (key == WXK_SHIFT)
        list->Select(from);
    list->Focus(from);
    wxGetTopLevelParent(list)->Raise();
    AppTest::Flush();
    const wxPoint start = middle(from), end = middle(to);
    std::vector<CHandDrag::SStep> steps;
    steps.push_back({nullptr, [start](wxUIActionSimulator& sim) { sim.MouseMove(start); }});
    if (key != 0) {
        steps.push_back(
            {[start] { return wxGetMousePosition() == start; }, [key](wxUIActionSimulator& sim) { sim.KeyDown(key); }});
        steps.push_back(
            {[key] { return wxGetKeyState(wxKeyCode(key)); }, [](wxUIActionSimulator& sim) { sim.MouseDown(); }});
    } else {
        steps.push_back(
            {[start] { return wxGetMousePosition() == start; }, [](wxUIActionSimulator& sim) { sim.MouseDown(); }});
    }
    const int moves = 10;
    for (int k = 1; k <= moves; ++k)
        steps.push_back({[] { return wxGetMouseState().LeftIsDown(); },
                         [=](wxUIActionSimulator& sim) { sim.MouseMove(start + (end - start) * k / moves); }});
    // Over the target again once the drag holds the pointer, for the drop
    // target to see it there.
    steps.push_back({[page] { return page->IsDragging(); },
                     [end](wxUIActionSimulator& sim) { sim.MouseMove(end + wxPoint(2, 0)); }});
    steps.push_back({[list, to] { return list->GetHighlightFirst() == to; },
                     [key](wxUIActionSimulator& sim) {
                         sim.MouseUp();
                         if (key != 0)
                             sim.KeyUp(key);
                     }});
    CHandDrag drag(std::move(steps));
    drag.Go();
    ASSERT_TRUE(PumpUntil([&] { return drag.Done(); })) << "the drag stopped at step " << drag.Reached();
    EXPECT_TRUE(drag.Late().empty()) << "the window was not ready for step " << drag.Late()[0];
}

// What the simulated instrument keeps of one partition: each file's table
// line ("file=bank,location,...,name") and, after it, one "dep=" line per link.
wxArrayString StoreLines(const std::string& root, int partition)
{
    wxString text;
    wxFFile(wxString::Format("%s/store/p%02d/partition.txt", root, partition)).ReadAll(&text);
    return wxSplit(text, '\n');
}

// The name of the file the instrument keeps at that place, or "" for none.
wxString StoreNameAt(const std::string& root, int partition, int bank, int location)
{
    const wxString head = wxString::Format("file=%d,%d,", bank, location);
    for (const wxString& line : StoreLines(root, partition))
        if (line.StartsWith(head))
            return line.AfterLast(',');
    return wxString();
}

// Whether a file of the instrument links to that file of the partition, by
// place or by name ("dep=flag,status,partition,hash,type,bank,location,name");
// by place only when asked.
bool StoreUsed(const std::string& root, int partitions, int partition, int bank, int location, bool byPlaceOnly = false)
{
    const wxString name = StoreNameAt(root, partition, bank, location);
    for (int p = 0; p < partitions; ++p) {
        for (const wxString& line : StoreLines(root, p)) {
            if (!line.StartsWith("dep="))
                continue;
            const wxArrayString f = wxSplit(line.Mid(4), ',');
            if (f.size() < 8 || f[2] != wxString::Format("%d", partition))
                continue;
            if (f[4] == "1" ? f[5] == wxString::Format("%d", bank) && f[6] == wxString::Format("%d", location)
                            : !byPlaceOnly && f[7] == name)
                return true;
        }
    }
    return false;
}

} // namespace

// Rows dragged in organize mode as GTK users drag: a plain drag moves, Shift
// moves too, and Ctrl copies, which the sample library refuses with a word.
// The instrument's store is read after each drag. Before, a plain drag was
// taken for a copy and nothing moved.
TEST_F(Window, PlainAndShiftDragsMoveCtrlDragCopies)
{
    CNotebook* pages = m_frame->GetNotebook();
    int sampleLibrary = -1;
    for (size_t i = 0; i < pages->GetPageCount(); ++i)
        if (pages->GetPageText(i) == "Samp Lib")
            sampleLibrary = int(i);
    ASSERT_GE(sampleLibrary, 0);
    pages->SetSelection(size_t(sampleLibrary));
    ASSERT_TRUE(PumpUntil([&] { return CurrentPage() && !CurrentPage()->IsOrganizeMode(); }));
    Command("ID_TOOL_SHOW_EMPTY");
    View::CPartitionCtrl* page = CurrentPage();
    ASSERT_TRUE(page->IsOrganizeMode());
    View::CFileListCtrl* list = page->GetList(0)->GetList();
    ASSERT_TRUE(PumpUntil([&] { return list->GetRowCount() > 2; }));
    const int p = page->GetPartitionIndex();
    const int partitions = m_frame->GetManager()->GetPartitionCount();
    // A file no other file uses, so that moving it asks nothing, and two
    // free places after it, all in sight.
    long file = -1, free1 = -1, free2 = -1;
    for (long row = 0; row < std::min<long>(list->GetRowCount(), list->GetCountPerPage()); ++row) {
        const View::CItem* item = list->GetRow(row);
        if (file < 0 && !item->IsEmpty() && !StoreUsed(m_root, partitions, p, item->GetBank(), item->GetLocation()))
            file = row;
        else if (file >= 0 && item->IsEmpty())
            (free1 < 0 ? free1 : free2) = free2 < 0 && free1 >= 0 ? (free2 = row) : (free1 < 0 ? row : free1);
        if (free2 >= 0)
            break;
    }
    ASSERT_GE(file, 0);
    ASSERT_GT(free1, file);
    ASSERT_GT(free2, free1);
    auto place = [list, p](long row) {
        return SFileId(p, list->GetRow(row)->GetBank(), list->GetRow(row)->GetLocation());
    };
    const wxString name = StoreNameAt(m_root, p, place(file).bank, place(file).location);
    ASSERT_FALSE(name.empty());
    auto storeAt = [&](long row) { return StoreNameAt(m_root, p, place(row).bank, place(row).location); };

    struct SCase
    {
        const char* label;
        int key; // held during the drag, 0 none
        long from, to;
        bool moves;
    };
    const SCase cases[] = {
        {"plain", 0, file, free1, true},
        {"Shift", WXK_SHIFT, free1, free2, true},
        {"Ctrl", WXK_CONTROL, free2, free1, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        m_frame->SetStatusText(wxString());
        DragRow(page, list, c.from, c.to, c.key);
        if (c.moves) {
            EXPECT_TRUE(PumpUntil([&] { return storeAt(c.to) == name && storeAt(c.from).empty(); }))
                << "at the target: " << storeAt(c.to) << ", at the source: " << storeAt(c.from);
        } else {
            EXPECT_TRUE(PumpUntil([&] {
                return Field(m_frame, 0) == "Duplicate is not supported on this file system.";
            })) << Field(m_frame, 0);
            // GTK's drag cannot show the refusal while Ctrl is held: the
            // drop tells it in one box.
            EXPECT_TRUE(PumpUntil([&] {
                return std::count(m_dialogs.messages.begin(), m_dialogs.messages.end(),
                                  "Duplicate is not supported on this file system.") == 1;
            })) << m_dialogs.messages.size()
                << " boxes";
            EXPECT_EQ(std::count(m_dialogs.titles.begin(), m_dialogs.titles.end(), "Duplicate Failed"), 1);
        }
        ASSERT_TRUE(PumpUntil([&] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; }));
        EXPECT_EQ(storeAt(c.to), c.moves ? name : wxString());
        EXPECT_EQ(storeAt(c.from), c.moves ? wxString() : name);
        ASSERT_TRUE(PumpUntil([&] { return !list->GetRow(c.moves ? c.to : c.from)->IsEmpty(); }));
    }

    // A plain drag of a sample that programs use by place: the question
    // comes, Yes takes their links along, and they find it at its new place.
    long used = -1;
    for (long row = 0; row < std::min<long>(list->GetRowCount(), list->GetCountPerPage()); ++row) {
        const View::CItem* item = list->GetRow(row);
        if (!item->IsEmpty() && StoreUsed(m_root, partitions, p, item->GetBank(), item->GetLocation(), true)) {
            used = row;
            break;
        }
    }
    ASSERT_GE(used, 0) << "no sample in sight that a program uses by place";
    const long to = file; // free again since the first drag
    const wxString usedName = storeAt(used);
    TestSupport::CScriptedQuestion question({Kolm::FileManager::SQuestion::ButtonYes});
    page->SetQuestion(&question);
    DragRow(page, list, used, to, 0);
    EXPECT_TRUE(PumpUntil([&] { return storeAt(to) == usedName && storeAt(used).empty(); }))
        << "at the target: " << storeAt(to) << ", at the source: " << storeAt(used);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; }));
    page->SetQuestion(&m_frame->GetQuestion());
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_EQ(question.asked[0].caption, "Move");
    EXPECT_TRUE(StoreUsed(m_root, partitions, p, place(to).bank, place(to).location, true))
        << "no program finds " << usedName << " at its new place";
    EXPECT_FALSE(StoreUsed(m_root, partitions, p, place(used).bank, place(used).location, true))
        << "a program still points at the empty place";

    // Edit > Duplicate (Ctrl+P) is off with a sample selected, as the
    // instrument refuses copies there, and on with a program selected.
    wxMenuBar* menus = m_frame->GetMenuBar();
    const int duplicate = XRCID("ID_MENUITEM_DUPLICATE"), rename = XRCID("ID_MENUITEM_RENAME");
    page->SelectFiles({place(to)});
    ASSERT_TRUE(PumpUntil([&] { return menus->IsEnabled(rename); })) << "no sample selected";
    EXPECT_FALSE(menus->IsEnabled(duplicate));
    for (size_t i = 0; i < pages->GetPageCount(); ++i)
        if (pages->GetPageText(i) == "Program")
            pages->SetSelection(i);
    ASSERT_TRUE(PumpUntil([&] { return CurrentPage() && CurrentPage() != page; }));
    ASSERT_EQ(Select(1).size(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return menus->IsEnabled(rename) && menus->IsEnabled(duplicate); }));
}

namespace {

// The window of the program that holds a GTK widget: the toolkit's windows
// keep their GTK widgets inside them (a choice focuses its inner button).
wxWindow* Owner(wxWindow* top, GtkWidget* widget)
{
    for (; widget; widget = gtk_widget_get_parent(widget)) {
        std::function<wxWindow*(wxWindow*)> find = [&](wxWindow* window) -> wxWindow* {
            if (window->GetHandle() == widget)
                return window;
            for (wxWindow* child : window->GetChildren())
                if (wxWindow* found = find(child))
                    return found;
            return nullptr;
        };
        if (wxWindow* found = find(top))
            return found;
    }
    return nullptr;
}

} // namespace

TEST_F(Window, TabGoesRoundTheControlsAndStopsOnlyWhereTheFocusShows)
{
    Select(1);
    View::CPartitionCtrl* page = CurrentPage();
    Focus(ActiveList());
    // The list draws the focus on its current row, in its row window.
    wxWindow* list = page->GetList(page->GetActiveList())->GetList()->GetRowWindow();
    std::vector<wxWindow*> stops;
    for (int i = 0; i < 20 && (stops.empty() || stops.back() != list); ++i) {
        AppTest::Type(m_frame, WXK_TAB);
        GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(m_frame->GetHandle()));
        wxWindow* owner = Owner(m_frame, focused);
        ASSERT_NE(owner, nullptr) << "after " << i + 1 << " Tabs";
        // A panel draws no focus of its own: on one, the user sees none.
        EXPECT_EQ(dynamic_cast<wxPanel*>(owner), nullptr)
            << "after " << i + 1 << " Tabs: " << wxString(owner->GetClassInfo()->GetClassName());
        stops.push_back(owner);
    }
    wxString names;
    for (wxWindow* stop : stops)
        names << wxString(stop->GetClassInfo()->GetClassName()) << " " << stop->GetName() << "; ";
    ASSERT_EQ(stops.back(), list) << "Tab comes round to the list: " << names;
    auto has = [&](wxWindow* window) { return std::find(stops.begin(), stops.end(), window) != stops.end(); };
    EXPECT_TRUE(has(page->GetList(0)->GetBankChoice()));
    EXPECT_TRUE(has(page->GetList(0)->GetSearchField()));
    EXPECT_TRUE(has(m_frame->GetNotebook()));
}

namespace {

std::string Text(const wxRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
        std::to_string(r.height);
}

} // namespace

TEST_F(Window, NoticeReadsWholeAtTheDefaultAndTheMinimumSize)
{
    // A page whose usage text is long leaves the notice least room.
    CNotebook* pages = m_frame->GetNotebook();
    for (size_t i = 0; i < pages->GetPageCount(); ++i)
        if (pages->GetPageText(i) == "Samp Lib")
            pages->SetSelection(i);
    ASSERT_TRUE(PumpUntil([&] { return CurrentPage() && CurrentPage()->GetPartitionName() == "Samp Lib"; }));
    View::CPartitionCtrl* page = CurrentPage();
    // The longest notice a page shows: an empty pedal partition's.
    View::SPartitionNotice notice;
    notice.kind = 2;
    notice.text = Kolm::Product::CCheckFileCntNonZero("file").GetMessage();
    page->SetNotice(notice);
    wxStaticText* text = page->GetNoticeText();
    // The default size, then the smallest the window takes.
    for (const wxSize size : {Kolm::ScaleToDPI(wxSize(1230, 700)), m_frame->GetMinSize()}) {
        m_frame->SetSize(size);
        // Whole: as large as it asks to be, and inside the pages' visible
        // area (GTK lays the window out after the size changes).
        const bool whole = PumpUntil([&] {
            text->InvalidateBestSize();
            return text->GetBestSize().x <= text->GetSize().x && text->GetBestSize().y <= text->GetSize().y &&
                pages->GetScreenRect().Contains(text->GetScreenRect());
        });
        EXPECT_TRUE(whole) << "at " << size.x << "x" << size.y << ": " << text->GetBestSize().x << "x"
                           << text->GetBestSize().y << " wanted, " << Text(text->GetScreenRect()) << " given, pages "
                           << Text(pages->GetScreenRect());
        wxString shown = text->GetLabel();
        shown.Replace("\n", " ");
        wxString full = notice.text;
        full.Replace("\n", " ");
        EXPECT_EQ(shown, full);
    }
}
