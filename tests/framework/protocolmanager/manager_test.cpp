// The protocol manager without an instrument on the wire: its protocol check
// and texts, a made-up instrument behind a port manager without USB, and the
// answers it gives while nothing is connected.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/filemodel/command.h"
#include "framework/protocolmanager/manager.h"
#include "managerharness.h"
#include "support/scriptedquestion.h"
#include "usbtestsupport.h"

using Kolm::FileManager::ICommand;
using Kolm::ProtocolManager::CManager;
using ManagerTest::CFakePortManager;
using ManagerTest::CProgressLog;
using ManagerTest::CWindowLog;
using ManagerTest::MadeUpInstrument;

namespace {

// Protocol ids, used as the first number of each pair given to MadeUpInstrument. They are separate
// from the bit mask that CheckProtocolsText takes: the table below has id 12 and id 6 checked
// under mask 0x06, id 13 under 0x08 and id 10 under 0x10.
constexpr int kFT = 12;
constexpr int kUI = 6;
constexpr int kMIDIX = 13;
constexpr int kInstr = 10;

// The name and version come from MadeUpInstrument, which sets the product name to Vesk Test; OS
// version 300 is printed as v3.00.
const char* const kHead = "The connected Vesk Test (v3.00) does not support required protocols:\n\n";

struct SProtocolCase
{
    const char* label;
    std::vector<std::pair<int, int>> protocols;
    // Pairs of protocol id and version. An id left out of the list means the instrument does not
    // offer that protocol.
    int required;
    bool ok;
    const char* lines; // what the failures append
};

// Failures are appended in a fixed order, file transfer before UI, so the case without protocols
// yields both texts in one string. File transfer passes at 3, 7 and 10. Version 2 blames the
// instrument's OS and version 11 blames the program, so the user is told which side to update.
TEST(ManagerTexts, CheckProtocolsTable)
{
    const SProtocolCase cases[] = {
        {"file transfer 2",
         {{kFT, 2}, {kUI, 1}},
         0x06,
         false,
         "FileTransfer protocol v10 (or minimum V3) is required, v2 was found.\n(Vesk instrument OS seems "
         "outdated)\n"},
        {"file transfer 11",
         {{kFT, 11}, {kUI, 1}},
         0x06,
         false,
         "FileTransfer protocol v10 (or minimum V3) is required, v11 was found.\n(Orvanne seems outdated)\n"},
        {"file transfer 3", {{kFT, 3}, {kUI, 1}}, 0x06, true, ""},
        {"file transfer 10", {{kFT, 10}, {kUI, 1}}, 0x06, true, ""},
        {"no file transfer", {{kUI, 1}}, 0x06, false, "FileTransfer protocol is not supported.\n"},
        {"no UI", {{kFT, 10}}, 0x06, false, "UI Protocol is not supported"},
        {"UI 2", {{kFT, 10}, {kUI, 2}}, 0x06, false, "UI protocol v1 is required, v2 was found.\n"},
        {"nothing", {}, 0x06, false, "FileTransfer protocol is not supported.\nUI Protocol is not supported"},
        {"MIDIX 1", {{kMIDIX, 1}}, 0x08, false, "MIDIX protocol v0 is required, v1 was found.\n"},
        {"no MIDIX", {}, 0x08, false, "MIDIX protocol is not supported.\n"},
        {"instrument control 4", {{kInstr, 4}}, 0x10, false, "Instrument Protocol v4 is not supported"},
        {"instrument control 2", {{kInstr, 2}}, 0x10, true, ""},
        {"instrument control 3", {{kInstr, 3}}, 0x10, true, ""},
        {"no instrument control", {}, 0x10, false, "Instrument Protocol is not supported"},
        // The main window's mask never looks at MIDIX or instrument control.
        {"main mask ignores others", {{kFT, 7}, {kUI, 1}, {kInstr, 9}}, 0x06, true, ""},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, because the check appends to the text it is given; a
        // shared one would carry failures over to the next row.
        wxString text;
        const auto info = MadeUpInstrument(43, 300, 1, c.protocols);
        EXPECT_EQ(CManager::CheckProtocolsText(info, c.required, text), c.ok) << c.label;
        EXPECT_EQ(text.ToStdString(), c.lines) << c.label;
    }
}

TEST(ManagerTexts, ConnectionTextAndProductTabs)
{
    // The version number counts hundredths: 1250 becomes 12 and 50, and 300 keeps both zeros. The
    // build number is shown for 301 but left out for 300 and 1250.
    EXPECT_EQ(CManager::ConnectionText("Vesk A1", 300, 12), "Connected to Vesk A1 v3.00");
    EXPECT_EQ(CManager::ConnectionText("Vesk A1", 301, 12), "Connected to Vesk A1 v3.01 b12");
    EXPECT_EQ(CManager::ConnectionText("Vesk A1", 1250, 7), "Connected to Vesk A1 v12.50");

    // The samples sit on both sides of each step. One tab is dropped for every full 24 units of
    // width, starting from five and never going below two: 47 / 24 = 1 gives four tabs, while 200
    // / 24 = 8 is held at two.
    const struct
    {
        int width;
        int tabs;
    } widths[] = {{0, 5}, {23, 5}, {24, 4}, {47, 4}, {48, 3}, {71, 3}, {72, 2}, {200, 2}};
    for (const auto& w : widths)
        EXPECT_EQ(CManager::ProductNameTabs(w.width), wxString(wxT('\t'), size_t(w.tabs))) << w.width;
}

// A manager whose port manager is a fake with a made-up instrument.
class ManagerFakeTest : public ::testing::Test
{
protected:
    // Builds a new manager for the given mode; a second call in the same test replaces the first
    // manager and repoints m_port. The maker lambda holds its own copy of info, so it does not
    // depend on the caller's object.
    void Make(int mode, const Kolm::USB::SInstrumentInfo& info,
              const Kolm::USB::SDeviceFilter& filter = Kolm::USB::SDeviceFilter::MainWindowFilter(false))
    {
        const int required = CManager::kMainWindowProtocols;
        const int features = CManager::kMainWindowFeatures;
        m_manager.reset(new CManager(
            filter, &required, &features, &m_log, &m_progress, Kolm::FileManager::SFileManagerOptions(), mode,
            &m_question, [this, info](Kolm::ProtocolManager::IPortManager*, const Kolm::USB::SDeviceFilter&, int) {
                auto pm = std::make_unique<CFakePortManager>(info);
                // Taken before ownership leaves with the returned pointer, so that tests can still
                // read the calls the fake records.
                m_port = pm.get();
                return pm;
            }));
        // The log needs the manager to register pages when a partition list arrives. It can only
        // be set once the constructor has returned.
        m_log.manager = m_manager.get();
    }

    // Declaration order matters here. The manager holds pointers to the log, the progress log and
    // the question, so it is declared last and destroyed first. The progress log refers to the
    // window log and must follow it.
    CWindowLog m_log;
    CProgressLog m_progress{m_log};
    TestSupport::CScriptedQuestion m_question;
    // Not owned; valid only while the manager that received the fake is alive.
    CFakePortManager* m_port = nullptr;
    std::unique_ptr<CManager> m_manager;
};

// OnConnected is never called here, so the manager stays in its initial unconnected state
// throughout.
TEST_F(ManagerFakeTest, NothingConnectedAnswersNotConnected)
{
    Make(0, MadeUpInstrument(43, 300, 1, {}));
    ManagerTest::CPage page;
    const Kolm::FileManager::FileIdList ids = {Kolm::FileManager::SFileId(0, 0, 0)};
    EXPECT_EQ(m_manager->Register(0, &page), ICommand::NotConnected);
    EXPECT_EQ(m_manager->DeleteAsync(ids), ICommand::NotConnected);
    EXPECT_EQ(m_manager->EraseAsync(0), ICommand::NotConnected);
    EXPECT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), ICommand::NotConnected);
    EXPECT_EQ(m_manager->DownloadAutoAsync(Kolm::FileManager::SLocation(0, -1, -1),
                                           Kolm::FileManager::CLocalFileCollection(), 0),
              ICommand::NotConnected);
    EXPECT_EQ(m_manager->ErrorText(3), "Not connected");
    EXPECT_FALSE(m_manager->IsConnected());
    EXPECT_FALSE(m_manager->QueuePost());
    EXPECT_EQ(m_manager->GetPartition(0), nullptr);
    EXPECT_EQ(m_manager->GetPartitionCount(), 0);
    EXPECT_EQ(m_manager->Backup(), 4);
    EXPECT_EQ(m_manager->Restore(), 4);
    // Feature entry points without a connection touch nothing.
    m_manager->Relink(ids[0]);
    m_manager->ExportSoundLists();
    EXPECT_EQ(m_manager->UploadBundle(ids, -1, wxString()), ICommand::NotConnected);
    // The scripted question records what it is asked, so empty lists show that the feature calls
    // above gave up before bothering the user.
    EXPECT_TRUE(m_question.asked.empty());
    EXPECT_TRUE(m_question.fileChoices.empty());

    // Cache settings without a file manager are refused and not kept.
    CManager::SCacheRecord before;
    // The settings are compared with what was read beforehand, not with fixed defaults, so the
    // test holds whatever the defaults are.
    m_manager->GetCacheSettings(before);
    CManager::SCacheRecord wanted{wxT("/tmp/elsewhere"), true, 20000};
    EXPECT_FALSE(m_manager->SetCacheSettings(wanted));
    CManager::SCacheRecord after;
    m_manager->GetCacheSettings(after);
    EXPECT_EQ(after.folder, before.folder);
    EXPECT_EQ(after.enabled, before.enabled);
    EXPECT_EQ(after.limitMB, before.limitMB);
}

TEST_F(ManagerFakeTest, QuitWithoutInstrumentIsReadyAtOnce)
{
    Make(0, MadeUpInstrument(43, 300, 1, {}));
    EXPECT_EQ(m_manager->RequestQuitWindow(), 0);
    // Compares the whole log, so any other line reported on the way out would fail the test too.
    EXPECT_EQ(m_log.lines, std::vector<std::string>{"quit-ready"});
}

TEST_F(ManagerFakeTest, PortManagerQuitInSeveralInstrumentModeContinuesThere)
{
    Make(1, MadeUpInstrument(43, 300, 1, {}));
    // The call goes through the IPortManager interface, which is a different request from the
    // window's own RequestQuitWindow below. This one must be passed on to the port manager and
    // leave the window log without quit-ready.
    static_cast<Kolm::ProtocolManager::IPortManager*>(m_manager.get())->RequestQuit();
    EXPECT_EQ(m_port->calls, std::vector<std::string>{"continue-quit"});
    EXPECT_EQ(m_log.Count("quit-ready"), 0);
    // The window's own request is answered to the window.
    EXPECT_EQ(m_manager->RequestQuitWindow(), 0);
    EXPECT_EQ(m_log.Count("quit-ready"), 1);
}

// In several-instrument mode a refused instrument is disconnected and the
// user may choose another, once the connection callback has returned.
TEST_F(ManagerFakeTest, RejectionInSeveralInstrumentModeRunsAfterTheCallback)
{
    const struct
    {
        const char* label;
        Kolm::USB::SInstrumentInfo info;
        const char* shown;
    } cases[] = {
        {"no UI", MadeUpInstrument(43, 300, 1, {{kFT, 10}}), "protocol-error:"},
        // Answered before the list of instruments comes back, through the
        // question interface.
        {"unknown model", MadeUpInstrument(999, 300, 1, {{kFT, 10}, {kUI, 1}}), "Product Not Supported"},
    };
    for (const auto& c : cases) {
        // The log and the question belong to the fixture and outlive each round, so they are
        // emptied by hand. The fake port manager is new after Make and starts with no calls.
        m_log.lines.clear();
        m_question.asked.clear();
        Make(1, c.info, Kolm::USB::SDeviceFilter::MainWindowFilter(true));
        static_cast<Kolm::ProtocolManager::IPortManager*>(m_manager.get())->OnConnected();
        // The two refusals surface in different places, one as a line in the window log and the
        // other as a question's caption, so either one satisfies the check.
        const bool asked = !m_question.asked.empty() && m_question.asked[0].caption == c.shown;
        EXPECT_TRUE(m_log.Has(c.shown) || asked) << c.label;
        // Still empty right after OnConnected returns: disconnecting inside the callback would
        // tear down the connection that is reporting itself.
        EXPECT_TRUE(m_port->calls.empty()) << c.label;
        // Runs the event loop until both deferred calls have arrived, and fails if they do not
        // come within the wait limit.
        EXPECT_TRUE(UsbTest::PumpUntil([&] { return m_port->calls.size() == 2; }, OrvanneTest::kWaitMs)) << c.label;
        EXPECT_EQ(m_port->calls, (std::vector<std::string>{"disconnect", "select"})) << c.label;
        EXPECT_EQ(m_manager->GetState(), CManager::StateIdle) << c.label;
        // A refused instrument must not get as far as a finished sync or a busy report.
        EXPECT_EQ(m_log.Count("sync:0"), 0) << c.label;
        EXPECT_EQ(m_log.Count("busy"), 0) << c.label;
    }
}

TEST_F(ManagerFakeTest, ProtocolRefusalTextCarriesTheUpdateAdvice)
{
    Make(1, MadeUpInstrument(43, 300, 1, {{kFT, 2}, {kUI, 1}}));
    static_cast<Kolm::ProtocolManager::IPortManager*>(m_manager.get())->OnConnected();
    const int at = m_log.Find("protocol-error:");
    // Find gives -1 when nothing matches. The test has to stop here, since the result is used as
    // an index next.
    ASSERT_GE(at, 0);
    const std::string& text = m_log.lines[size_t(at)];
    // Position 0 means the message starts with the heading, with nothing in front of it.
    EXPECT_EQ(text.find(std::string("protocol-error:") + kHead), 0u) << text;
    // The first newline after the advice belongs to the protocol failure itself and the other two
    // separate the closing sentence. The match ends before the download location, which is left
    // unchecked.
    EXPECT_NE(
        text.find("v2 was found.\n(Vesk instrument OS seems outdated)\n\n\nThe latest software is available from "),
        std::string::npos)
        << text;
}

TEST_F(ManagerFakeTest, SupportedProductsTextMeasuresNamesThroughTheQuestion)
{
    // The filter admits two products. The first call leaves out 44 through its last argument, and
    // the second leaves out none, hence one line and then two.
    const int32_t ids[] = {43, 44};
    Make(0, MadeUpInstrument(43, 300, 1, {}), Kolm::USB::SDeviceFilter(0, ids, 2));
    // 23 is the widest name that still gets five tabs; see the ProductNameTabs table above.
    m_question.defaultTextWidth = 23;
    wxString text;
    m_manager->GetSupportedProductsText(text, true, {44});
    EXPECT_TRUE(text.StartsWith("Supported Products (and OS Versions):\n\nProduct\t\t\tMininum\tRecommended\n"));
    // One line, for 43 only, with five tabs after a narrow name.
    const wxString body =
        text.Mid(wxString("Supported Products (and OS Versions):\n\nProduct\t\t\tMininum\tRecommended\n").length());
    EXPECT_EQ(body.Freq('\n'), 1) << body;
    EXPECT_TRUE(body.StartsWith(" ")) << body;
    EXPECT_NE(body.Find(wxT("\t\t\t\t\t v")), wxNOT_FOUND) << body;
    // Searching for five tabs would also succeed inside a run of six, so a longer run is ruled out
    // separately.
    EXPECT_EQ(body.Find(wxT("\t\t\t\t\t\t")), wxNOT_FOUND) << body;

    // 80 / 24 = 3 full steps, which brings the padding down to the minimum of two tabs.
    m_question.defaultTextWidth = 80;
    m_manager->GetSupportedProductsText(text, false, {});
    EXPECT_TRUE(text.StartsWith("Supported Products (OS Versions):\n\nProduct\t\t\tMininum\n"));
    const wxString lines = text.Mid(wxString("Supported Products (OS Versions):\n\nProduct\t\t\tMininum\n").length());
    EXPECT_EQ(lines.Freq('\n'), 2) << lines;
    EXPECT_EQ(lines.Find(wxT("\t\t\t")), wxNOT_FOUND) << lines;
}

} // namespace
