#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "guienv.h"
#include "src/app.h"
#include "src/dialog/probelistdialog.h"
#include "framework/protocolmanager/manager.h"
#include "framework/protocolmanager/portmanagermulti.h"
#include "src/frmmain.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"

using AppTest::App;
using AppTest::Field;
using AppTest::PumpUntil;
using Kolm::ProtocolManager::CProbeListDialog;
using Kolm::ProtocolManager::SProbeListItem;

namespace {

// Runs the "Connect Instrument" list for real and acts on it from inside its
// modal loop: step is called until it answers true.
class CListDriver : public wxModalDialogHook
{
public:
    using Step = std::function<bool(CProbeListDialog*)>;

    CListDriver() { Register(); }
    ~CListDriver() override { Unregister(); }

    int Enter(wxDialog* dialog) override
    {
        auto* list = dynamic_cast<CProbeListDialog*>(dialog);
        if (!list)
            return wxID_OK;
        ++shown;
        ++open;
        titles.push_back(dialog->GetTitle());
        if (!step)
            return wxID_CANCEL;
        Schedule(list, step, std::chrono::steady_clock::now() + std::chrono::milliseconds(OrvanneTest::kWaitMs));
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dynamic_cast<CProbeListDialog*>(dialog))
            --open;
    }

    // A step that never gets what it waits for cancels the list, so that a
    // failing test ends.
    void Schedule(CProbeListDialog* list, Step step, std::chrono::steady_clock::time_point end)
    {
        list->CallAfter([this, list, step, end] {
            if (!list->IsModal())
                return;
            if (std::chrono::steady_clock::now() > end) {
                ++timedOut;
                lastRows.clear();
                for (const SProbeListItem& row : list->GetRows())
                    lastRows += wxString::Format("%d ", row.slot) + row.text + "\n";
                wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                list->FindWindow(wxID_CANCEL)->GetEventHandler()->ProcessEvent(click);
                return;
            }
            if (!step(list)) {
                wxMilliSleep(10);
                Schedule(list, step, end);
            }
        });
    }

    Step step;
    int shown = 0;
    int open = 0; // lists showing now
    int timedOut = 0;
    wxString lastRows;
    std::vector<wxString> titles;
};

wxListCtrl* List(CProbeListDialog* dialog)
{
    return dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("listCtrl", dialog));
}

void Press(CProbeListDialog* dialog, int id)
{
    wxWindow* button = dialog->FindWindow(id);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

void SelectRow(CProbeListDialog* dialog, int row)
{
    wxListCtrl* list = List(dialog);
    for (int i = 0; i < list->GetItemCount(); ++i)
        list->SetItemState(i, i == row ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

int FindRow(CProbeListDialog* dialog, const wxString& part)
{
    const auto& rows = dialog->GetRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].text.Contains(part))
            return static_cast<int>(i);
    }
    return -1;
}

// A step that picks the row showing `text` once the list holds `rows` rows
// or more.
CListDriver::Step Pick(const wxString& text, size_t rows = 1)
{
    return [text, rows](CProbeListDialog* dialog) {
        const int row = FindRow(dialog, text);
        if (row < 0 || dialog->GetRows().size() < rows)
            return false;
        SelectRow(dialog, row);
        Press(dialog, wxID_OK);
        return true;
    };
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A box that stays up for a second, running the event loop as a modal box
// does, and notes whether the list of instruments was up meanwhile.
class CListWatchingQuestion : public TestSupport::CScriptedQuestion
{
public:
    explicit CListWatchingQuestion(const CListDriver& list) : m_list(list) {}
    int Ask(const Kolm::FileManager::SQuestion& question) override
    {
        const int before = m_list.shown;
        bool open = m_list.open > 0;
        PumpUntil([&] { return (open = open || m_list.open > 0); }, 1000);
        listOpen.push_back(open || m_list.shown > before);
        return CScriptedQuestion::Ask(question);
    }
    std::vector<bool> listOpen;

private:
    const CListDriver& m_list;
};

// The window started with -m; instruments come and go as simulators with
// serial numbers of their own in the one device folder.
class MultiDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int n = 0;
        m_root = AppTest::Root() + "/multi-" + std::to_string(++n);
        wxMkdir(m_root);
        SCmdLineOptions options;
        options.multiple = true;
        options.switchLetters = "m";
        App().CreateMainFrame(options);
        m_frame = App().GetMainFrame();
        m_frame->SetQuestion(&m_question);
    }
    // The window starts probing once the test's first instruments are all
    // there: a decision 500 ms after the first answer must not depend on how
    // quickly a loaded machine starts the next simulator.
    void Launch()
    {
        for (const auto& sim : m_sims)
            ASSERT_TRUE(sim.second->WaitPublished(20000)) << sim.first;
        App().StartMainFrame();
    }
    void TearDown() override
    {
        EXPECT_EQ(m_list.timedOut, 0) << "the list showed only:\n" << m_list.lastRows;
        m_list.step = nullptr;
        AppTest::CloseMainWindow();
        m_sims.clear();
        AppTest::Flush();
    }

    // A simulator named by its serial; extra arguments follow.
    TestSupport::CSimProcess& Start(const std::string& serial, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--store",      m_root + "/store-" + serial,
                                         "--device-dir", AppTest::SocketRoot() + "/devices",
                                         "--serial",     serial,
                                         "--trace",      Trace(serial)};
        args.insert(args.end(), extra.begin(), extra.end());
        auto& sim = m_sims[serial];
        sim.reset(new TestSupport::CSimProcess);
        EXPECT_TRUE(sim->Start(args)) << serial;
        return *sim;
    }
    std::string Trace(const std::string& serial) const { return m_root + "/trace-" + serial + ".txt"; }
    bool WaitConnected(const wxString& version)
    {
        return PumpUntil(
            [&] {
                return Field(m_frame, 3).StartsWith("Connected to ") && Field(m_frame, 3).Contains(version) &&
                    m_frame->GetMenuBar()->FindItem(XRCID("ID_MENUITEM_BACKUP"))->IsEnabled();
            },
            OrvanneTest::kWaitMs);
    }
    // The window's port manager, which probes the attached devices.
    Kolm::ProtocolManager::CPortManagerMulti* Ports() const
    {
        return dynamic_cast<Kolm::ProtocolManager::CPortManagerMulti*>(m_frame->GetManager()->GetPortManager());
    }
    // How many protocol queries the instrument has received (its trace):
    // each is a probe that opened it.
    size_t Queries(const std::string& serial) const
    {
        const auto names = TestSupport::TraceNames(Trace(serial));
        return size_t(std::count(names.begin(), names.end(), "Ctrl.CQryProtocol"));
    }
    // Whether the "Connect Instrument" list is up.
    static bool ListOpen()
    {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* list = dynamic_cast<CProbeListDialog*>(window);
            if (list && list->IsModal())
                return true;
        }
        return false;
    }
    // A decision on what the probes reported, if one was started, has been
    // taken before a timer as long started now.
    static bool PastDecision() { return AppTest::PumpPast(Kolm::ProtocolManager::CPortManagerMulti::kDecideDelayMs); }
    void Command(const char* name)
    {
        wxCommandEvent event(wxEVT_MENU, XRCID(name));
        event.SetEventObject(m_frame);
        m_frame->GetEventHandler()->ProcessEvent(event);
    }

    // Starts one instrument that the program refuses once connected, as the
    // only one there is: the reason is shown under the caption, and
    // answered, before the list comes back showing the instrument (its row
    // holds the version) refused for that reason.
    void ExpectRefusedFirst(const std::vector<std::string>& args, const wxString& version, const wxString& caption)
    {
        CListWatchingQuestion question(m_list);
        question.buttons.push_back(Kolm::FileManager::SQuestion::ButtonOK);
        m_frame->SetQuestion(&question);
        Start("NEW", args);
        SProbeListItem refused;
        bool okForRefused = true;
        m_list.step = [&](CProbeListDialog* dialog) {
            const int row = FindRow(dialog, version);
            if (row < 0)
                return false;
            refused = dialog->GetRows()[static_cast<size_t>(row)];
            SelectRow(dialog, row);
            okForRefused = dialog->FindWindow(wxID_OK)->IsEnabled();
            Press(dialog, wxID_CANCEL);
            return true;
        };
        Launch();
        ASSERT_TRUE(PumpUntil([&] { return !refused.text.empty(); })) << Field(m_frame, 3);
        ASSERT_EQ(question.asked.size(), 1u);
        EXPECT_EQ(question.asked[0].caption, caption);
        EXPECT_FALSE(question.listOpen[0]) << "the box came up over the list";
        EXPECT_TRUE(refused.text.EndsWith(" " + version + " Refused: " + caption)) << refused.text;
        EXPECT_FALSE(refused.compatible);
        EXPECT_FALSE(okForRefused);
        EXPECT_FALSE(Field(m_frame, 3).StartsWith("Connected")) << Field(m_frame, 3);
        m_frame->SetQuestion(&m_question);
    }

    std::string m_root;
    TestSupport::CScriptedQuestion m_question;
    CListDriver m_list;
    CFrmMain* m_frame = nullptr;
    std::map<std::string, std::unique_ptr<TestSupport::CSimProcess>> m_sims;
};

} // namespace

TEST_F(MultiDevice, OneCompatibleInstrumentConnectsWithoutTheList)
{
    Start("ONE", {"--os", "302"});
    Launch();
    ASSERT_TRUE(WaitConnected(" v3.02")) << Field(m_frame, 3);
    EXPECT_EQ(m_list.shown, 0);
    EXPECT_TRUE(m_frame->GetMenuBar()->FindItem(XRCID("ID_MENUITEM_SELECT_DEVICE"))->IsEnabled());

    // Disconnect Instrument: the instrument is let go and not taken back by
    // itself; "Connect Instrument..." finds it again.
    Command("ID_MENUITEM_DISCONNECT_DEVICE");
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }, OrvanneTest::kWaitMs));
    // No probe is left to find it.
    EXPECT_EQ(Ports()->GetProbeCount(), 0u);
    ASSERT_TRUE(PastDecision());
    EXPECT_FALSE(Field(m_frame, 3).StartsWith("Connected")) << Field(m_frame, 3);
    EXPECT_EQ(m_list.shown, 0);
    m_list.step = Pick("(v3.02)");
    Command("ID_MENUITEM_SELECT_DEVICE");
    ASSERT_TRUE(WaitConnected(" v3.02")) << Field(m_frame, 3);
}

TEST_F(MultiDevice, TheListShowsEveryDeviceWithWhyItCannotBeChosen)
{
    Start("A", {"--os", "301", "--build", "7"});
    Start("B", {"--os", "302"});
    Start("OTHER", {"--model", "4"});
    Launch();

    std::vector<SProbeListItem> rows;
    bool okForOther = true;
    bool okForA = false;
    m_list.step = [&](CProbeListDialog* dialog) {
        if (FindRow(dialog, "Incompatible:") < 0 || FindRow(dialog, "(v3.01 b7)") < 0 || FindRow(dialog, "(v3.02)") < 0)
            return false;
        rows = dialog->GetRows();
        wxWindow* ok = dialog->FindWindow(wxID_OK);
        SelectRow(dialog, FindRow(dialog, "Incompatible:"));
        okForOther = ok->IsEnabled();
        SelectRow(dialog, FindRow(dialog, "(v3.01 b7)"));
        okForA = ok->IsEnabled();
        Press(dialog, wxID_CANCEL);
        return true;
    };
    ASSERT_TRUE(PumpUntil([&] { return !rows.empty(); }, OrvanneTest::kWaitMs));
    ASSERT_FALSE(m_list.titles.empty());
    EXPECT_EQ(m_list.titles[0], "Connect Instrument");
    EXPECT_FALSE(Field(m_frame, 3).StartsWith("Connected")) << "two could be connected: the user chooses";

    ASSERT_EQ(rows.size(), 3u);
    int compatible = 0;
    bool firstRow = false;
    bool otherRow = false;
    for (const SProbeListItem& row : rows) {
        compatible += row.compatible ? 1 : 0;
        firstRow = firstRow || (row.text.EndsWith(" (v3.01 b7)") && row.compatible);
        otherRow = otherRow || (row.text.EndsWith(" Incompatible:  Product does not match.") && !row.compatible);
    }
    EXPECT_EQ(compatible, 2);
    EXPECT_TRUE(firstRow);
    EXPECT_TRUE(otherRow);
    EXPECT_FALSE(okForOther);
    EXPECT_TRUE(okForA);
}

TEST_F(MultiDevice, ADeviceInUseIsListedGreyAndCannotBeChosen)
{
    Start("A", {"--os", "301", "--build", "7"});
    Start("BUSY", {"--fault", "in-use"});
    Launch();
    SProbeListItem busy;
    bool okForBusy = true;
    m_list.step = [&](CProbeListDialog* dialog) {
        // A refusal that comes before the instrument has answered lists
        // both: the user then picks the instrument.
        if (!Field(m_frame, 3).StartsWith("Connected to ")) {
            const int mine = FindRow(dialog, "(v3.01 b7)");
            if (mine < 0)
                return false;
            SelectRow(dialog, mine);
            Press(dialog, wxID_OK);
            return true;
        }
        const int row = FindRow(dialog, "Error: ");
        if (row < 0)
            return false;
        busy = dialog->GetRows()[static_cast<size_t>(row)];
        SelectRow(dialog, row);
        okForBusy = dialog->FindWindow(wxID_OK)->IsEnabled();
        Press(dialog, wxID_CANCEL);
        return true;
    };
    // The one compatible instrument connects; the list then shows the rest.
    ASSERT_TRUE(WaitConnected(" v3.01")) << Field(m_frame, 3);
    Command("ID_MENUITEM_SELECT_DEVICE");
    ASSERT_TRUE(PumpUntil([&] { return !busy.text.empty(); }, OrvanneTest::kWaitMs));
    EXPECT_EQ(busy.text, "Error: Device opened by another application");
    EXPECT_FALSE(busy.compatible);
    EXPECT_FALSE(okForBusy);
}

TEST_F(MultiDevice, ChoosingAnotherInstrumentSaysGoodbyeToTheFirst)
{
    Start("A", {"--os", "301", "--build", "7"});
    Start("B", {"--os", "302"});
    Launch();
    // As a user picks: once the row is there and the list has settled (the
    // probes report for a while after the list opens).
    // A list that comes back once the choice was made is dismissed.
    auto choose = [&](const wxString& version) {
        auto settled = std::make_shared<std::pair<size_t, std::chrono::steady_clock::time_point>>();
        auto chosen = std::make_shared<bool>(false);
        return [version, settled, chosen](CProbeListDialog* dialog) {
            if (*chosen) {
                Press(dialog, wxID_CANCEL);
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (dialog->GetRows().size() != settled->first) {
                *settled = {dialog->GetRows().size(), now};
                return false;
            }
            const int row = FindRow(dialog, version);
            if (row < 0 || dialog->GetRows().size() < 2 || now - settled->second < std::chrono::milliseconds(300))
                return false;
            SelectRow(dialog, row);
            *chosen = true;
            Press(dialog, wxID_OK);
            return true;
        };
    };
    m_list.step = choose("(v3.02)");
    ASSERT_TRUE(WaitConnected(" v3.02")) << Field(m_frame, 3);
    EXPECT_GE(m_list.shown, 1);
    ASSERT_TRUE(PastDecision());
    ASSERT_TRUE(PumpUntil([] { return !ListOpen(); }));
    int shown = m_list.shown;

    // Choosing the connected instrument changes nothing: no goodbye starts.
    const size_t traced = ReadFile(Trace("B")).size();
    m_list.step = choose("(v3.02)");
    Command("ID_MENUITEM_SELECT_DEVICE");
    // The fresh probes may still report after the list closed and bring it
    // back; it is dismissed then.
    ASSERT_TRUE(PumpUntil([&] { return m_list.shown >= shown + 1 && !ListOpen(); }));
    ASSERT_TRUE(PastDecision());
    ASSERT_TRUE(PumpUntil([] { return !ListOpen(); }));
    EXPECT_EQ(m_frame->GetManager()->GetState(), Kolm::ProtocolManager::CManager::StateIdle);
    shown = m_list.shown;
    EXPECT_TRUE(Field(m_frame, 3).Contains(" v3.02")) << Field(m_frame, 3);
    EXPECT_EQ(ReadFile(Trace("B")).find("InvalidateEnable", traced), std::string::npos);

    // The other one: the goodbye goes to the first, then the second connects.
    m_list.step = choose("(v3.01 b7)");
    Command("ID_MENUITEM_SELECT_DEVICE");
    ASSERT_TRUE(WaitConnected(" v3.01")) << Field(m_frame, 3);
    EXPECT_GE(m_list.shown, shown + 1);
    const std::string goodbye = ReadFile(Trace("B")).substr(traced);
    EXPECT_NE(goodbye.find("InvalidateEnable"), std::string::npos) << goodbye.substr(0, 2000);
}

TEST_F(MultiDevice, UnpluggedInstrumentComesBackWithoutTheList)
{
    Start("A", {"--os", "301", "--build", "7"});
    Start("B", {"--os", "302"});
    Launch();
    m_list.step = Pick("(v3.01 b7)", 2);
    ASSERT_TRUE(WaitConnected(" v3.01")) << Field(m_frame, 3);
    ASSERT_EQ(m_list.shown, 1);

    // B stays attached: it is the one compatible instrument left, yet A is
    // waited for rather than B taken in its place.
    const size_t queries = Queries("B");
    m_sims["A"]->Command("unplug");
    ASSERT_TRUE(PumpUntil([this] { return !Field(m_frame, 3).StartsWith("Connected"); }, OrvanneTest::kWaitMs));
    m_sims["A"]->Stop();
    // A fresh probe asks B, and what it reports is left waiting.
    ASSERT_TRUE(PumpUntil([&] { return Queries("B") > queries; }));
    ASSERT_TRUE(PastDecision());
    EXPECT_FALSE(Field(m_frame, 3).StartsWith("Connected")) << Field(m_frame, 3);
    EXPECT_EQ(m_list.shown, 1);

    Start("A", {"--os", "301", "--build", "7"});
    ASSERT_TRUE(WaitConnected(" v3.01")) << Field(m_frame, 3);
    ASSERT_TRUE(PastDecision());
    EXPECT_EQ(m_list.shown, 1) << "the remembered instrument needs no choice";
    EXPECT_TRUE(Field(m_frame, 3).Contains(" v3.01")) << Field(m_frame, 3);
}

TEST_F(MultiDevice, CancelWithNothingConnectedStopsProbingUntilAsked)
{
    Start("A", {"--os", "301", "--build", "7"});
    Start("B", {"--os", "302"});
    Launch();
    m_list.step = [&](CProbeListDialog* dialog) {
        if (dialog->GetRows().size() < 2)
            return false;
        Press(dialog, wxID_CANCEL);
        return true;
    };
    ASSERT_TRUE(PumpUntil([this] { return m_list.shown == 1 && !ListOpen(); }, OrvanneTest::kWaitMs));
    // No probe is left to look.
    EXPECT_EQ(Ports()->GetProbeCount(), 0u);
    ASSERT_TRUE(PastDecision());
    EXPECT_EQ(m_list.shown, 1);
    EXPECT_FALSE(Field(m_frame, 3).StartsWith("Connected")) << Field(m_frame, 3);

    // Another instrument arrives: nobody looks.
    m_sims["B"]->Command("unplug");
    m_sims["B"]->Stop();
    m_sims["A"]->Command("unplug");
    m_sims["A"]->Stop();
    Start("C", {"--os", "303", "--build", "1"});
    ASSERT_TRUE(m_sims["C"]->WaitPublished(OrvanneTest::kWaitMs));
    ASSERT_TRUE(PastDecision());
    EXPECT_EQ(Ports()->GetProbeCount(), 0u);
    EXPECT_EQ(m_list.shown, 1);
    EXPECT_FALSE(Field(m_frame, 3).StartsWith("Connected")) << Field(m_frame, 3);

    // "Connect Instrument..." probes again.
    wxMenuItem* connect = m_frame->GetMenuBar()->FindItem(XRCID("ID_MENUITEM_SELECT_DEVICE"));
    EXPECT_TRUE(connect->IsEnabled());
    m_list.step = Pick("(v3.03 b1)");
    Command("ID_MENUITEM_SELECT_DEVICE");
    ASSERT_TRUE(WaitConnected(" v3.03")) << Field(m_frame, 3);
}

// An instrument whose content the program cannot handle. Before, the box
// opened under the list, and the list offered the instrument as if nothing
// had happened.
TEST_F(MultiDevice, ARefusedInstrumentIsExplainedFirstAndListedAsRefused)
{
    ExpectRefusedFirst({"--os", "302", "--content-version", "99"}, "(v3.02)", "Orvanne Is Outdated");
}

// An instrument whose OS is older than its product takes: the box and the
// row name the OS, not the product. Before, both said "Product Not
// Supported", and the box opened under the list.
TEST_F(MultiDevice, AnInstrumentWhoseOSIsTooOldIsRefusedForThatReason)
{
    ExpectRefusedFirst({"--model", "45", "--os", "98"}, "(v0.98)", "Instrument OS Not Supported");
}

// Picking an instrument that would be refused while another one works: the
// reason is shown and answered before the list comes back with the
// instrument refused, and the working connection stays. Before, the first
// instrument was said goodbye and dropped for an instrument that was then
// refused.
TEST_F(MultiDevice, PickingARefusedInstrumentKeepsTheWorkingConnection)
{
    CListWatchingQuestion question(m_list);
    question.buttons.push_back(Kolm::FileManager::SQuestion::ButtonOK);
    m_frame->SetQuestion(&question);
    Start("A", {"--os", "301", "--build", "7"});
    Start("OLD", {"--model", "45", "--os", "98"});
    Launch();
    m_list.step = Pick("(v3.01 b7)", 2);
    ASSERT_TRUE(WaitConnected(" v3.01")) << Field(m_frame, 3);
    ASSERT_TRUE(PastDecision());
    ASSERT_TRUE(PumpUntil([] { return !ListOpen(); }));
    const size_t traced = ReadFile(Trace("A")).size();

    bool picked = false;
    SProbeListItem refused;
    m_list.step = [&](CProbeListDialog* dialog) {
        const int row = FindRow(dialog, "(v0.98)");
        if (row < 0)
            return false;
        if (!picked) {
            picked = true;
            SelectRow(dialog, row);
            Press(dialog, wxID_OK);
            return true;
        }
        if (dialog->GetRows()[static_cast<size_t>(row)].compatible)
            return false;
        refused = dialog->GetRows()[static_cast<size_t>(row)];
        Press(dialog, wxID_CANCEL);
        return true;
    };
    Command("ID_MENUITEM_SELECT_DEVICE");
    ASSERT_TRUE(PumpUntil([&] { return !refused.text.empty() && !ListOpen(); })) << Field(m_frame, 3);
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_EQ(question.asked[0].caption, "Instrument OS Not Supported");
    EXPECT_TRUE(question.asked[0].text.StartsWith("The OS version of the connected ")) << question.asked[0].text;
    EXPECT_FALSE(question.listOpen[0]) << "the box came up over the list";
    EXPECT_TRUE(refused.text.EndsWith(" (v0.98) Refused: Instrument OS Not Supported")) << refused.text;
    ASSERT_TRUE(PastDecision());
    EXPECT_TRUE(Field(m_frame, 3).StartsWith("Connected to ")) << Field(m_frame, 3);
    EXPECT_TRUE(Field(m_frame, 3).Contains(" v3.01")) << Field(m_frame, 3);
    EXPECT_EQ(m_frame->GetManager()->GetState(), Kolm::ProtocolManager::CManager::StateIdle);
    const std::string after = ReadFile(Trace("A")).substr(traced);
    EXPECT_EQ(after.find("InvalidateEnable"), std::string::npos) << "the working instrument was said goodbye";
    m_frame->SetQuestion(&m_question);
}
