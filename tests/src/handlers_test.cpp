/*
 * Drives the real main window against a simulated instrument process and checks what its commands
 * do: which dialogs appear, what reaches the link, what the instrument stores, and which menu
 * items stay enabled. The fixture starts a new window and simulator for a test, puts fakes behind
 * the window's feature interfaces and scripts behind its questions and dialogs, then waits until
 * the link is idle. A test sends a menu, tool, page or key event, and the result is read from the
 * global call log, the status bar, the page's record or the simulator's store folder. Work on the
 * link runs asynchronously, so tests pump events until an effect shows before they check that the
 * link is idle again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "framework/application/layout.h"
#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemodel/callback.h"
#include "framework/filemanager/view/dlgrename.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/filelistevents.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/pageevents.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/widget/dpiscale.h"
#include "framework/filemanager/feature/featureentries.h"
#include "framework/protocolmanager/manager.h"
#include "guienv.h"
#include "src/app.h"
#include "src/dialog/dialogupload.h"
#include "src/frmmain.h"
#include "src/menucontroller.h"
#include "src/notebook.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "src/tellmemore.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "support/product.h"

using AppTest::App;
using AppTest::Field;
using AppTest::PumpUntil;
using Kolm::FileManager::SFileId;
namespace PM = Kolm::ProtocolManager;
namespace View = Kolm::FileManager::View;

namespace {

// The delay of the Info panel's refresh after a selection changes.
constexpr int kInspectorDelayMs = 50;

// Gives "partition/bank/location", for example "2/0/14". Negative values are printed as they are,
// so a target without a bank or location stays recognisable in an expected text.
std::string IdText(const SFileId& id)
{
    return std::to_string(id.partition) + "/" + std::to_string(id.bank) + "/" + std::to_string(id.location);
}

// Joins the ids with commas in the order given, for example "2/0/14,2/0/15", and gives an empty
// string for no ids. The order counts when a test compares the result with a logged call.
std::string IdsText(const std::vector<SFileId>& ids)
{
    std::string text;
    for (const SFileId& id : ids)
        text += (text.empty() ? "" : ",") + IdText(id);
    return text;
}

// What the fake features were asked to do, in order.
std::vector<std::string> g_calls;
// The files the fake bank feature hands back for the window's bank download.
std::vector<wxString> g_bankFiles;

// Stands in for every feature the window reaches through the instrument
// link; it only notes what it was given.
class CFakeFeature : public Kolm::FileManager::Feature::CFeatureBase,
                     public Kolm::FileManager::Feature::IBackupFeature,
                     public Kolm::FileManager::Feature::IBundleFeature,
                     public Kolm::FileManager::Feature::IReplaceFeature,
                     public Kolm::FileManager::Feature::IExportFeature,
                     public Kolm::FileManager::Feature::IProgramConvertFeature,
                     public Kolm::FileManager::Feature::IBankFeature
{
public:
    using CFeatureBase::CFeatureBase;

    // Notes the archive's file name without its folder, because the folder differs from test to
    // test; the expected text is then simply "backup:saved.bak:0". Nothing is written to disk.
    int Backup(const wxString& archive, int update) override
    {
        g_calls.push_back("backup:" + wxFileName(archive).GetFullName().ToStdString() + ":" + std::to_string(update));
        return 0;
    }
    int Restore(const wxString& archive) override
    {
        g_calls.push_back("restore:" + wxFileName(archive).GetFullName().ToStdString());
        return 0;
    }
    wxString GetDefaultArchiveName() const override { return wxString(); }
    int Download(const Kolm::FileManager::CLocalFilePtr& bundle, const SFileId& target) override
    {
        g_calls.push_back("bundle-download:" + bundle->GetFullName().ToStdString() + ":" + IdText(target));
        return 0;
    }
    // The note holds the ids, then the bank, then the bundle's name, as in
    // "bundle-upload:2/0/1,2/0/2:-1:chosen.ext". A bank of -1 is what the tests expect for an
    // upload made from a selection; an upload of a bank carries that bank's number.
    int Upload(const Kolm::FileManager::FileIdList& ids, const Kolm::FileManager::CLocalFilePtr& bundle,
               int bank) override
    {
        g_calls.push_back("bundle-upload:" + IdsText(ids) + ":" + std::to_string(bank) + ":" +
                          bundle->GetFullName().ToStdString());
        return 0;
    }
    void Relink(const SFileId& file) override { g_calls.push_back("relink:" + IdText(file)); }
    // Notes how many files were passed, not which ones: three selected files and dependency 2 give
    // "relink-to:3:2".
    void RelinkDependency(const Kolm::FileManager::FileIdList& ids, unsigned dependency) override
    {
        g_calls.push_back("relink-to:" + std::to_string(ids.size()) + ":" + std::to_string(dependency));
    }
    void Substitute(const SFileId& file) override { g_calls.push_back("substitute:" + IdText(file)); }
    void SubstituteWithFile(const SFileId& file, const Kolm::FileManager::CLocalFilePtr& local) override
    {
        g_calls.push_back("substitute-with:" + IdText(file) + ":" + local->GetFullName().ToStdString());
    }
    void Export() override { g_calls.push_back("export"); }
    // Appends one number for each partition, so a single partition 4 gives "convert:4" and an
    // empty list gives just "convert".
    int Convert(const std::vector<int>& partitions) override
    {
        std::string text = "convert";
        for (int p : partitions)
            text += ":" + std::to_string(p);
        g_calls.push_back(text);
        return 0;
    }
    // The note is made first and describes the collection handed in: its count, whether it came
    // from a folder, and the target. An empty folder collection for partition 2 and any bank gives
    // "bank:0:folder:2:-1". After that the fake's own collection is filled from g_bankFiles,
    // standing in for the user's choice of files.
    int DownloadBank(const Kolm::FileManager::CLocalFileCollection& files,
                     const Kolm::FileManager::SLocation& target) override
    {
        g_calls.push_back("bank:" + std::to_string(files.GetCount()) + ":" + (files.IsFromFolder() ? "folder" : "-") +
                          ":" + std::to_string(target.partition) + ":" + std::to_string(target.bank));
        // Without this, a second download through the same object would hand back the files of the
        // first one as well.
        m_collection.Clear();
        for (const wxString& path : g_bankFiles)
            m_collection.AddFile(path);
        // 0 means there is nothing to download, and the tests then expect no message from the
        // window. With 1 the window goes on with the files from GetCollection.
        return g_bankFiles.empty() ? 0 : 1;
    }
    int GetDestinationBank() override { return -1; }
    Kolm::FileManager::CLocalFileCollection& GetCollection() override { return m_collection; }

private:
    Kolm::FileManager::CLocalFileCollection m_collection;
};

// Registers one maker for each feature bit, and each call of a maker builds its own CFakeFeature.
// A backup and a relink may therefore land in different objects, which is why the calls are logged
// in the global g_calls and not in a member.
PM::FeatureMakerTable FakeFeatures()
{
    PM::FeatureMakerTable table;
    for (int bit : {PM::FeatureBackup, PM::FeatureBundle, PM::FeatureReplace, PM::FeatureExport,
                    PM::FeatureProgramConvert, PM::FeatureBank})
        table.push_back({bit, [](const PM::SFeatureArgs& args) {
                             // The cast makes the lambda return the base pointer and not a
                             // CFakeFeature pointer, so the conversion from the derived class,
                             // which has several bases, is done here where its full type is known.
                             return static_cast<Kolm::FileManager::Feature::CFeatureBase*>(
                                 new CFakeFeature(args.command, args.owner));
                         }});
    return table;
}

// Lists files with their full paths, including those in subfolders: wxDIR_DIRS is what makes wxDir
// go down into them. A folder that does not exist gives an empty list, so tests can poll for a
// folder the program has yet to create.
wxArrayString FilesBelow(const wxString& folder)
{
    wxArrayString files;
    if (wxDirExists(folder))
        wxDir::GetAllFiles(folder, &files, wxEmptyString, wxDIR_FILES | wxDIR_DIRS);
    return files;
}

// The scripted answers, with something that happens while the folder
// chooser is open, as it may while a user looks for a folder.
class CQuestion : public TestSupport::CScriptedQuestion
{
public:
    // The hook runs before the scripted answer is given, so the caller gets a normal choice from
    // the chooser although the world has changed in the meantime. An unset hook leaves the plain
    // scripted behaviour.
    bool ChooseFolder(const wxString& message, const wxString& folder, wxString& chosen) override
    {
        if (whileChoosingFolder)
            whileChoosingFolder();
        return CScriptedQuestion::ChooseFolder(message, folder, chosen);
    }

    std::function<void()> whileChoosingFolder;
};

// The window with its link's features replaced by fakes and its questions
// answered by scripts, connected to the simulated instrument.
class Handlers : public ::testing::Test
{
protected:
    // The order matters. The question script and the fake makers go in after the window is created
    // and before it is started, so they are in place from its first use of the link. The simulator
    // is plugged in last, and the test body begins once the window is connected, idle and shows a
    // page. A failed ASSERT here makes the test framework skip the body, while TearDown still
    // runs.
    void SetUp() override
    {
        // Counts the fixtures of this process, so that each test gets a folder and an instrument
        // store of its own and sees no files left by the one before.
        static int n = 0;
        m_root = AppTest::Root() + "/handlers-" + std::to_string(++n);
        wxMkdir(m_root);
        g_calls.clear();
        g_bankFiles.clear();
        App().CreateMainFrame(SCmdLineOptions());
        m_frame = App().GetMainFrame();
        m_frame->SetQuestion(&m_question);
        m_frame->SetFeatureMakers(FakeFeatures());
        App().StartMainFrame();
        std::vector<std::string> args = AppTest::SimArgs(m_root + "/store");
        // The extra options follow the common ones, so a derived fixture can choose another model
        // or file count without repeating the whole argument list.
        args.insert(args.end(), m_simOptions.begin(), m_simOptions.end());
        ASSERT_TRUE(m_sim.Start(args));
        ASSERT_TRUE(WaitReady()) << Field(m_frame, 0) << " | " << Field(m_frame, 3);
    }
    // The script goes first: it usually captures local variables of the test body, which no longer
    // exist here, and a dialog shown during closing would still call it. The window is closed
    // while the simulator is running, so the link can end in the normal way, and the last flush
    // deals with what both left queued.
    void TearDown() override
    {
        m_dialogs.script = nullptr;
        AppTest::CloseMainWindow();
        m_sim.Stop();
        AppTest::Flush();
    }
    // Being connected is not enough, because the helpers below dereference the shown page. The
    // wait therefore also requires that there is one.
    bool WaitReady()
    {
        return PumpUntil([this] { return AppTest::ConnectedAndIdle(m_frame) && CurrentPage(); });
    }
    // Looks at the link's present state only, so it succeeds at once when a command has not
    // started its work yet. After a command that changes something, wait for the effect first and
    // for idle second.
    bool WaitIdle()
    {
        return PumpUntil([this] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; });
    }

    View::CPartitionCtrl* CurrentPage() const { return AppTest::CurrentPage(m_frame); }
    // The link's live record of the shown partition, with the files the window knows of. It is
    // looked up anew at each call, because page and record can change while events run. There must
    // be a shown page.
    Kolm::FileManager::CPartition* Record() const
    {
        return m_frame->GetManager()->GetPartition(CurrentPage()->GetPartitionIndex());
    }
    // The product's fixed description of the same partition, such as its noun, bundle names and
    // bank order. It needs a connected, known product as well as a shown page, since neither
    // pointer is checked.
    Kolm::Product::SPartition* Descriptor() const
    {
        return Kolm::Product::GetCurrentProduct()->GetPartitionByIndex(
            static_cast<unsigned>(CurrentPage()->GetPartitionIndex()));
    }
    // Selects up to count files of the shown page, all banks shown.
    std::vector<SFileId> Select(size_t count)
    {
        // The ids are the first ones in the order of the record's file map. The return value is
        // what the page then reports as selected, not what was asked for, so a partition with too
        // few files, or a page that refuses some, shows up as a smaller size. Callers check that
        // size before they index the result.
        View::CPartitionCtrl* page = CurrentPage();
        page->SelectBank(-2);
        std::vector<SFileId> ids;
        for (const auto& entry : Record()->GetFileMap()) {
            if (ids.size() == count)
                break;
            ids.push_back(entry.first);
        }
        page->SelectFiles(ids);
        std::vector<SFileId> selected;
        page->GetSelection(selected);
        return selected;
    }

    // The command of a menu item or tool, as the toolkit sends it.
    void Command(const char* name, int checked = -1)
    {
        // The event is processed synchronously, so the handler has finished on return, including
        // any modal dialog it showed. It goes straight to the window and passes by the menu item's
        // enabled state, which lets tests check the handlers' own guards. Pass checked as 0 or 1
        // for items that carry a state; the default of -1 sets none.
        wxCommandEvent event(wxEVT_MENU, XRCID(name));
        event.SetEventObject(m_frame);
        if (checked >= 0)
            event.SetInt(checked);
        m_frame->GetEventHandler()->ProcessEvent(event);
    }
    // A page event, sent by the shown page as the pages send them.
    void PageEvent(wxEventType type, int value = 0, const wxString& text = wxString(), wxWindow* from = nullptr)
    {
        // The event starts at the page and, being a command event, travels up through its parents
        // to the main window. The event object names the sender, which is how a notice from a page
        // in the background can be told from one of the shown page; pass from to send such a
        // notice.
        wxWindow* page = from ? from : CurrentPage();
        wxCommandEvent event(type, 0);
        event.SetEventObject(page);
        event.SetInt(value);
        event.SetString(text);
        page->GetEventHandler()->ProcessEvent(event);
    }
    wxMenuItem* Item(const char* name) const { return m_frame->GetMenuBar()->FindItem(XRCID(name)); }

    // Shows the page of that partition name.
    View::CPartitionCtrl* ShowPage(const wxString& name)
    {
        // Compares the tab's text exactly and returns nullptr when no tab has it. The flush lets
        // the handlers of the page change run, so the returned page is the current one for Record,
        // Descriptor and Select too.
        CNotebook* pages = m_frame->GetNotebook();
        for (size_t i = 0; i < pages->GetPageCount(); ++i) {
            if (pages->GetPageText(i) == name) {
                pages->SetSelection(i);
                AppTest::Flush();
                return CurrentPage();
            }
        }
        return nullptr;
    }
    // The file list of the page's active panel, where keys for files go.
    wxWindow* ActiveList() const
    {
        // The first GetList picks the active one of the page's panels, the second the list window
        // inside that panel, which is the one that takes the keys.
        View::CPartitionCtrl* page = CurrentPage();
        return page->GetList(page->GetActiveList())->GetList();
    }
    // A key as a user types it, with the focus in that window.
    void Press(int key, int modifiers, wxWindow* focus) { AppTest::Press(focus, key, modifiers); }

    // What the simulated instrument keeps (its store folder): whether a file
    // is there, how many files a partition holds, one value of a partition.
    // The partition's table lists its files, one "file=bank,location,..."
    // line each, and is replaced whole at every change.
    wxString StoreFolder(int partition) const { return m_root + wxString::Format("/store/p%02d", partition); }
    // Reads the file again at each call, so a polling condition built on it sees changes made by
    // the simulator's process.
    wxString StoreTable(int partition) const
    {
        wxString text;
        wxFFile(StoreFolder(partition) + "/partition.txt").ReadAll(&text);
        return text;
    }
    // The line break before and the comma after make the match exact: bank 1, location 1 looks for
    // "file=1,1," at the start of a line and so does not match "file=1,12," or "file=11,1,".
    bool StoreHasFile(const SFileId& id) const
    {
        return StoreTable(id.partition).Contains(wxString::Format("\nfile=%d,%d,", id.bank, id.location));
    }
    // A value that is missing or not a number gives size_t(-1) and not 0, so a table that cannot
    // be read is never taken for an emptied partition by a test that waits for 0.
    size_t StoreFileCount(int partition) const
    {
        unsigned long count = 0;
        return StoreValue(partition, "files").ToULong(&count) ? size_t(count) : size_t(-1);
    }
    // Returns the rest of the first line that begins with "key=". The equals sign is part of the
    // match and keeps "files" apart from the "file=" lines. "(none)" stands for a missing key and
    // differs from a key with an empty value.
    wxString StoreValue(int partition, const wxString& key) const
    {
        wxString value;
        for (const wxString& line : wxSplit(StoreTable(partition), '\n')) {
            if (line.StartsWith(key + "=", &value))
                return value;
        }
        return "(none)";
    }

    std::vector<std::string> m_simOptions; // set before SetUp
    std::string m_root;
    // The window keeps using this object through the pointer given in SetUp, so it has to outlive
    // the window. TearDown closes the window before the members are destroyed.
    CQuestion m_question;
    // Registers itself with the toolkit as long as the fixture lives, so dialogs shown while the
    // window starts or closes are answered too and cannot block the run.
    AppTest::CDialogRecorder m_dialogs;
    CFrmMain* m_frame = nullptr;
    TestSupport::CSimProcess m_sim;
};

} // namespace

TEST(SelectionText, CountNounAndSize)
{
    struct SCase
    {
        size_t count;
        bool withSize;
        uint32_t size;
        const char* expected;
    };
    // Zero files give no text at all, and a single file never shows a size, even when one is asked
    // for. For more files the size is in units of 1048576 bytes with one decimal: 524288 / 1048576
    // is 0.5. A size of 0 is still shown, as "0.0 MB".
    const SCase cases[] = {
        {0, true, 524288, ""},
        {1, true, 0xFFFFFFFFu, "1 program selected"},
        {3, true, 524288, "3 programs selected (0.5 MB)"},
        {3, false, 524288, "3 programs selected"},
        {2, true, 0, "2 programs selected (0.0 MB)"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CFrmMain::SelectionText(c.count, "program", c.withSize, c.size), c.expected) << c.expected;
}

// Sends each command through its menu item, its tool and, where there is one, its page event, and
// expects the same single call from all of them. The file answers are needed only by backup and
// restore, which ask for an archive.
TEST_F(Handlers, LinkCommandsArriveFromMenusToolsAndPages)
{
    const std::vector<SFileId> selected = Select(3);
    ASSERT_EQ(selected.size(), 3u);
    // Replacing and relinking act on the first selected file only, although three are selected.
    // Relinking to a dependency takes the whole selection, hence the 3 in "relink-to:3:2", where 2
    // is the event's value.
    const std::string first = IdText(selected[0]);
    const wxString backup = m_root + "/saved.bak";
    // All banks shown: the bank download takes any bank.
    const std::string bankDownload = "bank:0:folder:" + std::to_string(CurrentPage()->GetPartitionIndex()) + ":-1";

    struct SCase
    {
        std::function<void()> send;
        std::vector<wxString> file; // the answer to a file choice, if one comes
        std::string expected;
    };
    const SCase cases[] = {
        {[&] { Command("ID_MENUITEM_BACKUP"); }, {backup}, "backup:saved.bak:0"},
        {[&] { Command("ID_TOOL_BACKUP"); }, {backup}, "backup:saved.bak:0"},
        {[&] { Command("ID_MENUITEM_RESTORE"); }, {backup}, "restore:saved.bak"},
        {[&] { Command("ID_TOOL_RESTORE"); }, {backup}, "restore:saved.bak"},
        {[&] { Command("ID_MENUITEM_EXPORT"); }, {}, "export"},
        {[&] { Command("ID_MENUITEM_REPLACE"); }, {}, "substitute:" + first},
        {[&] { Command("ID_TOOL_REPLACE"); }, {}, "substitute:" + first},
        {[&] { PageEvent(View::EVT_PARTITION_SUBSTITUTE); }, {}, "substitute:" + first},
        {[&] { PageEvent(View::EVT_PARTITION_SUBSTITUTE_FILE, 0, m_root + "/grand.wav"); },
         {},
         "substitute-with:" + first + ":grand.wav"},
        {[&] { Command("ID_MENUITEM_RELINK"); }, {}, "relink:" + first},
        {[&] { Command("ID_TOOL_RELINK"); }, {}, "relink:" + first},
        {[&] { PageEvent(View::EVT_PARTITION_RELINK); }, {}, "relink:" + first},
        {[&] { PageEvent(View::EVT_PARTITION_RELINK_TO, 2); }, {}, "relink-to:3:2"},
        {[&] { Command("ID_MENUITEM_BANK_DOWNLOAD"); }, {}, bankDownload},
        {[&] { Command("ID_TOOL_BANK_DOWNLOAD"); }, {}, bankDownload},
    };
    for (const SCase& c : cases) {
        g_calls.clear();
        if (!c.file.empty())
            m_question.files.push_back(c.file);
        c.send();
        // Exactly one call is required, so a command handled twice fails as well as one that is
        // not handled. The ASSERT also protects the index on the next line.
        ASSERT_EQ(g_calls.size(), 1u) << c.expected;
        EXPECT_EQ(g_calls[0], c.expected);
        // Drops an answer that was not used, so that a later case cannot pick it up.
        m_question.files.clear();
    }
}

TEST_F(Handlers, CommandsThatNeedASelectionDoNothingWithoutOne)
{
    CurrentPage()->SelectFiles({});
    std::vector<SFileId> none;
    CurrentPage()->GetSelection(none);
    // The rest of the test means nothing if a file is still selected, so this is checked on the
    // page itself and not assumed from the call above.
    ASSERT_TRUE(none.empty());
    Command("ID_MENUITEM_REPLACE");
    Command("ID_MENUITEM_RELINK");
    PageEvent(View::EVT_PARTITION_RELINK_TO, 1);
    PageEvent(View::EVT_PARTITION_SUBSTITUTE_FILE, 0, m_root + "/x.wav");
    // The text after << is evaluated only when the check fails, and then there is at least one
    // call to show; with an empty log the index is never reached.
    EXPECT_TRUE(g_calls.empty()) << g_calls[0];
}

TEST_F(Handlers, SelectionTextFollowsTheShownPageOnlyAndInfoRefreshesOncePerBurst)
{
    int refreshes = 0;
    // Counts the timer events of the Info panel. A handler bound here runs before the window's
    // own, and Skip passes the event on, so the panel is still refreshed; without it the test
    // would switch off what it observes.
    m_frame->Bind(
        wxEVT_TIMER,
        [&](wxTimerEvent& event) {
            ++refreshes;
            event.Skip();
        },
        CFrmMain::kInspectorTimerId);
    // A refresh still due from the start has come before this.
    ASSERT_TRUE(AppTest::PumpPast(kInspectorDelayMs));
    // Reset only after the wait, so that a refresh started by the window's start-up is not counted
    // with the burst below.
    refreshes = 0;

    ASSERT_EQ(Select(1).size(), 1u);
    PageEvent(View::EVT_PARTITION_SELECTION_CHANGED);
    const wxString noun = CurrentPage()->GetPartitionViewInfo().noun;
    EXPECT_TRUE(Field(m_frame, 2).StartsWith("1 " + noun + " selected")) << Field(m_frame, 2);

    ASSERT_EQ(Select(3).size(), 3u);
    PageEvent(View::EVT_PARTITION_SELECTION_CHANGED);
    // The page's own notices of the same changes are queued: they belong to
    // this burst, so they run before the timer gets a chance to.
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(Field(m_frame, 2).StartsWith("3 " + noun + "s selected")) << Field(m_frame, 2);
    // Two waits are needed. The first proves that a refresh comes at all; the second runs for
    // another full delay, in which a separate refresh for the other change would have fired. A
    // single wait until the count is 1 would pass even if a second one followed.
    ASSERT_TRUE(PumpUntil([&] { return refreshes >= 1; }));
    // A second refresh would have been due before a timer as long.
    ASSERT_TRUE(AppTest::PumpPast(kInspectorDelayMs));
    EXPECT_EQ(refreshes, 1) << "two changes in one burst";

    // A page that is not shown changes nothing.
    CNotebook* pages = m_frame->GetNotebook();
    ASSERT_GT(pages->GetPageCount(), 1u);
    // Picks a page that is surely not the shown one: the second when the first is shown, otherwise
    // the first. The size check above makes both indexes valid.
    wxWindow* other = pages->GetPage(pages->GetSelection() == 0 ? 1 : 0);
    PageEvent(View::EVT_PARTITION_SELECTION_CHANGED, 0, wxString(), other);
    EXPECT_TRUE(Field(m_frame, 2).StartsWith("3 " + noun + "s selected")) << Field(m_frame, 2);
}

TEST_F(Handlers, EnablingFollowsConnectionAndPageState)
{
    ASSERT_TRUE(CurrentPage()->GetPartitionViewInfo().canTransfer);
    EXPECT_TRUE(Item("ID_MENUITEM_SOUND_UPLOAD")->IsEnabled());
    EXPECT_TRUE(Item("ID_MENUITEM_SOUND_DOWNLOAD")->IsEnabled());

    // A page reports a running download: upload waits, download and
    // Select All stay.
    PageEvent(View::EVT_PARTITION_STATUS);
    EXPECT_FALSE(Item("ID_MENUITEM_SOUND_UPLOAD")->IsEnabled());
    EXPECT_TRUE(Item("ID_MENUITEM_SOUND_DOWNLOAD")->IsEnabled());
    EXPECT_TRUE(Item("ID_MENUITEM_SELECT_ALL")->IsEnabled());

    // OnBusy and OnIdle are called directly, as the link would call them, so the state can be
    // checked without real work that might end before the checks. Going idle also clears the
    // running download reported above, so upload is enabled again.
    m_frame->OnBusy();
    EXPECT_FALSE(Item("ID_MENUITEM_BACKUP")->IsEnabled());
    m_frame->OnIdle(0);
    EXPECT_TRUE(Item("ID_MENUITEM_BACKUP")->IsEnabled());
    EXPECT_TRUE(Item("ID_MENUITEM_SOUND_UPLOAD")->IsEnabled());

    m_sim.Command("unplug");
    // The status bar's field 3 shows the connection. Losing it is noticed asynchronously, so the
    // menus are checked only after that text has changed.
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }));
    for (const char* name : {"ID_MENUITEM_SOUND_UPLOAD", "ID_MENUITEM_SOUND_DOWNLOAD", "ID_MENUITEM_BACKUP",
                             "ID_MENUITEM_PREFERENCES", "ID_MENUITEM_SELECT_ALL"})
        EXPECT_FALSE(Item(name)->IsEnabled()) << name;
    // Commands sent anyway reach nothing.
    Command("ID_MENUITEM_SOUND_UPLOAD");
    Command("ID_MENUITEM_SOUND_DOWNLOAD");
    Command("ID_MENUITEM_BUNDLE_UPLOAD");
    EXPECT_TRUE(m_dialogs.titles.empty());
    EXPECT_TRUE(g_calls.empty());
}

// The order of the cases matters. The first one answers No for files[0], and the second needs that
// file to be still there. The third deletes files[1] by key, and files[2] is never selected alone,
// so it shows at the end that nothing else was removed.
TEST_F(Handlers, DeleteFromMenuToolAndKeyAsksAndRemovesTheFileFromTheInstrument)
{
    const std::vector<SFileId> files = Select(3);
    ASSERT_EQ(files.size(), 3u);
    for (const SFileId& id : files)
        ASSERT_TRUE(StoreHasFile(id)) << IdText(id);
    const wxString noun = CurrentPage()->GetPartitionViewInfo().noun;
    // The last case sends a real key stroke, which needs the window in front to receive it.
    m_frame->Raise();

    struct SCase
    {
        const char* how;
        std::function<void()> send;
        int answer;
        SFileId file;
    };
    const SCase cases[] = {
        {"menu, No", [&] { Command("ID_MENUITEM_DELETE"); }, wxID_NO, files[0]},
        {"tool, Yes", [&] { Command("ID_TOOL_DELETE"); }, wxID_YES, files[0]},
        {"Del key, Yes", [&] { Press(WXK_DELETE, wxMOD_NONE, ActiveList()); }, wxID_YES, files[1]},
    };
    for (const SCase& c : cases) {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        ASSERT_EQ(Record()->GetFile(c.file, &file), 0) << c.how;
        // The name is copied before the command is sent, because after Yes the file's record goes
        // away and the pointer must not be used for the expected message.
        const wxString name = file->GetName();
        CurrentPage()->SelectFiles({c.file});
        m_dialogs.titles.clear();
        m_dialogs.messages.clear();
        m_dialogs.boxAnswer = c.answer;
        c.send();
        ASSERT_EQ(m_dialogs.titles.size(), 1u) << c.how << ": one question from the page";
        EXPECT_EQ(m_dialogs.titles[0], "Delete") << c.how;
        EXPECT_EQ(m_dialogs.messages[0], "Are you sure you want to delete the " + noun + " \"" + name + "\"?") << c.how;
        if (c.answer == wxID_NO) {
            EXPECT_EQ(Field(m_frame, 0), "Delete cancelled.") << c.how;
            // Nothing was queued: a delete would have started by now.
            AppTest::Flush();
            EXPECT_EQ(m_frame->GetManager()->GetState(), PM::CManager::StateIdle) << c.how;
            EXPECT_TRUE(StoreHasFile(c.file)) << c.how;
            continue;
        }
        // The deletion is followed through three places in turn: the simulator's store, the link
        // becoming idle, and the page's record, where GetFile returns something other than 0 for a
        // file it does not have.
        EXPECT_TRUE(PumpUntil([&] { return !StoreHasFile(c.file); })) << c.how;
        ASSERT_TRUE(WaitIdle()) << c.how;
        EXPECT_NE(Record()->GetFile(c.file, &file), 0) << c.how << ": the page's record follows";
    }
    EXPECT_TRUE(StoreHasFile(files[2])) << "only the selected files go";
}

TEST_F(Handlers, FormatAsksAndOnlyYesEmptiesThePartition)
{
    const int partition = CurrentPage()->GetPartitionIndex();
    const size_t files = StoreFileCount(partition);
    ASSERT_GT(files, 0u);

    m_dialogs.boxAnswer = wxID_NO;
    Command("ID_MENUITEM_FORMAT");
    ASSERT_EQ(m_dialogs.titles.size(), 1u);
    EXPECT_EQ(m_dialogs.titles[0], "Format");
    EXPECT_EQ(m_dialogs.messages[0],
              "Are you sure you want to format the " + Record()->GetName() + " partition? All files will be lost.");
    EXPECT_EQ(Field(m_frame, 0), "Format cancelled.");
    AppTest::Flush();
    EXPECT_EQ(StoreFileCount(partition), files);
    EXPECT_EQ(m_frame->GetManager()->GetState(), PM::CManager::StateIdle);

    m_dialogs.boxAnswer = wxID_YES;
    Command("ID_MENUITEM_FORMAT");
    // The recorder is not cleared between the two commands, so the count goes from 1 to 2: one
    // question for each attempt.
    EXPECT_EQ(m_dialogs.titles.size(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return StoreFileCount(partition) == 0; }));
    ASSERT_TRUE(WaitIdle());
    // The record is updated after the store, so it is polled separately. The null test covers a
    // moment without a record while the partition is read again.
    ASSERT_TRUE(PumpUntil([&] { return Record() && Record()->GetFileMap().empty(); }));
}

TEST_F(Handlers, CleanReclaimsTheDeletedSpaceOfTheShownPage)
{
    // Flash keeps the space of deleted pianos until a clean.
    View::CPartitionCtrl* page = ShowPage("Piano");
    ASSERT_NE(page, nullptr);
    const int partition = page->GetPartitionIndex();
    ASSERT_NE(StoreValue(partition, "deleted"), "0");
    ASSERT_TRUE(page->CanClean());
    // The next partition serves as a control: its deleted space is compared before and after, to
    // show that cleaning is limited to the shown page.
    const wxString otherDeleted = StoreValue(partition + 1, "deleted");

    Command("ID_MENUITEM_CLEAN");
    // The store's "deleted" value must reach 0 first. After that the link must be idle, and the
    // page then has nothing left to clean, which disables CanClean.
    ASSERT_TRUE(PumpUntil([&] { return StoreValue(partition, "deleted") == "0"; })) << StoreValue(partition, "deleted");
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(PumpUntil([&] { return !page->CanClean(); })) << "the page shows the space as free";
    EXPECT_EQ(StoreValue(partition + 1, "deleted"), otherDeleted) << "only the shown page's partition";
}

TEST_F(Handlers, DualViewKeepsBothSearchRowsInSightAtTheWindowsSizes)
{
    // The Info panel beside the pages leaves them the least width.
    if (!m_frame->IsInspectorShown())
        Command("ID_TOOL_INSPECTOR");
    // The 1 is the item's checked state, so this turns dual view on whatever it was before. A
    // partition may not allow it, which is why IsSplit is checked on the page before measuring.
    Command("ID_MENUITEM_SPLIT_PANE", 1);
    View::CPartitionCtrl* page = ShowPage("Program");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->IsSplit());
    for (const wxSize& size : {wxSize(1230, 700), wxSize(1230, 600)}) {
        const wxSize scaled = Kolm::ScaleToDPI(size);
        SCOPED_TRACE(::testing::Message() << scaled.x << "x" << scaled.y);
        m_frame->SetSize(scaled);
        ASSERT_TRUE(PumpUntil([&] { return m_frame->GetSize() == scaled; })) << m_frame->GetSize().x;
        // The controls sit at different depths in the window tree, so their own positions cannot
        // be compared. This goes through screen coordinates and gives each rectangle relative to
        // the page.
        const auto inPage = [&](wxWindow* window) {
            return wxRect(page->ScreenToClient(window->GetScreenPosition()), window->GetSize());
        };
        // The toolkit lays the page out for the new size in its own time.
        const auto laidOut = [&] {
            // Makes the same checks as the loop below but gives a plain yes or no, so it can be
            // polled: both panels lie inside the page, each at least as wide as it needs, and the
            // bank choice, search field and clear button fit inside their panel without being
            // narrower than their own minimum.
            const wxRect client(page->GetClientSize());
            for (int n : {0, 1}) {
                View::CLibrarianCtrl* list = page->GetList(n);
                const wxRect panel = inPage(list);
                if (!client.Contains(panel) || panel.width < list->GetEffectiveMinSize().x)
                    return false;
                // The type is written out because the controls have different pointer types, from
                // which no common list type can be deduced.
                for (wxWindow* window : std::initializer_list<wxWindow*>{list->GetBankChoice(), list->GetSearchField(),
                                                                         list->GetClearButton()}) {
                    const wxRect r = inPage(window);
                    if (!panel.Contains(r) || r.width < window->GetEffectiveMinSize().x)
                        return false;
                }
            }
            return true;
        };
        // The result is not checked here on purpose: after a time-out the checks below run on the
        // same layout and name the panel or control that does not fit, which a bare failure of
        // this wait would not.
        PumpUntil(laidOut);
        const wxRect client(page->GetClientSize());
        // Each panel gets at least the width its own rows need, and none of
        // the controls of its top row is squeezed or pushed out of it.
        for (int n : {0, 1}) {
            View::CLibrarianCtrl* list = page->GetList(n);
            const wxRect panel = inPage(list);
            EXPECT_TRUE(client.Contains(panel)) << "panel " << n << " ends at " << panel.GetRight();
            EXPECT_GE(panel.width, list->GetEffectiveMinSize().x) << "panel " << n;
            for (wxWindow* window : std::initializer_list<wxWindow*>{list->GetBankChoice(), list->GetSearchField(),
                                                                     list->GetClearButton()}) {
                const wxRect r = inPage(window);
                EXPECT_TRUE(panel.Contains(r)) << "panel " << n << " " << window->GetClassInfo()->GetClassName()
                                               << " ends at " << r.GetRight() << ", the panel at " << panel.GetRight();
                EXPECT_GE(r.width, window->GetEffectiveMinSize().x)
                    << "panel " << n << " " << window->GetClassInfo()->GetClassName();
            }
        }
    }
}

TEST_F(Handlers, SelectAllInvertSelectionAndFindActOnTheActiveList)
{
    const std::vector<SFileId> one = Select(1);
    ASSERT_EQ(one.size(), 1u);
    const size_t all = Record()->GetFileMap().size();
    // With more than two files, the inverted selection has at least two, so its text in the status
    // bar uses the plural noun that is expected below.
    ASSERT_GT(all, 2u);

    Command("ID_MENUITEM_SELECT_ALL");
    std::vector<SFileId> every;
    CurrentPage()->GetSelection(every);
    EXPECT_EQ(every.size(), all);
    CurrentPage()->SelectFiles(one);

    Command("ID_MENUITEM_INVERT_SELECTION");
    std::vector<SFileId> inverted;
    CurrentPage()->GetSelection(inverted);
    EXPECT_EQ(inverted.size(), all - 1);
    EXPECT_EQ(std::find(inverted.begin(), inverted.end(), one[0]), inverted.end());
    // The page reports the new selection by itself.
    const wxString noun = CurrentPage()->GetPartitionViewInfo().noun;
    EXPECT_TRUE(PumpUntil([&] {
        return Field(m_frame, 2).StartsWith(wxString::Format("%d %ss selected", int(all - 1), noun));
    })) << Field(m_frame, 2);
    // Inverting twice must bring back exactly the first selection, so an item lost or added on the
    // way shows up.
    Command("ID_MENUITEM_INVERT_SELECTION");
    std::vector<SFileId> back;
    CurrentPage()->GetSelection(back);
    EXPECT_EQ(back, one);

    // Find puts the focus into the active panel's search field, from the
    // menu and from Ctrl+F in the file list; a search text is selected for
    // typing over.
    View::CPartitionCtrl* page = CurrentPage();
    wxTextCtrl* search = page->GetList(page->GetActiveList())->GetSearchField();
    m_frame->Raise();
    ActiveList()->SetFocus();
    AppTest::Flush();
    // Makes sure the focus is elsewhere first; otherwise the check after the Find command would
    // pass without the command doing anything.
    ASSERT_NE(wxWindow::FindFocus(), search);
    Command("ID_MENUITEM_FIND");
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == search; }));

    // ChangeValue sets the text without sending a text event, so the list is not filtered and the
    // field merely holds something to select. "Grand" has five characters, hence the selection
    // from 0 to 5.
    search->ChangeValue("Grand");
    Press('F', wxMOD_CONTROL, ActiveList());
    EXPECT_EQ(wxWindow::FindFocus(), search) << "Ctrl+F";
    long from = -1;
    long to = -1;
    search->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 5);
}

TEST_F(Handlers, SoundUploadOfABankLandsInAFolderNamedAfterTheBank)
{
    const wxString noun = Descriptor()->GetNoun();
    int bank = -1;
    wxString entry;
    int uploads = 0;
    // Runs in place of the user while the command is being handled: it switches the dialog to a
    // bank, picks the first one with files, and answers Upload. The chosen entry's text is kept,
    // because folder name and file count are worked out from it afterwards.
    m_dialogs.script = [&](wxDialog* dialog) {
        ++uploads;
        EXPECT_EQ(dialog->GetTitle(), noun + " Upload");
        wxComboBox* banks = Kolm::Layout::Find<wxComboBox>(dialog, "ID_COMBOBOX_SOURCE");
        Kolm::Layout::Find<wxRadioButton>(dialog, "ID_RADIOBUTTON_BANK")->SetValue(true);
        // The first bank that holds files.
        for (unsigned i = 0; i < banks->GetCount() && bank < 0; ++i) {
            // An empty bank is listed as "label (0 programs)". The search text includes the
            // bracket before the 0, so "(10 programs)" does not match it.
            if (!banks->GetString(i).Contains(" (0 ")) {
                banks->SetSelection(static_cast<int>(i));
                bank = static_cast<int>(i);
                entry = banks->GetString(i);
            }
        }
        return int(CDialogUpload::ResultUpload);
    };
    const wxString folder = m_root + "/banks";
    wxMkdir(folder);
    m_question.folders.push_back(folder);
    // The upload may make the chosen folder the working one: the box opens
    // where the user worked before.
    const wxString working = m_frame->GetManager()->GetLocalFolder();
    Command("ID_MENUITEM_SOUND_UPLOAD");
    ASSERT_EQ(uploads, 1);
    ASSERT_GE(bank, 0);
    ASSERT_EQ(m_question.folderMessages.size(), 1u);
    EXPECT_EQ(m_question.folderMessages[0], "Please select where the bank folder should be created.");
    EXPECT_EQ(m_question.folderStarts[0].ToStdString(), working.ToStdString());

    // "label (n programs)": the files arrive in folder/label.
    const wxString label = entry.BeforeLast('(').Trim();
    long count = 0;
    ASSERT_TRUE(entry.AfterLast('(').BeforeFirst(' ').ToLong(&count));
    // Files arrive one by one, so the test waits for the full count before it looks at the paths.
    // The last folder of each path must then be the bank's label.
    ASSERT_TRUE(PumpUntil([&] { return FilesBelow(folder).size() >= size_t(count); })) << entry;
    for (const wxString& path : FilesBelow(folder))
        EXPECT_EQ(wxFileName(path).GetDirs().Last(), label) << path;
    EXPECT_TRUE(WaitIdle());
    EXPECT_FALSE(Field(m_frame, 0).StartsWith("Unable")) << Field(m_frame, 0);
}

namespace {

// A product whose piano page shows the instrument's banks in the order
// 3, 4, 5, 0, 1, 2, with pianos enough for all six banks.
class RemappedHandlers : public Handlers
{
protected:
    // The constructor runs before SetUp, which is the last moment at which these options can still
    // reach the simulator's command line.
    RemappedHandlers() { m_simOptions = {"--model", "3", "--files", "620"}; }
};

} // namespace

TEST_F(RemappedHandlers, BankUploadStartsAtInstrumentBankThreeAndLandsItsFiles)
{
    View::CPartitionCtrl* page = ShowPage("Piano");
    ASSERT_NE(page, nullptr);
    // Confirms the bank order this test depends on: the first place on the page belongs to the
    // instrument's bank 3. If the simulated model changed, the test would stop here and not fail
    // on puzzling entries later.
    ASSERT_EQ(Descriptor()->MapBank(0), 3);
    ASSERT_EQ(Record()->GetInfo().bankCount, 6);
    const wxString label = Record()->GetInfo().banks[3].GetLabel();
    std::set<wxString> names;
    int count = 0;
    for (const auto& entry : Record()->GetFileMap()) {
        // The increment sits in the condition and is always true there, so count goes up for each
        // file of bank 3. It can be larger than the number of names, because the set keeps equal
        // names once.
        if (entry.first.bank == 3 && ++count)
            names.insert(entry.second->GetName());
    }
    ASSERT_FALSE(names.empty());
    ASSERT_FALSE(label.empty());

    // The entry the dialog starts at for the bank the page shows.
    struct SCase
    {
        int pageBank;
        int entry;
    };
    // pageBank is the instrument's number and entry the place in the dialog's list. With the order
    // 3, 4, 5, 0, 1, 2, bank 3 is entry 0, bank 0 is entry 3 and bank 5 is entry 2. With all banks
    // shown (-2) the dialog starts at the first entry. The list itself stays the same, so entry 0
    // always names bank 3 with its file count.
    const SCase cases[] = {{-2, 0}, {3, 0}, {0, 3}, {5, 2}};
    wxString first;
    int entry = -1;
    for (const SCase& c : cases) {
        page->SelectBank(c.pageBank);
        ASSERT_EQ(page->GetSelectedBank(), c.pageBank);
        m_dialogs.script = [&](wxDialog* dialog) {
            wxComboBox* banks = Kolm::Layout::Find<wxComboBox>(dialog, "ID_COMBOBOX_SOURCE");
            first = banks->GetString(0);
            entry = banks->GetSelection();
            return int(CDialogUpload::ResultCancel);
        };
        Command("ID_MENUITEM_SOUND_UPLOAD");
        EXPECT_EQ(entry, c.entry) << c.pageBank;
        EXPECT_EQ(first, wxString::Format("%s (%d pianos)", label, count)) << c.pageBank;
    }
    EXPECT_TRUE(m_question.folderMessages.empty());

    // Upload of the first entry: instrument bank 3, into the partition's
    // folder and there one named after the bank's label.
    page->SelectBank(-2);
    int bank = -1;
    m_dialogs.script = [&](wxDialog* dialog) {
        Kolm::Layout::Find<wxRadioButton>(dialog, "ID_RADIOBUTTON_BANK")->SetValue(true);
        // GetBank must give the instrument's bank, 3, although the selected entry is number 0.
        // Mixing up the two would upload another bank.
        bank = dynamic_cast<CDialogUpload*>(dialog)->GetBank();
        return int(CDialogUpload::ResultUpload);
    };
    const wxString folder = m_root + "/banks";
    wxMkdir(folder);
    m_question.folders.push_back(folder);
    Command("ID_TOOL_BANK_UPLOAD");
    EXPECT_EQ(bank, 3);
    // Waits for as many files as there are different names, then for the link to finish. The exact
    // count is checked only after that, so files that come last are not missed.
    ASSERT_TRUE(PumpUntil([&] { return FilesBelow(folder).size() >= names.size(); }));
    ASSERT_TRUE(WaitIdle());
    const wxArrayString files = FilesBelow(folder);
    std::set<wxString> arrived;
    for (const wxString& path : files) {
        EXPECT_EQ(wxFileName(path).GetPath(), folder + "/Piano/" + label) << path;
        arrived.insert(wxFileName(path).GetName());
    }
    EXPECT_EQ(arrived, names);
    EXPECT_EQ(files.size(), size_t(count));
    EXPECT_FALSE(Field(m_frame, 0).StartsWith("Unable")) << Field(m_frame, 0);
}

// Goes through the upload three times, each time one step further: cancelled in the dialog,
// cancelled in the folder chooser, and carried out. The script reads answer by reference, so
// changing the variable changes the next dialog's result.
TEST_F(Handlers, SoundUploadOfASelectionAsksForTheFolderAndCancelAtEachStepSendsNothing)
{
    const std::vector<SFileId> selected = Select(3);
    ASSERT_EQ(selected.size(), 3u);
    const wxString noun = Descriptor()->GetNoun();
    wxString selectionLabel;
    int answer = CDialogUpload::ResultCancel;
    m_dialogs.script = [&](wxDialog* dialog) {
        selectionLabel = Kolm::Layout::Find<wxRadioButton>(dialog, "ID_RADIOBUTTON_SELECTION")->GetLabel();
        return answer;
    };
    const wxString folder = m_root + "/selection";
    wxMkdir(folder);

    // Cancel in the dialog: no folder is asked for.
    Command("ID_TOOL_SOUND_UPLOAD");
    EXPECT_EQ(selectionLabel, "Selection (3 " + noun + "s)");
    EXPECT_TRUE(m_question.folderMessages.empty());

    // Cancel in the folder chooser: nothing arrives.
    answer = CDialogUpload::ResultUpload;
    Command("ID_TOOL_SOUND_UPLOAD");
    // No folder has been scripted yet, so the chooser is opened and comes back as cancelled. The
    // count of 1 also shows that the first attempt never asked.
    ASSERT_EQ(m_question.folderMessages.size(), 1u);
    EXPECT_EQ(m_question.folderMessages[0], "Please select the folder where the uploaded files will be placed.");
    AppTest::Flush();
    EXPECT_TRUE(FilesBelow(folder).empty());
    EXPECT_EQ(m_frame->GetManager()->GetState(), PM::CManager::StateIdle);

    m_question.folders.push_back(folder);
    Command("ID_MENUITEM_SOUND_UPLOAD");
    ASSERT_TRUE(PumpUntil([&] { return FilesBelow(folder).size() >= 3; }));
    ASSERT_TRUE(WaitIdle());
    const wxArrayString files = FilesBelow(folder);
    EXPECT_EQ(files.size(), 3u);
    // Matches by name without the extension, since the record keeps the instrument's name while
    // the file on disk has an extension added.
    for (const SFileId& id : selected) {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        ASSERT_EQ(Record()->GetFile(id, &file), 0);
        bool found = false;
        for (const wxString& path : files)
            found = found || wxFileName(path).GetName() == file->GetName();
        EXPECT_TRUE(found) << file->GetName();
    }
}

TEST_F(Handlers, SoundUploadRefusedWhileTheLinkTurnedBusyIsReported)
{
    const std::vector<SFileId> one = Select(1);
    ASSERT_EQ(one.size(), 1u);
    const wxString busyFolder = m_root + "/busy";
    wxMkdir(busyFolder);
    int started = -1;
    // While the dialog is open another upload starts: the bank upload is
    // then refused.
    m_dialogs.script = [&](wxDialog* dialog) {
        // The dialog was opened on an idle link, so this start is accepted and returns 0. When the
        // dialog then returns Upload, the window has to deal with a link that became busy after
        // its own check.
        started = m_frame->GetManager()->UploadAsync(one, 0, busyFolder);
        Kolm::Layout::Find<wxRadioButton>(dialog, "ID_RADIOBUTTON_BANK")->SetValue(true);
        return int(CDialogUpload::ResultUpload);
    };
    m_question.folders.push_back(m_root);
    Command("ID_MENUITEM_SOUND_UPLOAD");
    ASSERT_EQ(started, 0);
    const wxString refused = m_frame->GetManager()->ErrorText(Kolm::FileManager::ICommand::NotReady);
    // The expected text is built from the link's own error text for NotReady, so the test depends
    // on the reason and not on its wording. The wait that follows lets the other upload end before
    // the window is closed.
    EXPECT_EQ(Field(m_frame, 0), "Unable to upload: " + refused);
    EXPECT_TRUE(WaitIdle());
}

TEST_F(Handlers, BundleUploadRefusedWhileTheLinkTurnedBusyIsReported)
{
    const std::vector<SFileId> one = Select(1);
    ASSERT_EQ(one.size(), 1u);
    const wxString refused =
        "Unable to upload: " + m_frame->GetManager()->ErrorText(Kolm::FileManager::ICommand::NotReady);
    // Another upload keeps the link busy.
    int n = 0;
    // Makes a new folder at each call, so the two uploads of the same file do not meet in one
    // place. It returns the result of UploadAsync, where 0 means the upload has started.
    auto startUpload = [&] {
        const wxString folder = m_root + wxString::Format("/busy%d", ++n);
        wxMkdir(folder);
        return m_frame->GetManager()->UploadAsync(one, 0, folder);
    };
    // An answer is prepared so that, if the window did ask for an archive name, it would go on and
    // show up in the log. The test expects the question never to be put.
    m_question.files.push_back({m_root + "/never." + Descriptor()->GetBundleExtension()});

    // It starts while the upload dialog is open.
    int started = -1;
    m_dialogs.script = [&](wxDialog*) {
        started = startUpload();
        return int(CDialogUpload::ResultUpload);
    };
    Command("ID_MENUITEM_BUNDLE_UPLOAD");
    ASSERT_EQ(started, 0);
    EXPECT_EQ(Field(m_frame, 0), refused);
    ASSERT_TRUE(WaitIdle());

    // From the list's menu, which has no dialog.
    m_frame->SetStatusText(wxString(), 0);
    ASSERT_EQ(startUpload(), 0);
    PageEvent(View::EVT_FILELIST_UPLOAD_BUNDLE);
    EXPECT_EQ(Field(m_frame, 0), refused);
    ASSERT_TRUE(WaitIdle());

    EXPECT_TRUE(m_question.fileChoices.empty()) << "no archive name is asked for";
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Handlers, BundleUploadAndDownloadReachTheBundleFeature)
{
    Kolm::Product::SPartition* descriptor = Descriptor();
    const wxString bundleName = descriptor->GetBundleName();
    const wxString extension = descriptor->GetBundleExtension();

    // From the selection: "<bundle name> Selection".
    const std::vector<SFileId> selected = Select(3);
    ASSERT_EQ(selected.size(), 3u);
    m_dialogs.script = [](wxDialog* dialog) {
        EXPECT_TRUE(dialog->GetTitle().EndsWith(" Upload")) << dialog->GetTitle();
        return int(CDialogUpload::ResultUpload);
    };
    m_question.files.push_back({m_root + "/chosen." + extension});
    Command("ID_MENUITEM_BUNDLE_UPLOAD");
    ASSERT_EQ(m_question.fileChoices.size(), 1u);
    EXPECT_EQ(m_question.fileChoices[0].file, bundleName + " Selection." + extension);
    ASSERT_EQ(g_calls.size(), 1u);
    // For a selection the bank is -1 and the ids come in the page's order. The archive name
    // offered is "<bundle name> Selection", while the file used is the one the script chose.
    EXPECT_EQ(g_calls[0], "bundle-upload:" + IdsText(selected) + ":-1:chosen." + extension.ToStdString());

    // From a bank: named after the bank's label.
    g_calls.clear();
    wxString label;
    int bank = -1;
    m_dialogs.script = [&](wxDialog* dialog) {
        auto* dlg = dynamic_cast<CDialogUpload*>(dialog);
        Kolm::Layout::Find<wxRadioButton>(dialog, "ID_RADIOBUTTON_BANK")->SetValue(true);
        wxComboBox* banks = Kolm::Layout::Find<wxComboBox>(dialog, "ID_COMBOBOX_SOURCE");
        for (unsigned i = 0; i < banks->GetCount(); ++i) {
            if (!banks->GetString(i).Contains(" (0 ")) {
                banks->SetSelection(static_cast<int>(i));
                label = banks->GetString(i).BeforeLast('(').Trim();
                break;
            }
        }
        // Asked only after the entry has been selected, so it gives the instrument's bank for that
        // entry. The test uses it to collect the expected ids from the record.
        bank = dlg ? dlg->GetBank() : -1;
        return int(CDialogUpload::ResultUpload);
    };
    m_question.files.push_back({m_root + "/bank." + extension});
    Command("ID_TOOL_BUNDLE_UPLOAD");
    ASSERT_GE(bank, 0);
    ASSERT_EQ(m_question.fileChoices.size(), 2u);
    EXPECT_EQ(m_question.fileChoices[1].file, label + "." + extension);
    // Collected in the order of the record's file map. The logged text is compared as a whole, so
    // the window must pass the bank's files in this order too.
    std::vector<SFileId> inBank;
    for (const auto& entry : Record()->GetFileMap()) {
        if (entry.first.bank == bank)
            inBank.push_back(entry.first);
    }
    ASSERT_FALSE(inBank.empty());
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0],
              "bundle-upload:" + IdsText(inBank) + ":" + std::to_string(bank) + ":bank." + extension.ToStdString());

    // From the list's menu: the page's selection, no dialog.
    g_calls.clear();
    // The number of dialogs so far is kept, because the recorder goes on collecting. An unchanged
    // count after the event shows that this way in opens no dialog.
    const size_t dialogs = m_dialogs.titles.size();
    m_question.files.push_back({m_root + "/list." + extension});
    PageEvent(View::EVT_FILELIST_UPLOAD_BUNDLE);
    EXPECT_EQ(m_dialogs.titles.size(), dialogs);
    EXPECT_EQ(m_question.fileChoices.back().file, bundleName + " Selection." + extension);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "bundle-upload:" + IdsText(selected) + ":-1:list." + extension.ToStdString());

    // Download: the chosen archive goes to the shown page's partition.
    g_calls.clear();
    const wxString archive = m_root + "/get." + extension;
    // Makes a real file to choose. The temporary object closes it at the end of the statement, so
    // the content is on disk before the command looks at it.
    wxFFile(archive, "w").Write("x");
    m_question.files.push_back({archive});
    Command("ID_MENUITEM_BUNDLE_DOWNLOAD");
    ASSERT_EQ(g_calls.size(), 1u);
    // The target has a bank but no location. Select has left all banks shown, so for partition 2
    // it reads "2/-2/-1": here the page's own value is passed on as it is, unlike in the bank
    // download.
    EXPECT_EQ(g_calls[0],
              "bundle-download:get." + extension.ToStdString() + ":" +
                  IdText(SFileId(CurrentPage()->GetPartitionIndex(), CurrentPage()->GetSelectedBank(), -1)));

    // Cancelled choices send nothing.
    g_calls.clear();
    // The scripted file answers are used up, so the chooser comes back as cancelled. The upload
    // after it is cancelled one step earlier, in its dialog.
    Command("ID_TOOL_BUNDLE_DOWNLOAD");
    m_dialogs.script = [](wxDialog*) { return int(CDialogUpload::ResultCancel); };
    Command("ID_MENUITEM_BUNDLE_UPLOAD");
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Handlers, SoundDownloadReportsUpToDateAndRefusals)
{
    // The bank download starts from an empty collection from a folder.
    Command("ID_MENUITEM_SOUND_DOWNLOAD");
    ASSERT_EQ(g_calls.size(), 1u);
    // All banks shown: the link takes the page's -2 as any bank.
    ASSERT_EQ(CurrentPage()->GetSelectedBank(), -2);
    EXPECT_EQ(g_calls[0], "bank:0:folder:" + std::to_string(CurrentPage()->GetPartitionIndex()) + ":-1");
    // With no files in g_bankFiles the fake returns 0, which the window must take as nothing to do
    // and not as a failure.
    EXPECT_TRUE(Field(m_frame, 0).empty()) << Field(m_frame, 0);

    // A file that is on the instrument already.
    ASSERT_EQ(Select(1).size(), 1u);
    const wxString folder = m_root + "/have";
    wxMkdir(folder);
    std::vector<SFileId> one;
    CurrentPage()->GetSelection(one);
    // Fetches a file from the instrument first, so that the download below offers exactly what is
    // already there. A made-up file would not count as up to date.
    ASSERT_EQ(m_frame->GetManager()->UploadAsync(one, 0, folder), 0);
    ASSERT_TRUE(PumpUntil([&] { return FilesBelow(folder).size() == 1; }));
    ASSERT_TRUE(WaitIdle());
    g_bankFiles = {FilesBelow(folder)[0]};
    // The link's comparison tells which files it leaves out.
    m_question.buttons.push_back(Kolm::FileManager::SQuestion::ButtonOK);
    Command("ID_TOOL_SOUND_DOWNLOAD");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Field(m_frame, 0), "All files already downloaded.");
    AppTest::Flush();
    EXPECT_TRUE(m_dialogs.titles.empty()) << m_dialogs.titles[0];

    // A file no partition takes.
    const wxString wrong = m_root + "/notes.xyz";
    wxFFile(wrong, "w").Write("not a sound");
    g_bankFiles = {wrong};
    Command("ID_MENUITEM_SOUND_DOWNLOAD");
    EXPECT_TRUE(Field(m_frame, 0).StartsWith("Bank download failed: ")) << Field(m_frame, 0);
    // The length is compared with the bare prefix to make sure that a reason follows it.
    EXPECT_GT(Field(m_frame, 0).length(), wxString("Bank download failed: ").length());
    // The status text is there at once, but the box is shown later from the event queue, so it has
    // to be waited for.
    ASSERT_TRUE(PumpUntil([&] { return !m_dialogs.titles.empty(); }));
    EXPECT_EQ(m_dialogs.titles[0], "Download Failed");
    EXPECT_EQ(m_dialogs.messages[0], m_frame->GetManager()->GetLastErrorText());
    EXPECT_FALSE(m_dialogs.messages[0].empty());
}

TEST_F(Handlers, PreferencesFromTheMenuWriteTheNewLimit)
{
    wxConfigBase* config = wxConfigBase::Get(false);
    ASSERT_NE(config, nullptr);
    // Removes a limit stored earlier, so the dialog starts from the built-in default that is
    // checked below.
    config->DeleteEntry("FileCacheMaxSize");
    const bool supported = Kolm::Product::GetCurrentProduct()->SupportsFileCache();

    wxString header;
    wxString maximum;
    bool notSupportedShown = true;
    int sliderAt = -1;
    m_dialogs.script = [&](wxDialog* dialog) {
        header = Kolm::Layout::Find<wxStaticText>(dialog, "ID_TEXT_FILE_CACHE_HEADER")->GetLabel();
        notSupportedShown = Kolm::Layout::Find<wxStaticText>(dialog, "ID_TEXT_NOT_SUPPORTED")->IsShown();
        wxSlider* slider = Kolm::Layout::Find<wxSlider>(dialog, "ID_SLIDER_SIZE_MAX");
        sliderAt = slider->GetValue();
        slider->SetValue(20);
        // SetValue moves the slider without sending an event. The dialog updates its label on the
        // scroll event, so the test sends one as a drag by the user would.
        wxScrollEvent moved(wxEVT_SCROLL_CHANGED, slider->GetId(), 20);
        moved.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(moved);
        maximum = Kolm::Layout::Find<wxStaticText>(dialog, "ID_TEXT_SIZE_MAX")->GetLabel();
        return int(wxID_OK);
    };
    Command("ID_MENUITEM_PREFERENCES");
    ASSERT_FALSE(m_dialogs.titles.empty());
    EXPECT_EQ(m_dialogs.titles[0], "Preferences");
    EXPECT_EQ(header, "File Cache Preferences");
    EXPECT_EQ(notSupportedShown, !supported);
    // The dialog's header and its notice hold for both kinds of product and are checked above. The
    // limit can be set only where the cache is supported, so the rest is skipped otherwise.
    if (!supported)
        GTEST_SKIP() << "the simulated product has no file cache";
    // One slider step is 512 MB: position 2 is 1024 MB, and position 20 is 10240 MB, shown as
    // "10.0 GB" and stored in megabytes.
    EXPECT_EQ(sliderAt, 2) << "1024 MB by default";
    EXPECT_EQ(maximum, "10.0 GB");
    long written = 0;
    EXPECT_TRUE(config->Read("FileCacheMaxSize", &written));
    EXPECT_EQ(written, 10240);
    EXPECT_EQ(Field(m_frame, 0), "File cache preferences updated successfully.");
}

TEST_F(Handlers, ConvertPressedTwiceConvertsOnceAndTellMeMoreOpensOneHelpWindow)
{
    const int partition = CurrentPage()->GetPartitionIndex();
    // Puts the offer up directly, without an instrument that holds older programs. It is then
    // pending for this partition, and the first press of the button has to use it up, so that the
    // second finds nothing to convert.
    m_frame->OfferProgramConversion(partition, 2, "Programs in an older format");
    ASSERT_EQ(m_frame->GetPendingConversions().size(), 1u);
    PageEvent(View::EVT_PARTITION_NOTICE_BUTTON1);
    PageEvent(View::EVT_PARTITION_NOTICE_BUTTON1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "convert:" + std::to_string(partition));

    PageEvent(View::EVT_PARTITION_NOTICE_BUTTON2);
    CTellMeMore* help = m_frame->GetTellMeMore();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->GetTitle(), "Orvanne Help");
    EXPECT_TRUE(help->IsShown());
    help->Move(40, 50);
    const wxPoint where = help->GetPosition();
    // As a user does: the window is up before it is closed.
    EXPECT_TRUE(PumpUntil([&] { return help->IsShownOnScreen() && help->GetPosition() == where; }));
    help->Close();
    EXPECT_TRUE(PumpUntil([&] { return !help->IsShown(); }));
    PageEvent(View::EVT_PARTITION_NOTICE_BUTTON2);
    // Closing has only hidden the window, so the second request must show the same object again at
    // the place where the user left it.
    EXPECT_EQ(m_frame->GetTellMeMore(), help) << "one help window";
    EXPECT_TRUE(help->IsShown());
    EXPECT_EQ(help->GetPosition(), where);
}

TEST_F(Handlers, ViewTogglesApplyToEveryPage)
{
    CNotebook* pages = m_frame->GetNotebook();
    // Stops at the first page that fails the test. Pages of another type are passed over, so they
    // neither fail nor count.
    auto each = [&](const std::function<bool(View::CPartitionCtrl*)>& test) {
        for (size_t i = 0; i < pages->GetPageCount(); ++i) {
            auto* page = dynamic_cast<View::CPartitionCtrl*>(pages->GetPage(i));
            if (page && !test(page))
                return false;
        }
        return true;
    };
    wxToolBar* tools = Kolm::Layout::Find<wxToolBar>(m_frame, "ID_TOOLBAR");
    auto toolOn = [&](const char* name) { return tools->GetToolState(XRCID(name)); };

    // The menu item sends the state it should have, while the tool sends none and turns the
    // present state round. After either, the other one must show the same state, which is checked
    // on both sides.
    Command("ID_MENUITEM_SHOW_EMPTY", 1);
    EXPECT_TRUE(each([](View::CPartitionCtrl* p) { return p->IsOrganizeMode(); }));
    EXPECT_TRUE(toolOn("ID_TOOL_SHOW_EMPTY"));
    // The tool on a page in organize mode turns it off everywhere.
    Command("ID_TOOL_SHOW_EMPTY");
    EXPECT_TRUE(each([](View::CPartitionCtrl* p) { return !p->IsOrganizeMode(); }));
    EXPECT_FALSE(Item("ID_MENUITEM_SHOW_EMPTY")->IsChecked());
    EXPECT_FALSE(toolOn("ID_TOOL_SHOW_EMPTY"));

    // Dual view only where the partition allows it.
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    Command("ID_TOOL_SPLIT_PANE");
    EXPECT_TRUE(Item("ID_MENUITEM_SPLIT_PANE")->IsChecked());
    // Pages of partitions without dual view have to stay single, so the expected value is taken
    // from the product page by page.
    EXPECT_TRUE(each([&](View::CPartitionCtrl* p) {
        return p->IsSplit() == product->GetPartitionByIndex(static_cast<unsigned>(p->GetPartitionIndex()))->DualView;
    }));
    Command("ID_MENUITEM_SPLIT_PANE", 0);
    EXPECT_TRUE(each([](View::CPartitionCtrl* p) { return !p->IsSplit(); }));
    EXPECT_FALSE(toolOn("ID_TOOL_SPLIT_PANE"));

    // The starting state is read and not assumed. The tool reverses it and the menu item then sets
    // it back, so the test works from either state and leaves the setting as it found it.
    const bool autoSelect = CurrentPage()->IsAutoSelect();
    Command("ID_TOOL_LOADONARROWKEYS");
    EXPECT_TRUE(each([&](View::CPartitionCtrl* p) { return p->IsAutoSelect() == !autoSelect; }));
    EXPECT_EQ(Item("ID_MENUITEM_LOADONARROWKEYS")->IsChecked(), !autoSelect);
    Command("ID_MENUITEM_LOADONARROWKEYS", autoSelect ? 1 : 0);
    EXPECT_TRUE(each([&](View::CPartitionCtrl* p) { return p->IsAutoSelect() == autoSelect; }));
    EXPECT_EQ(toolOn("ID_TOOL_LOADONARROWKEYS"), autoSelect);

    const bool info = Item("ID_MENUITEM_INSPECTOR")->IsChecked();
    Command("ID_TOOL_INSPECTOR");
    EXPECT_EQ(m_frame->IsInspectorShown(), !info);
    Command("ID_MENUITEM_INSPECTOR", info ? 1 : 0);
    EXPECT_EQ(m_frame->IsInspectorShown(), info);
}

TEST_F(Handlers, AcceleratorsReachTheirCommandsAndLeaveTextFieldsAlone)
{
    m_frame->Raise();
    wxUIActionSimulator sim;
    auto press = [&](int key, int modifiers, wxWindow* focus) { AppTest::Press(focus, key, modifiers); };
    wxWindow* list = CurrentPage();

    int dialogs = 0;
    m_dialogs.script = [&](wxDialog* dialog) {
        ++dialogs;
        EXPECT_TRUE(dialog->GetTitle().EndsWith(" Upload")) << dialog->GetTitle();
        return int(CDialogUpload::ResultCancel);
    };
    press('U', wxMOD_CONTROL, list);
    EXPECT_EQ(dialogs, 1) << "Ctrl+U";

    press('D', wxMOD_CONTROL, list);
    ASSERT_EQ(g_calls.size(), 1u) << "Ctrl+D";
    EXPECT_TRUE(wxString(g_calls[0]).StartsWith("bank:"));

    // No file answer is scripted, so the chooser is cancelled and no backup starts. That the
    // question was put is enough to show that the key arrived.
    press('B', wxMOD_CONTROL, list);
    ASSERT_EQ(m_question.fileChoices.size(), 1u) << "Ctrl+B";
    EXPECT_EQ(m_question.fileChoices[0].message, "Backup");

    const bool info = m_frame->IsInspectorShown();
    // Also while the file list has the focus, which takes Ctrl+I for Tab.
    ASSERT_TRUE(Item("ID_MENUITEM_INSPECTOR")->IsEnabled());
    press('I', wxMOD_CONTROL, list);
    EXPECT_EQ(m_frame->IsInspectorShown(), !info) << "Ctrl+I";

    // Delete in a text field edits the text; the files stay.
    ASSERT_EQ(Select(1).size(), 1u);
    // A text field beside the pages and not in one of them, so it stands for any field of the
    // window and not for the search field that Ctrl+F would go to.
    wxTextCtrl* field = new wxTextCtrl(m_frame->GetNotebook()->GetParent(), wxID_ANY, "abc");
    field->SetSize(wxSize(200, 30));
    const size_t asked = m_question.asked.size();
    const wxPoint inField = field->GetScreenPosition() + wxPoint(5, 5);
    sim.MouseMove(inField);
    field->SetFocus();
    // Type needs the focus and the pointer in the field already, and both arrive asynchronously,
    // so the test waits for the two together.
    ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == inField && wxWindow::FindFocus() == field; }));
    // Focus selects the whole text; the cursor goes to the start.
    field->SetInsertionPoint(0);
    AppTest::Type(field, WXK_DELETE);
    // With the cursor at the start, Delete removes the "a" and leaves "bc". Had the text still
    // been selected, it would have emptied the field.
    EXPECT_EQ(field->GetValue(), "bc");
    EXPECT_EQ(m_question.asked.size(), asked) << "no file deletion was asked for";
    // Ctrl+A selects the field's text, not every file.
    AppTest::Type(field, 'A', wxMOD_CONTROL);
    long from = -1;
    long to = -1;
    field->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 2);
    std::vector<SFileId> still;
    CurrentPage()->GetSelection(still);
    EXPECT_EQ(still.size(), 1u);
    // Ctrl+F leaves the focus in the field, not in the page's search field.
    AppTest::Type(field, 'F', wxMOD_CONTROL);
    EXPECT_EQ(wxWindow::FindFocus(), field) << "Ctrl+F";
    EXPECT_EQ(field->GetValue(), "bc");
    field->Destroy();
}

TEST_F(Handlers, UnpluggingWhileTheUploadDialogIsOpenCancelsIt)
{
    ASSERT_EQ(Select(3).size(), 3u);
    bool shown = false;
    m_dialogs.script = [&](wxDialog*) {
        shown = true;
        // The unplugging is requested just before the dialog opens, so the loss of the connection
        // is handled by the dialog's own event loop. The command returns only because that
        // handling ends the dialog; the test has no other way of closing it.
        m_sim.Command("unplug");
        return int(wxID_NONE); // the dialog really runs
    };
    // A folder is ready, so an upload that went on after the dialog would be seen asking for it in
    // folderMessages.
    m_question.folders.push_back(m_root);
    Command("ID_MENUITEM_SOUND_UPLOAD");
    ASSERT_TRUE(shown);
    // The dialog ended by itself with the connection; nothing went on.
    EXPECT_FALSE(Field(m_frame, 3).StartsWith("Connected")) << Field(m_frame, 3);
    EXPECT_TRUE(m_question.folderMessages.empty());
    EXPECT_FALSE(Field(m_frame, 0).StartsWith("Unable")) << Field(m_frame, 0);
}

TEST_F(Handlers, AGoodbyeTheWindowDidNotAskForLeavesItOpen)
{
    // The link says goodbye to an instrument on its own when it switches to
    // another one; only a close of the window ends it.
    m_frame->OnQuitReady();
    // Flush deletes windows that have asked to be destroyed, so a window that had closed itself
    // would be gone by now. The pointer is therefore compared with the application's before it is
    // used.
    AppTest::Flush();
    ASSERT_EQ(App().GetMainFrame(), m_frame);
    EXPECT_TRUE(m_frame->IsShown());
}

TEST_F(Handlers, RenameDuplicateAndBankUploadReachThePage)
{
    const std::vector<SFileId> one = Select(1);
    ASSERT_EQ(one.size(), 1u);
    auto nameOf = [this](const SFileId& id) {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        return Record()->GetFile(id, &file) == 0 ? file->GetName() : wxString("(gone)");
    };

    // The page's rename dialog for the selected file; the new name reaches
    // the instrument.
    struct SCase
    {
        const char* command;
        const char* name;
    };
    // The second round starts from the name given by the first. After both, the file is called
    // "ByTool", which is the name the duplicate is looked for under.
    const SCase renames[] = {{"ID_MENUITEM_RENAME", "ByMenu"}, {"ID_TOOL_RENAME", "ByTool"}};
    for (const SCase& c : renames) {
        CurrentPage()->SelectFiles(one);
        const wxString before = nameOf(one[0]);
        wxString offered;
        m_dialogs.titles.clear();
        m_dialogs.script = [&](wxDialog* dialog) {
            auto* rename = dynamic_cast<View::CDlgRename*>(dialog);
            // Any other dialog is cancelled, so offered stays empty and the check below fails with
            // the command's name.
            if (!rename)
                return int(wxID_CANCEL);
            offered = rename->GetName();
            rename->GetNameField()->SetValue(c.name);
            return int(wxID_OK);
        };
        Command(c.command);
        ASSERT_EQ(m_dialogs.titles.size(), 1u) << c.command;
        EXPECT_EQ(m_dialogs.titles[0], "Rename") << c.command;
        EXPECT_FALSE(offered.empty()) << c.command;
        // The offered name has to be the beginning of the present one and need not be all of it,
        // so a dialog that offers a shortened name passes.
        EXPECT_TRUE(before.StartsWith(offered)) << c.command << ": " << offered << " for " << before;
        EXPECT_TRUE(PumpUntil([&] { return nameOf(one[0]) == c.name; })) << c.command << ": " << nameOf(one[0]);
        ASSERT_TRUE(WaitIdle()) << c.command;
    }

    // Duplicate: a second file of that name.
    auto named = [this](const wxString& name) {
        int n = 0;
        for (const auto& entry : Record()->GetFileMap())
            n += entry.second->GetName() == name ? 1 : 0;
        return n;
    };
    CurrentPage()->SelectFiles(one);
    Command("ID_MENUITEM_DUPLICATE");
    // The original and its copy have the same name, so success is a count of 2 in the page's
    // record.
    EXPECT_TRUE(PumpUntil([&] { return named("ByTool") == 2; })) << named("ByTool");
    ASSERT_TRUE(WaitIdle());

    // The bank upload menu item opens the sound upload dialog.
    m_dialogs.titles.clear();
    m_dialogs.script = [](wxDialog*) { return int(CDialogUpload::ResultCancel); };
    Command("ID_MENUITEM_BANK_UPLOAD");
    ASSERT_EQ(m_dialogs.titles.size(), 1u);
    EXPECT_EQ(m_dialogs.titles[0], Descriptor()->GetNoun() + " Upload");
    EXPECT_TRUE(m_question.folderMessages.empty());
}

TEST_F(Handlers, WhileBusyOnlyTheDownloadQueueListKeepsDownloadAndDelete)
{
    ASSERT_EQ(Select(1).size(), 1u);
    View::CPartitionCtrl* page = CurrentPage();
    ASSERT_TRUE(page->GetPartitionViewInfo().canTransfer);
    const struct
    {
        const char* label;
        int status;
        bool queue;
    } cases[] = {
        {"busy", Kolm::FileManager::StatusBusy, false},
        {"busy downloading", Kolm::FileManager::StatusBusyDownloading, true},
    };
    for (const auto& c : cases) {
        // The page is given its status directly and the flush delivers what it reports in turn.
        // Then the window is told that the link is busy, and a selection notice makes it work out
        // the menus again from both states. In the download case the page's list becomes the
        // queue, so download and delete stay enabled; in the plain busy case they do not.
        page->OnStatus(page->GetPartitionIndex(), c.status, wxString());
        AppTest::Flush();
        m_frame->OnBusy();
        PageEvent(View::EVT_PARTITION_SELECTION_CHANGED);
        ASSERT_EQ(page->IsQueueList(), c.queue) << c.label;
        EXPECT_EQ(Item("ID_MENUITEM_SOUND_DOWNLOAD")->IsEnabled(), c.queue) << c.label;
        EXPECT_FALSE(Item("ID_MENUITEM_SOUND_UPLOAD")->IsEnabled()) << c.label;
        EXPECT_EQ(Item("ID_MENUITEM_DELETE")->IsEnabled(), c.queue) << c.label;
        EXPECT_FALSE(Item("ID_MENUITEM_RENAME")->IsEnabled()) << c.label;
        EXPECT_FALSE(Item("ID_MENUITEM_BACKUP")->IsEnabled()) << c.label;

        // Puts page and window back to ready, so the next case starts from enabled menus and not
        // from what this one left behind.
        page->OnStatus(page->GetPartitionIndex(), Kolm::FileManager::StatusReady, wxString());
        m_frame->OnIdle(0);
        ASSERT_TRUE(Item("ID_MENUITEM_SOUND_UPLOAD")->IsEnabled()) << c.label;
    }
}

TEST_F(Handlers, SelectionTextLeavesOutTheSizeWherePartitionsCountLocations)
{
    const struct
    {
        const char* page;
        bool withSize;
    } cases[] = {{"Program", false}, {"Piano", true}};
    for (const auto& c : cases) {
        View::CPartitionCtrl* page = ShowPage(c.page);
        ASSERT_NE(page, nullptr) << c.page;
        // The flag decides whether the size is shown: where it is set, as for "Program", the text
        // ends after the noun. Checking it first ties the expected text to the partition's
        // property and not just to the page's name.
        ASSERT_EQ(Record()->GetFlag(Kolm::FileManager::PartFlagChecksumCompare), !c.withSize) << c.page;
        ASSERT_EQ(Select(2).size(), 2u) << c.page;
        PageEvent(View::EVT_PARTITION_SELECTION_CHANGED);
        const wxString text = Field(m_frame, 2);
        const wxString counted = "2 " + page->GetPartitionViewInfo().noun + "s selected";
        // The size in bytes is divided by 1048576, so 3145728 bytes would be shown as " (3.0 MB)".
        if (c.withSize)
            EXPECT_EQ(text, counted + wxString::Format(" (%.1f MB)", page->GetSelectionSize() / 1048576.0));
        else
            EXPECT_EQ(text, counted);
    }
}

TEST_F(Handlers, PreferencesWithoutAProductSayTheCacheIsNotSupported)
{
    m_sim.Stop();
    AppTest::Flush();
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }));
    // What an instrument of a model the program does not know leaves behind.
    ASSERT_NE(
        OrvanneTest::UseProduct(OrvanneTest::Caps(999, Kolm::Product::kNotReported, Kolm::Product::kNotReported, 0)),
        0);
    // The call above returns something other than 0 and leaves no current product, which is the
    // state the dialog has to cope with here.
    ASSERT_EQ(Kolm::Product::GetCurrentProduct(), nullptr);

    wxString text;
    // These start with the opposite of what is expected, so the checks fail if the script never
    // runs or does not find the label.
    bool shown = false;
    bool okEnabled = true;
    m_dialogs.script = [&](wxDialog* dialog) {
        auto* label = dynamic_cast<wxStaticText*>(dialog->FindWindow(XRCID("ID_TEXT_NOT_SUPPORTED")));
        if (label) {
            text = label->GetLabel();
            shown = label->IsShown();
            okEnabled = Kolm::Layout::Find<wxButton>(dialog, "ID_BUTTON_OK")->IsEnabled();
        }
        return int(wxID_CANCEL);
    };
    Command("ID_MENUITEM_PREFERENCES");
    EXPECT_TRUE(shown);
    EXPECT_EQ(text, "The connected product does not support the File Cache feature");
    EXPECT_FALSE(okEnabled);
}

TEST_F(Handlers, UnpluggedWhileTheFolderChooserIsOpenTheBankUploadStopsQuietly)
{
    m_dialogs.script = [&](wxDialog* dialog) {
        Kolm::Layout::Find<wxRadioButton>(dialog, "ID_RADIOBUTTON_BANK")->SetValue(true);
        return int(CDialogUpload::ResultUpload);
    };
    const wxString folder = m_root + "/gone";
    wxMkdir(folder);
    m_question.folders.push_back(folder);
    bool gone = false;
    m_question.whileChoosingFolder = [&] {
        m_sim.Command("unplug");
        // Events are pumped inside the chooser, while the upload command is still being handled,
        // so the window has already noticed the lost connection when the chooser returns. A folder
        // is still returned, and the command has to check the link again before it goes on.
        gone = PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); });
    };
    Command("ID_MENUITEM_SOUND_UPLOAD");
    ASSERT_EQ(m_question.folderMessages.size(), 1u);
    ASSERT_TRUE(gone);
    AppTest::Flush();
    EXPECT_TRUE(FilesBelow(folder).empty());
    // An empty status field means that the upload was given up without an error message: the user
    // already sees that the connection has gone.
    EXPECT_TRUE(Field(m_frame, 0).empty()) << Field(m_frame, 0);
    EXPECT_TRUE(m_question.asked.empty()) << m_question.asked[0].text;
}
