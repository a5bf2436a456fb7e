// The protocol manager against the simulated instrument program, run as a
// child in a private device directory; the test plays the main window.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/port/portusb.h"
#include "framework/protocol/filetransfer/filetransfer.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/protocolmanager/manager.h"
#include "framework/protocolmanager/portmanager.h"
#include "framework/usb/factory.h"
#include "framework/usb/streamduplex.h"
#include "framework/usb/usbman.h"
#include "framework/filemanager/util/util_fixture.h"
#include "managerharness.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "usbtestsupport.h"

using Kolm::FileManager::ICommand;
using Kolm::FileManager::SLocation;
using Kolm::ProtocolManager::CManager;
namespace Feature = Kolm::FileManager::Feature;
using ManagerTest::CFakeFeature;
using ManagerTest::CProgressLog;
using ManagerTest::CWindowLog;
using UsbTest::PumpUntil;

namespace {

using OrvanneTest::kWaitMs;

// Index of the first name containing what at or after from; -1 when none.
int FindName(const std::vector<std::string>& names, const std::string& what, int from = 0)
{
    for (int i = from < 0 ? 0 : from; i < int(names.size()); ++i)
        if (names[size_t(i)].find(what) != std::string::npos)
            return i;
    return -1;
}

// How many names contain what.
int Count(const std::vector<std::string>& names, const std::string& what)
{
    return int(std::count_if(names.begin(), names.end(),
                             [&](const std::string& name) { return name.find(what) != std::string::npos; }));
}

// Polls until done() holds, without running the event loop; false after
// kWaitMs.
bool PollUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string all;
    for (auto& n : names)
        all += n + " ";
    return all;
}

class ManagerSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tmp = ManagerTest::MakeScratchFolder("pmtest");
        ASSERT_FALSE(m_tmp.empty());
    }
    void TearDown() override
    {
        m_manager.reset();
        m_sims.clear();
        ManagerTest::RemoveFolder(m_tmp);
    }
    static void TearDownTestSuite() { s_shared.reset(); }

    void Start(const Kolm::USB::SDeviceFilter& filter = Kolm::USB::SDeviceFilter::MainWindowFilter(false), int mode = 0,
               CManager::PortManagerMaker maker = CManager::PortManagerMaker())
    {
        const int required = CManager::kMainWindowProtocols;
        const int features = CManager::kMainWindowFeatures;
        Kolm::FileManager::SFileManagerOptions options;
        options.cacheFolder = wxString(m_tmp + "/cache");
        m_manager.reset(new CManager(filter, &required, &features, &m_log, &m_progress, options, mode, &m_question,
                                     std::move(maker), ManagerTest::FakeFeatures(&m_made)));
        m_log.manager = m_manager.get();
    }

    // Plugs an instrument in; its frames are traced. The first one of the
    // usual options is the suite's shared instrument, as it started.
    TestSupport::CSimProcess& Plug(const std::vector<std::string>& extra = {})
    {
        const int n = int(m_sims.size()) + (m_shared ? 1 : 0);
        if (n == 0 && extra.empty() && m_store.empty()) {
            if (!s_shared)
                s_shared.reset(new TestSupport::CSharedSim({"--serial", "PM0"}));
            std::string error;
            m_shared = s_shared->Fresh(m_dir.Path(), error);
            m_trace = s_shared->TracePath();
            if (m_shared)
                return *m_shared;
            ADD_FAILURE() << error;
        }
        m_trace = m_tmp + "/trace" + std::to_string(n);
        std::vector<std::string> args = {
            "--device-dir", m_dir.Path(),
            "--store",      m_store.empty() ? m_tmp + "/store" + std::to_string(n) : m_store,
            "--serial",     "PM" + std::to_string(n),
            "--trace",      m_trace};
        args.insert(args.end(), extra.begin(), extra.end());
        m_sims.emplace_back(new TestSupport::CSimProcess);
        EXPECT_TRUE(m_sims.back()->Start(args));
        return *m_sims.back();
    }

    bool WaitFor(const std::string& prefix, int from = 0)
    {
        return PumpUntil([&] { return m_log.Find(prefix, from) >= 0; }, kWaitMs);
    }

    // Plugs an instrument and waits until the window is told it is idle.
    void Connect(const std::vector<std::string>& extra = {})
    {
        Plug(extra);
        ASSERT_TRUE(WaitFor("idle:")) << Joined(m_log.lines);
    }

    bool WaitIdle()
    {
        return PumpUntil([&] { return m_manager->GetState() == CManager::StateIdle; }, kWaitMs);
    }

    // The reply timer of the protocol that sends `message`.
    Kolm::Port::CTimeoutHandler* ReplyTimerOf(const std::string& message) const
    {
        if (message.rfind("UI.", 0) == 0) {
            auto* ui = m_manager->GetUIManager();
            return ui ? &ui->GetProtocol() : nullptr;
        }
        auto* fm = m_manager->GetFileManager();
        return fm ? &fm->GetTransferHandler() : nullptr;
    }
    // Cuts short the wait for the reply that the simulator keeps back
    // (silence): once the instrument's trace shows the request `message`
    // received (`count` of them, where a download streams its blocks and the
    // one reply comes after the last) and its protocol waits for the reply,
    // the reply timer is restarted with a short time. Every other request
    // keeps the program's own time-out, long enough for any healthy reply of
    // a loaded machine. A spoiled reply (a bad CRC) is not for this: it comes
    // and ends its wait by itself, and a wait cut short races with it. A late
    // one lands in the wait of the request after the time-out, the
    // recovery's listing, and one taken at once has that listing out by the
    // time this looks, whose wait would be cut instead. Either way the
    // listing fails and the window drops the row of a file the instrument
    // stored. Nothing is cut when the work ended by itself first (`ended`).
    // False when neither came.
    bool CutReplyWaitShort(
        const std::string& message, const std::function<bool()>& ended,
        const std::function<int()>& count = [] { return 1; })
    {
        const auto waiting = [&] {
            Kolm::Port::CTimeoutHandler* timer = ReplyTimerOf(message);
            return timer && timer->IsTimeoutRunning();
        };
        const auto received = [&] {
            const auto names = TestSupport::TraceNames(m_trace);
            return int(std::count(names.begin(), names.end(), message)) >= count();
        };
        if (!PumpUntil([&] { return received() && (waiting() || ended()); }, kWaitMs))
            return false;
        if (waiting())
            ReplyTimerOf(message)->StartTimeout(kHeldReplyTimeoutMs);
        return true;
    }
    static constexpr int kHeldReplyTimeoutMs = 300;

    // The first file of the instrument, as the file manager lists it.
    Kolm::FileManager::SFileId AnyFile()
    {
        for (int i = 0; i < m_manager->GetPartitionCount(); ++i) {
            Kolm::FileManager::CPartition* record = m_manager->GetPartition(i);
            if (record && record->GetFileCount() > 0)
                return record->FilesBegin()->first;
        }
        return Kolm::FileManager::SFileId(-1);
    }

    // The names and sizes of a partition's files as the window lists them.
    std::map<std::string, long> Listed(int partition)
    {
        std::map<std::string, long> listed;
        Kolm::FileManager::CPartition* record = m_manager->GetPartition(partition);
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
            listed[it->second->GetName().ToStdString()] = long(it->second->GetSize());
        return listed;
    }

    // A file in the test folder.
    wxString MakeFile(const std::string& name)
    {
        const std::string path = m_tmp + "/" + name;
        std::ofstream(path) << "not really a sound";
        return wxString(path);
    }

    // A program file that the first partition takes.
    Kolm::FileManager::CLocalFileCollection Program(const std::string& name, size_t size)
    {
        const wxString path = wxString(m_tmp + "/" + name + ".vkp");
        EXPECT_TRUE(UtilTest::WriteContainer(path, "vkp", -1, -1, std::vector<uint8_t>(size, 7)));
        Kolm::FileManager::CLocalFileCollection files;
        files.AddFile(path);
        return files;
    }

    UsbTest::CDeviceDir m_dir;
    std::string m_tmp;
    std::string m_store; // when set, every instrument plugged uses this store, the shared one none, the shared one none
    std::string m_trace;
    CWindowLog m_log;
    CProgressLog m_progress{m_log};
    TestSupport::CScriptedQuestion m_question;
    std::vector<CFakeFeature*> m_made;
    std::vector<std::unique_ptr<TestSupport::CSimProcess>> m_sims;
    TestSupport::CSimProcess* m_shared = nullptr; // the suite's, when plugged
    std::unique_ptr<CManager> m_manager;
    static inline std::unique_ptr<TestSupport::CSharedSim> s_shared;
};

class ManagerSyncTest : public ManagerSimTest, public ::testing::WithParamInterface<int>
{};

TEST_P(ManagerSyncTest, ConnectsAndSynchronises)
{
    const int version = GetParam();
    Start();
    Connect({"--ft-version", std::to_string(version), "--os", "301", "--build", "12"});

    // The window's view, in order.
    const int connected = m_log.Find("status3:Connected to ");
    ASSERT_GE(connected, 0) << Joined(m_log.lines);
    EXPECT_NE(m_log.lines[size_t(connected)].find(" b12"), std::string::npos) << m_log.lines[size_t(connected)];
    const int syncing = m_log.Find("status0:Synchronizing...", connected);
    const int busy = m_log.Find("busy", syncing);
    const int list = m_log.Find("partition-list", busy);
    const int synced = m_log.Find("sync:0", list);
    const int idle = m_log.Find("idle:0", synced);
    EXPECT_TRUE(syncing > connected && busy > syncing && list > busy && synced > list && idle > synced)
        << Joined(m_log.lines);
    EXPECT_EQ(m_log.CountPrefix("box:"), 0) << Joined(m_log.lines);
    EXPECT_EQ(m_manager->GetFileTransferVersion(), version);
    ASSERT_GT(m_manager->GetPartitionCount(), 0);
    EXPECT_EQ(int(m_log.pages.size()), m_manager->GetPartitionCount());
    // Every page heard its partition's list.
    for (auto& page : m_log.pages)
        EXPECT_GE(static_cast<ManagerTest::CPage*>(page.get())->updates, 1);
    // The features exist once the synchronisation has ended.
    EXPECT_EQ(m_made.size(), 3u);

    // On the wire, in order.
    const auto wire = TestSupport::TraceNames(m_trace);
    int at = FindName(wire, "UI.CQryInfo");
    at = FindName(wire, "UI.CReqBegin", at);
    at = FindName(wire, "UI.CReqText", at);
    ASSERT_GE(at, 0) << Joined(wire);
    if (version >= 5) {
        at = FindName(wire, "Reset", at);
        ASSERT_GE(at, 0) << Joined(wire);
    }
    at = FindName(wire, "PartList", at);
    ASSERT_GE(at, 0) << Joined(wire);
    at = FindName(wire, "Bank", at);
    ASSERT_GE(at, 0) << Joined(wire);
    const int content = FindName(wire, "ContentVersion", at);
    if (version >= 8) {
        ASSERT_GE(content, 0) << Joined(wire);
        at = content;
    } else {
        EXPECT_EQ(content, -1) << Joined(wire);
    }
    at = FindName(wire, "InvalidateEnable", at);
    ASSERT_GE(at, 0) << Joined(wire);
    at = FindName(wire, "CQryPartState", at);
    at = FindName(wire, "CQryFileIterate", at);
    ASSERT_GE(at, 0) << Joined(wire);
    at = FindName(wire, "UI.CReqEnd", at);
    ASSERT_GE(at, 0) << Joined(wire);
}

INSTANTIATE_TEST_SUITE_P(FileTransferVersions, ManagerSyncTest, ::testing::Values(3, 7, 10));

class ManagerEveryModelTest : public ManagerSimTest, public ::testing::WithParamInterface<int>
{};

// A new instrument of every model the program supports connects and
// synchronises: its new store reports content its product takes (before, a
// new store of model 38 reported content version 0 and was refused as
// outdated).
TEST_P(ManagerEveryModelTest, NewInstrumentConnectsWithoutARefusal)
{
    const std::vector<std::string> identity = ManagerTest::ModelIdentity(GetParam());
    ASSERT_FALSE(identity.empty()) << "no variant of the model is taken";
    Start();
    Plug(identity);
    ASSERT_TRUE(PumpUntil(
        [&] { return m_log.Has("sync:") || m_log.Has("status3:Not connected") || !m_question.asked.empty(); }, kWaitMs))
        << Joined(m_log.lines);
    ASSERT_TRUE(WaitFor("idle:")) << Joined(m_log.lines);
    EXPECT_TRUE(m_log.Has("sync:0")) << Joined(m_log.lines);
    EXPECT_TRUE(m_question.asked.empty()) << m_question.asked.front().caption;
    EXPECT_EQ(m_log.CountPrefix("box:"), 0) << Joined(m_log.lines);
    EXPECT_TRUE(m_manager->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Models, ManagerEveryModelTest, ::testing::ValuesIn(ManagerTest::KnownModelIds()));

// Each refusal ends idle and not connected, and the next instrument connects.
// The shared instrument: a case that changes its store leaves nothing to
// the next, which meets the store as seeded.
TEST_F(ManagerSimTest, SharedInstrumentMeetsEveryCaseAsSeeded)
{
    Start();
    Connect();
    const ManagerTest::FileSnapshot seeded = ManagerTest::SnapshotFiles(*m_manager);
    const Kolm::FileManager::SFileId id = AnyFile();
    ASSERT_GE(id.partition, 0);
    ASSERT_EQ(m_manager->DeleteAsync({id}), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_NE(ManagerTest::SnapshotDifferences(seeded, ManagerTest::SnapshotFiles(*m_manager)), "");

    // The next case, as the fixture runs it.
    m_manager.reset();
    m_made.clear();
    m_log.pages.clear();
    m_log.lines.clear();
    m_shared = nullptr;
    Start();
    Connect();
    ASSERT_NE(m_shared, nullptr);
    EXPECT_EQ(ManagerTest::SnapshotDifferences(seeded, ManagerTest::SnapshotFiles(*m_manager)), "");
}

TEST_F(ManagerSimTest, RefusedInstrumentsEndIdleAndTheNextOneConnects)
{
    const struct
    {
        const char* label;
        std::vector<std::string> args;
        const char* shown;
    } cases[] = {
        {"unknown model", {"--model", "999"}, "progress-box:Product Not Supported"},
        {"no UI protocol", {"--fault", "no-ui"}, "protocol-error:"},
        {"content too new", {"--content-version", "99"}, "asked:Orvanne Is Outdated"},
    };
    Start(Kolm::USB::SDeviceFilter::MainWindowFilter(true));
    for (const auto& c : cases) {
        m_log.lines.clear();
        m_question.asked.clear();
        TestSupport::CSimProcess& sim = Plug(c.args);
        ASSERT_TRUE(PumpUntil(
            [&] {
                if (std::string(c.shown).rfind("asked:", 0) == 0)
                    return !m_question.asked.empty() && m_log.Has("status3:Not connected");
                return m_log.Has(c.shown) && m_log.Has("status3:Not connected");
            },
            kWaitMs))
            << c.label << ": " << Joined(m_log.lines);
        if (std::string(c.shown).rfind("asked:", 0) == 0) {
            EXPECT_EQ(m_question.asked.front().caption, "Orvanne Is Outdated") << c.label;
        }
        if (std::string(c.label) == "no UI protocol") {
            EXPECT_NE(m_log.lines[size_t(m_log.Find("protocol-error:"))].find("UI Protocol is not supported"),
                      std::string::npos);
        }
        EXPECT_EQ(m_manager->GetState(), CManager::StateIdle) << c.label;
        EXPECT_FALSE(m_manager->IsConnected()) << c.label;
        EXPECT_EQ(m_log.Count("sync:0"), 0) << c.label;
        EXPECT_EQ(m_log.CountPrefix("idle:"), 0) << c.label;
        // A refused device stays refused until it is unplugged.
        sim.Stop();
    }
    m_log.lines.clear();
    Connect();
    EXPECT_TRUE(m_log.Has("sync:0")) << Joined(m_log.lines);
    EXPECT_TRUE(m_manager->IsConnected());
    // And an unplug is noticed.
    m_sims.back()->Stop();
    ASSERT_TRUE(WaitFor("disconnected")) << Joined(m_log.lines);
    EXPECT_FALSE(m_manager->IsConnected());
    EXPECT_TRUE(m_made.empty() || m_manager->GetFeatureHandler()->GetFeature(2) == nullptr);
}

TEST_F(ManagerSimTest, BusyRefusalAndDirectMode)
{
    Start();
    Connect();
    m_log.lines.clear();
    ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
    ASSERT_EQ(m_manager->GetState(), CManager::StateOperation);
    EXPECT_EQ(m_log.Count("busy"), 1);

    const Kolm::FileManager::FileIdList ids = {Kolm::FileManager::SFileId(0, 0, 0)};
    const Kolm::FileManager::CLocalFileCollection none;
    const wxString marker = m_manager->GetLastErrorText();
    // Refusals that leave the last error alone.
    EXPECT_EQ(m_manager->EraseAsync(0), ICommand::NotReady);
    EXPECT_EQ(m_manager->FormatAsync(0), ICommand::NotReady);
    EXPECT_EQ(m_manager->GetPartitionStateAndFileListAsync(0), ICommand::NotReady);
    EXPECT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), ICommand::NotReady);
    EXPECT_EQ(m_manager->UploadBank(0, 0, wxString(m_tmp), 0), ICommand::NotReady);
    EXPECT_EQ(m_manager->GetLastErrorText(), marker);
    // Refusals that say why.
    const struct
    {
        const char* label;
        std::function<int()> call;
    } said[] = {
        {"copy", [&] { return m_manager->CopyAsync(ids, ids); }},
        {"set focus", [&] { return m_manager->SetFocusAsync(ids[0]); }},
        {"get focus", [&] { return m_manager->GetFocusAsync(0); }},
        {"upload stream", [&] { return m_manager->UploadStreamAsync(ids[0], nullptr); }},
    };
    for (const auto& s : said) {
        EXPECT_EQ(s.call(), ICommand::NotReady) << s.label;
        EXPECT_EQ(m_manager->GetLastErrorText(), "Instrument is not ready") << s.label;
    }
    // Direct mode: joins the running work at once, starts no batch of its own.
    EXPECT_EQ(m_manager->DeleteAsync({Kolm::FileManager::SFileId(40, 0, 0)}), ICommand::ArgumentError);
    EXPECT_EQ(m_log.Count("busy"), 1);
    EXPECT_EQ(m_manager->GetState(), CManager::StateOperation);
    ASSERT_TRUE(WaitFor("idle:0")) << Joined(m_log.lines);
    EXPECT_EQ(m_log.Count("idle:0"), 1);
}

TEST_F(ManagerSimTest, UploadArgumentsAndFolderChoice)
{
    Start();
    Connect();
    EXPECT_EQ(m_manager->UploadAsync({}, 0, wxString(m_tmp)), ICommand::ArgumentError);
    EXPECT_EQ(m_manager->GetLastErrorText(), "Internal Error: Nothing to upload.");
    // An empty folder asks for one; closing the box cancels.
    EXPECT_EQ(m_manager->UploadAsync({Kolm::FileManager::SFileId(0, 0, 0)}, 0, wxString()), ICommand::Cancelled);
    ASSERT_EQ(m_question.folderMessages.size(), 1u);
    EXPECT_EQ(m_question.folderMessages[0], "Please select the folder where the uploaded files will be placed.");
    EXPECT_EQ(m_manager->GetState(), CManager::StateIdle);
}

TEST_F(ManagerSimTest, FailureBoxShowsTheFirstFailureOrTheFileManagersText)
{
    Start();
    Connect();
    // A clean of a partition the instrument does not have fails its entry,
    // which has a caption of its own.
    m_log.lines.clear();
    ASSERT_EQ(m_manager->EraseAsync(30), 0);
    ASSERT_TRUE(WaitFor("idle:")) << Joined(m_log.lines);
    const int status = m_log.Find("status0:Clean failed: ");
    const int box = m_log.Find("box:Clean Failed:");
    const int idle = m_log.Find("idle:1");
    EXPECT_TRUE(status >= 0 && box > status && idle > box) << Joined(m_log.lines);

    // An entry without a caption shows the file manager's last error text.
    m_log.lines.clear();
    ASSERT_EQ(m_manager->GetFocusAsync(30), 0);
    ASSERT_TRUE(WaitFor("idle:")) << Joined(m_log.lines);
    const int plain = m_log.Find("box:Operation Failed:");
    ASSERT_GE(plain, 0) << Joined(m_log.lines);
    EXPECT_GT(m_log.Find("idle:1"), plain);
}

// A cancel the window asks for ends the batch as cancelled: no failure box,
// and the window hears result 2.
TEST_F(ManagerSimTest, ACancelEndsTheBatchAsCancelledWithoutAFailureBox)
{
    Start();
    Connect();
    const Kolm::FileManager::SFileId id = AnyFile();
    ASSERT_GE(id.partition, 0);
    m_log.lines.clear();
    m_progress.cancelAnswer = true;
    ASSERT_EQ(m_manager->DeleteAsync({id}), 0);
    ASSERT_TRUE(WaitFor("idle:")) << Joined(m_log.lines);
    m_progress.cancelAnswer = false;
    EXPECT_GE(m_log.Find("idle:2"), 0) << Joined(m_log.lines);
    EXPECT_LT(m_log.Find("box:"), 0) << Joined(m_log.lines);
    EXPECT_GE(m_log.Find("progress-status:Cancelled"), 0) << Joined(m_log.lines);
}

TEST_F(ManagerSimTest, DroppedArchivesReachTheirFeatures)
{
    Start();
    Connect();
    ASSERT_EQ(m_made.size(), 3u);
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    ASSERT_NE(product, nullptr);

    // A backup archive while an operation runs: the box, nothing queued.
    Kolm::FileManager::CLocalFileCollection backup;
    backup.AddFile(MakeFile("old." + product->GetBackupExtension().ToStdString()));
    ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), backup, 0), 0);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].caption, "Restore");
    for (auto* f : m_made)
        for (auto& call : f->calls)
            EXPECT_EQ(call.find("restore:"), std::string::npos);
    ASSERT_TRUE(WaitIdle());
    // When idle the backup feature restores from it.
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), backup, 0), 0);
    int restores = 0;
    for (auto* f : m_made)
        for (auto& call : f->calls)
            restores += call.rfind("restore:", 0) == 0;
    EXPECT_EQ(restores, 1);

    // A bundle goes to the bundle feature of the partition that takes it.
    int bundlePartition = -1;
    for (int i = 0; i < m_manager->GetPartitionCount() && bundlePartition < 0; ++i) {
        Kolm::FileManager::CPartition* record = m_manager->GetPartition(i);
        Kolm::Product::SPartition* desc = product->GetPartitionByName(record->GetName());
        if (desc && desc->GetBundleType() != 0 && record->GetFlag(Kolm::FileManager::PartFlagDependencies))
            bundlePartition = i;
    }
    ASSERT_GE(bundlePartition, 0) << "the product has no bundle partition";
    const std::string ext = product->GetPartitionByName(m_manager->GetPartition(bundlePartition)->GetName())
                                ->GetBundleExtension()
                                .ToStdString();
    Kolm::FileManager::CLocalFileCollection bundle;
    bundle.AddFile(MakeFile("set." + ext));
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(bundlePartition, -1, -1), bundle, 0), 0);
    int bundles = 0;
    for (auto* f : m_made)
        for (auto& call : f->calls)
            bundles += call == "bundle:" + m_tmp + "/set." + ext + ":" + std::to_string(bundlePartition);
    EXPECT_EQ(bundles, 1);

    // An empty dropped folder goes to the bank feature, whose dialog the
    // user closes: nothing is downloaded.
    Kolm::FileManager::CLocalFileCollection folder;
    folder.SetFromFolder(true);
    m_log.lines.clear();
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), folder, 0), 0);
    int banks = 0;
    for (auto* f : m_made)
        for (auto& call : f->calls)
            banks += call.rfind("bank:0:", 0) == 0;
    EXPECT_EQ(banks, 1);
    EXPECT_EQ(m_log.Count("busy"), 0);
}

// Backup and restore ask for their archive, and a backup over an existing
// archive asks whether to update it; only what the user chose reaches the
// backup feature.
TEST_F(ManagerSimTest, BackupAndRestoreAskForTheirArchive)
{
    using Kolm::FileManager::SQuestion;
    Start();
    TestSupport::CSimProcess& sim = Plug();
    ASSERT_TRUE(WaitFor("idle:0")) << Joined(m_log.lines);
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    ASSERT_NE(product, nullptr);
    const std::string ext = product->GetBackupExtension().ToStdString();
    // What reached any feature, from the backup or restore entry points.
    const auto handed = [&] {
        std::vector<std::string> all;
        for (auto* f : m_made)
            for (auto& call : f->calls)
                if (call.rfind("backup:", 0) == 0 || call.rfind("restore:", 0) == 0)
                    all.push_back(call);
        return all;
    };

    // Busy: refused before any dialog.
    ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
    EXPECT_EQ(m_manager->Backup(), Feature::BackupBusy);
    EXPECT_EQ(m_manager->Restore(), Feature::BackupBusy);
    EXPECT_TRUE(m_question.fileChoices.empty());
    ASSERT_TRUE(WaitIdle());

    // The save dialog: closing it cancels.
    m_manager->SetLocalFolder(wxString(m_tmp));
    EXPECT_EQ(m_manager->Backup(), Feature::BackupCancelled);
    ASSERT_EQ(m_question.fileChoices.size(), 1u);
    const Kolm::FileManager::SFileChoice save = m_question.fileChoices[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.message, "Backup");
    EXPECT_EQ(save.folder, wxString(m_tmp));
    EXPECT_TRUE(save.file.StartsWith("Backup ") && save.file.EndsWith("." + ext)) << save.file;
    EXPECT_TRUE(save.filter.HasExtension(wxString(ext)));

    // A new archive: no question, a fresh backup; the working folder follows.
    const std::string folder = m_tmp + "/archives";
    ASSERT_TRUE(wxFileName::Mkdir(wxString(folder)));
    const std::string fresh = folder + "/fresh." + ext;
    m_question.files.push_back({wxString(fresh)});
    EXPECT_EQ(m_manager->Backup(), Feature::BackupStarted);
    EXPECT_TRUE(m_question.asked.empty());
    EXPECT_EQ(handed(), std::vector<std::string>{"backup:" + fresh + ":0"});
    EXPECT_EQ(m_manager->GetLocalFolder(), wxString(folder));

    // An existing archive: the update question; Cancel hands nothing on, OK
    // updates.
    const std::string existing = folder + "/old." + ext;
    std::ofstream(existing) << "an older backup";
    const struct
    {
        int button;
        int result;
        std::vector<std::string> handed;
    } answers[] = {
        {SQuestion::ButtonCancel, Feature::BackupCancelled, {"backup:" + fresh + ":0"}},
        {SQuestion::ButtonOK, Feature::BackupStarted, {"backup:" + fresh + ":0", "backup:" + existing + ":1"}},
    };
    for (const auto& a : answers) {
        m_question.asked.clear();
        m_question.files.push_back({wxString(existing)});
        m_question.buttons.push_back(a.button);
        EXPECT_EQ(m_manager->Backup(), a.result) << a.button;
        ASSERT_EQ(m_question.asked.size(), 1u) << a.button;
        const SQuestion& q = m_question.asked[0];
        EXPECT_EQ(q.caption, "Backup");
        EXPECT_EQ(q.text,
                  "A backup archive with this name already exists.\n\nDo you wish to update this backup "
                  "archive?");
        EXPECT_EQ(q.buttons, SQuestion::ButtonOK | SQuestion::ButtonCancel);
        EXPECT_EQ(handed(), a.handed) << a.button;
    }

    // The open dialog: closing it cancels; a chosen archive is restored.
    m_question.fileChoices.clear();
    EXPECT_EQ(m_manager->Restore(), Feature::BackupCancelled);
    ASSERT_EQ(m_question.fileChoices.size(), 1u);
    EXPECT_FALSE(m_question.fileChoices[0].save);
    EXPECT_EQ(m_question.fileChoices[0].message, "Restore");
    EXPECT_TRUE(m_question.fileChoices[0].filter.HasExtension(wxString(ext)));
    m_question.files.push_back({wxString(existing)});
    EXPECT_EQ(m_manager->Restore(), Feature::BackupStarted);
    EXPECT_EQ(handed().back(), "restore:" + existing);
    EXPECT_EQ(handed().size(), 3u);

    // Unplugged: not connected, no dialog.
    sim.Stop();
    ASSERT_TRUE(WaitFor("disconnected")) << Joined(m_log.lines);
    m_question.fileChoices.clear();
    EXPECT_EQ(m_manager->Backup(), Feature::BackupNotConnected);
    EXPECT_EQ(m_manager->Restore(), Feature::BackupNotConnected);
    EXPECT_TRUE(m_question.fileChoices.empty());
}

TEST_F(ManagerSimTest, QuitWhenIdleSaysGoodbyeAndWhenBusyRefuses)
{
    Start();
    Connect();
    // Busy: the box and 2; nothing else changes.
    ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
    EXPECT_EQ(m_manager->RequestQuitWindow(), 2);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].caption, "Operation In Progress");
    EXPECT_EQ(m_log.Count("quit-ready"), 0);
    ASSERT_TRUE(WaitIdle());

    // Idle: notices off, then the window may close; the link's goodbye
    // follows when the manager goes. (The display shows nothing that needs
    // ending: no batch is open.)
    const size_t before = TestSupport::TraceNames(m_trace).size();
    EXPECT_EQ(m_manager->RequestQuitWindow(), 0);
    ASSERT_TRUE(WaitFor("quit-ready")) << Joined(m_log.lines);
    EXPECT_EQ(m_log.CountPrefix("box:"), 0);
    // The abort frame ends the read that is pending when the port closes.
    // The read that the last reply completed is re-armed by the completion
    // thread, which may not have done so yet: the window closes once it has.
    Kolm::Port::CPortUSB* port = m_manager->GetPortManager()->GetPort();
    ASSERT_TRUE(port && port->GetStream());
    Kolm::USB::CUSBMan* usb = Kolm::USB::CFactory::GetInstance()->GetManager();
    ASSERT_TRUE(PumpUntil([&] { return usb->IsReadPending(port->GetStream()->GetSlot()); }, kWaitMs));
    m_manager.reset();
    // The goodbye reaches the instrument's trace in its own time.
    PumpUntil(
        [&] {
            const auto wire = TestSupport::TraceNames(m_trace);
            return FindName(std::vector<std::string>(wire.begin() + long(before), wire.end()), "Ctrl.") >= 0;
        },
        kWaitMs);
    const auto wire = TestSupport::TraceNames(m_trace);
    const std::vector<std::string> after(wire.begin() + long(before), wire.end());
    const int disable = FindName(after, "CReqInvalidateEnable");
    const int abort = FindName(after, "Ctrl.", disable);
    EXPECT_TRUE(disable >= 0 && abort > disable) << Joined(after);
    EXPECT_EQ(FindName(after, "UI.CReqBegin"), -1) << Joined(after);
}

// The one-instrument port manager standing in for the several-instrument
// one: it counts the switches that may go on after the goodbye.
class CSwitchCounter : public Kolm::ProtocolManager::CPortManager
{
public:
    using CPortManager::CPortManager;
    void ContinueAfterQuit() override { ++continued; }
    int continued = 0;
};

TEST_F(ManagerSimTest, SecondSwitchDuringTheGoodbyeLetsTheSwitchComplete)
{
    CSwitchCounter* counter = nullptr;
    Start(Kolm::USB::SDeviceFilter::MainWindowFilter(false), 1,
          [&](Kolm::ProtocolManager::IPortManager* manager, const Kolm::USB::SDeviceFilter& filter, int) {
              auto made = std::make_unique<CSwitchCounter>(manager, filter);
              counter = made.get();
              return std::unique_ptr<Kolm::ProtocolManager::CPortManagerBase>(std::move(made));
          });
    ASSERT_NE(counter, nullptr);
    Connect();
    auto* asPortManager = static_cast<Kolm::ProtocolManager::IPortManager*>(m_manager.get());
    asPortManager->RequestQuit();
    ASSERT_EQ(m_manager->GetState(), CManager::StateQuit);
    // The user picks again while the goodbye runs: no box, and the switch
    // still goes on once, after the goodbye.
    asPortManager->RequestQuit();
    EXPECT_TRUE(m_question.asked.empty());
    ASSERT_TRUE(PumpUntil([&] { return counter->continued > 0; }, kWaitMs)) << Joined(m_log.lines);
    EXPECT_TRUE(WaitIdle());
    UsbTest::HandleQueued();
    EXPECT_EQ(counter->continued, 1);
    EXPECT_EQ(m_log.Count("quit-ready"), 0);
}

TEST_F(ManagerSimTest, BurstOfNoticesGivesOneQuietReRead)
{
    Start();
    TestSupport::CSimProcess& sim = Plug();
    ASSERT_TRUE(WaitFor("idle:0")) << Joined(m_log.lines);
    const Kolm::FileManager::SFileId id = AnyFile();
    ASSERT_GE(id.partition, 0);
    const std::string notice = "change-file " + std::to_string(id.partition) + " " + std::to_string(id.bank) + " " +
        std::to_string(id.location);
    m_log.lines.clear();
    const size_t before = TestSupport::TraceNames(m_trace).size();
    const int noticesBefore = Count(TestSupport::TraceNames(m_trace, "out"), "Invalidate");
    // Two notices one right after the other: both are on their way before
    // the loop runs again, as a burst from the panel is.
    sim.Command(notice);
    sim.Command(notice);
    ASSERT_TRUE(
        PollUntil([&] { return Count(TestSupport::TraceNames(m_trace, "out"), "Invalidate") >= noticesBefore + 2; }));
    ASSERT_TRUE(WaitFor("idle:")) << Joined(m_log.lines);
    // A second re-read would be offered again before a timer as long as the
    // retry, and would have ended once the manager is idle.
    ASSERT_TRUE(UsbTest::PumpPast(Kolm::ProtocolManager::CInvalidate::kRetryMs));
    ASSERT_TRUE(WaitIdle());
    // No busy notice for the quiet batch; the window hears its end once.
    EXPECT_EQ(m_log.Count("busy"), 0) << Joined(m_log.lines);
    EXPECT_EQ(m_log.CountPrefix("idle:"), 1) << Joined(m_log.lines);
    EXPECT_EQ(m_log.Count("idle:0"), 1) << Joined(m_log.lines);
    const auto wire = TestSupport::TraceNames(m_trace);
    const std::vector<std::string> after(wire.begin() + long(before), wire.end());
    EXPECT_EQ(FindName(after, "UI."), -1) << Joined(after);
    int reads = 0;
    for (auto& n : after)
        reads += n.find("CQryFileInfo") != std::string::npos;
    EXPECT_EQ(reads, 1) << Joined(after);
}

std::string NoticeFor(const Kolm::FileManager::SFileId& id)
{
    return "change-file " + std::to_string(id.partition) + " " + std::to_string(id.bank) + " " +
        std::to_string(id.location);
}

// A change notice while a download runs waits for its end; the window then
// hears only the end of the re-read.
TEST_F(ManagerSimTest, NoticeDuringADownloadIsReadAfterIt)
{
    Start();
    TestSupport::CSimProcess& sim = Plug();
    ASSERT_TRUE(WaitFor("idle:0")) << Joined(m_log.lines);
    const Kolm::FileManager::SFileId id = AnyFile();
    ASSERT_GE(id.partition, 0);
    // The display's begin goes unanswered, so the operation waits for its
    // time-out while the notice comes in.
    sim.Command("fault silence:UI.CReqBegin");
    m_log.lines.clear();
    ASSERT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), Program("noticed", 500), 0), 0)
        << m_manager->GetLastErrorText();
    sim.Command(NoticeFor(id));
    ASSERT_TRUE(
        PumpUntil([&] { return FindName(TestSupport::TraceNames(m_trace, "out"), "Invalidate") >= 0; }, kWaitMs));
    ASSERT_EQ(m_manager->GetState(), CManager::StateOperation);
    sim.Command("clear-faults");
    const size_t before = TestSupport::TraceNames(m_trace).size();
    ASSERT_TRUE(CutReplyWaitShort("UI.CReqBegin", [&] { return m_log.Has("idle:"); }));
    ASSERT_TRUE(WaitFor("idle:")) << Joined(m_log.lines);
    ASSERT_TRUE(UsbTest::PumpPast(Kolm::ProtocolManager::CInvalidate::kRetryMs));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_log.Count("busy"), 1) << Joined(m_log.lines);
    EXPECT_EQ(m_log.CountPrefix("idle:"), 1) << Joined(m_log.lines);
    EXPECT_EQ(m_log.Count("idle:0"), 1) << Joined(m_log.lines);
    const auto wire = TestSupport::TraceNames(m_trace);
    const std::vector<std::string> after(wire.begin() + long(before), wire.end());
    const int write = FindName(after, "CReqFileWrite");
    const int end = FindName(after, "UI.CReqEnd", write);
    EXPECT_TRUE(write >= 0 && end > write) << Joined(after);
    EXPECT_GT(FindName(after, "CQryFileInfo", end), end) << Joined(after);
}

TEST_F(ManagerSimTest, BankUploadAsksAndNeverEmptiesTheChosenFolder)
{
    Start();
    Connect();
    const Kolm::FileManager::SFileId id = AnyFile();
    ASSERT_GE(id.partition, 0);
    EXPECT_EQ(m_manager->UploadBank(id.partition, -1, wxString(m_tmp), 1), ICommand::ArgumentError);

    // The chosen folder holds a file: the question, and Cancel keeps all.
    const std::string chosen = m_tmp + "/chosen";
    ASSERT_TRUE(wxFileName::Mkdir(wxString(chosen)));
    std::ofstream(chosen + "/keep.txt") << "mine";
    m_log.lines.clear();
    EXPECT_EQ(m_manager->UploadBank(id.partition, id.bank, wxString(chosen), 0), 0);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].caption, "Bank Upload");
    EXPECT_NE(m_question.asked[0].text.Find(wxString(chosen)), wxNOT_FOUND);
    EXPECT_EQ(m_log.Count("busy"), 0);
    // OK: the upload is queued and the user's file stays.
    m_question.buttons.push_back(Kolm::FileManager::SQuestion::ButtonOK);
    EXPECT_EQ(m_manager->UploadBank(id.partition, id.bank, wxString(chosen), 0), 0);
    EXPECT_EQ(m_log.Count("busy"), 1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(wxFileName::FileExists(wxString(chosen + "/keep.txt")));

    // Every bank into a sub-folder named after the partition: that sub-folder
    // is replaced after the question, the chosen folder is not.
    const std::string sub = chosen + "/" + m_manager->GetPartition(id.partition)->GetName().ToStdString();
    ASSERT_TRUE(wxFileName::Mkdir(wxString(sub)));
    std::ofstream(sub + "/old.txt") << "old";
    m_question.asked.clear();
    m_question.buttons.push_back(Kolm::FileManager::SQuestion::ButtonOK);
    EXPECT_EQ(m_manager->UploadBank(id.partition, -2, wxString(chosen), 1), 0);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_NE(m_question.asked[0].text.Find(wxString(sub)), wxNOT_FOUND) << m_question.asked[0].text;
    EXPECT_FALSE(wxFileName::FileExists(wxString(sub + "/old.txt")));
    EXPECT_TRUE(wxFileName::FileExists(wxString(chosen + "/keep.txt")));
    EXPECT_EQ(m_manager->GetLocalFolder(), wxString(chosen));
    ASSERT_TRUE(WaitIdle());
}

TEST_F(ManagerSimTest, CacheSettingsAndWorkingFolder)
{
    Start();
    Connect();
    CManager::SCacheRecord wanted{wxString(m_tmp + "/cache2"), true, 20000};
    ASSERT_TRUE(wxFileName::Mkdir(wanted.folder));
    ASSERT_TRUE(m_manager->SetCacheSettings(wanted));
    CManager::SCacheRecord got;
    m_manager->GetCacheSettings(got);
    EXPECT_EQ(got.limitMB, CManager::kCacheLimitMB);
    EXPECT_TRUE(got.enabled);

    // The working folder takes existing folders outside the program's
    // temporary folder only.
    m_manager->SetLocalFolder(wxString(m_tmp));
    EXPECT_EQ(m_manager->GetLocalFolder(), wxString(m_tmp));
    m_manager->SetLocalFolder(wxString(m_tmp + "/missing"));
    m_manager->SetLocalFolder(wxString());
    const Kolm::FileSystem::CTempFolder own(0);
    m_manager->SetLocalFolder(own.GetPath());
    EXPECT_EQ(m_manager->GetLocalFolder(), wxString(m_tmp));
    EXPECT_EQ(m_manager->GetFileManager()->GetLocalFolder(), wxString(m_tmp));
}

// Each fault during each kind of work ends in a failure the window hears,
// within the reply time-out, and never in success.
TEST_F(ManagerSimTest, FaultsDuringWorkEndInFailure)
{
    enum EWork { Sync, Delete, Clean };
    const struct
    {
        EWork work;
        const char* message;
        const char* fault; // "unplug" pulls the cable once the message is out
    } cases[] = {
        {Sync, "CQryPartState", "silence"},    {Sync, "CQryPartState", "bad-crc"},
        {Sync, "CQryPartState", "fail"},       {Sync, "CQryPartState", "unplug"},
        {Delete, "CReqFileDelete", "silence"}, {Delete, "CReqFileDelete", "bad-crc"},
        {Delete, "CReqFileDelete", "fail"},    {Delete, "CReqFileDelete", "unplug"},
        {Clean, "CReqEraseBlock", "silence"},  {Clean, "CReqEraseBlock", "bad-crc"},
        {Clean, "CReqEraseBlock", "fail"},     {Clean, "CReqEraseBlock", "unplug"},
    };
    Start();
    for (const auto& c : cases) {
        const std::string label = std::string(c.message) + " " + c.fault;
        m_log.lines.clear();
        const std::string fault = std::string(c.fault) == "unplug" ? "silence" : c.fault;
        // A spoiled reply ends its wait by itself.
        const bool held = fault == "silence" && std::string(c.fault) != "unplug";
        const auto ended = [&] {
            return m_log.Has("disconnected") || m_log.Has("idle:1") || m_log.Has("idle:2") || m_log.Has("sync:1") ||
                m_log.Has("sync:2");
        };
        // None of these messages is used before the work starts, so the
        // fault is there from the start.
        TestSupport::CSimProcess& sim = Plug({"--fault", fault + ":" + c.message});
        Kolm::FileManager::SFileId id(-1);
        if (c.work == Sync) {
            if (held) {
                ASSERT_TRUE(CutReplyWaitShort(c.message, ended)) << label;
            }
            if (std::string(c.fault) == "unplug") {
                ASSERT_TRUE(
                    PumpUntil([&] { return FindName(TestSupport::TraceNames(m_trace), c.message) >= 0; }, kWaitMs))
                    << label;
                sim.Command("unplug");
            }
        } else {
            ASSERT_TRUE(WaitFor("idle:0")) << label << ": " << Joined(m_log.lines);
            id = AnyFile();
            ASSERT_GE(id.partition, 0) << label;
            m_log.lines.clear();
            const int r = c.work == Delete ? m_manager->DeleteAsync({id}) : m_manager->EraseAsync(id.partition);
            ASSERT_EQ(r, 0) << label;
            if (held) {
                ASSERT_TRUE(CutReplyWaitShort(c.message, ended)) << label;
            }
            if (std::string(c.fault) == "unplug") {
                ASSERT_TRUE(
                    PumpUntil([&] { return FindName(TestSupport::TraceNames(m_trace), c.message) >= 0; }, kWaitMs))
                    << label;
                sim.Command("unplug");
            }
        }
        // The end: a failed result, or the instrument gone.
        ASSERT_TRUE(PumpUntil(ended, kWaitMs)) << label << ": " << Joined(m_log.lines);
        EXPECT_EQ(m_log.Count("idle:0"), 0) << label << ": " << Joined(m_log.lines);
        EXPECT_EQ(m_log.Count("sync:0"), 0) << label << ": " << Joined(m_log.lines);
        if (c.work == Delete && std::string(c.fault) == "fail") {
            // The file manager's record keeps the file the instrument kept.
            Kolm::Protocol::FileTransfer::CFile* file = nullptr;
            EXPECT_EQ(m_manager->GetPartition(id.partition)->GetFile(id, &file), 0) << label;
        }
        sim.Stop();
        ASSERT_TRUE(WaitFor("disconnected")) << label;
        EXPECT_EQ(m_manager->GetState(), CManager::StateIdle) << label;
    }
}

// A recovery that fails (the instrument must be plugged in again) ends the
// running batch: the waiting entry does not wait for a ready status that
// never comes, the window hears the failure, and nothing says "Ready".
TEST_F(ManagerSimTest, FailedRecoveryEndsTheBatchInFailure)
{
    Start();
    TestSupport::CSimProcess& sim = Plug();
    ASSERT_TRUE(WaitFor("idle:0")) << Joined(m_log.lines);
    const Kolm::FileManager::SFileId id = AnyFile();
    ASSERT_GE(id.partition, 0);
    // Every bracket end is refused: the delete stops, and so does the
    // recovery's own bracket.
    sim.Command("fault fail:CReqEnd");
    auto* page = static_cast<ManagerTest::CPage*>(m_log.pages.at(size_t(id.partition)).get());
    page->statuses.clear();
    m_log.lines.clear();
    ASSERT_EQ(m_manager->DeleteAsync({id}), 0);
    ASSERT_TRUE(WaitFor("idle:")) << Joined(m_log.lines);
    // Anything late would be on its way now.
    UsbTest::HandleQueued();

    EXPECT_EQ(m_manager->GetState(), CManager::StateIdle);
    EXPECT_EQ(m_log.Count("busy"), 1) << Joined(m_log.lines);
    EXPECT_EQ(m_log.CountPrefix("idle:"), 1) << Joined(m_log.lines);
    EXPECT_EQ(m_log.Count("idle:1"), 1) << Joined(m_log.lines);
    // The file manager's plea to plug in again, then the failure box.
    const int plea = m_log.Find("progress-box:Error:");
    ASSERT_GE(plea, 0) << Joined(m_log.lines);
    EXPECT_NE(m_log.lines[size_t(plea)].find("Please re-connect the USB-cable and try again."), std::string::npos)
        << m_log.lines[size_t(plea)];
    const int box = m_log.Find("box:", plea);
    EXPECT_TRUE(box > plea && m_log.Find("idle:1") > box) << Joined(m_log.lines);
    // The page heard the failed recovery and no ready status after it.
    const auto failed =
        std::find(page->statuses.begin(), page->statuses.end(), Kolm::FileManager::StatusRecoveryFailed);
    ASSERT_NE(failed, page->statuses.end());
    EXPECT_EQ(std::find(failed, page->statuses.end(), Kolm::FileManager::StatusReady), page->statuses.end());
    EXPECT_EQ(m_log.Count("status0:Ready"), 0) << Joined(m_log.lines);
}

// While a feature runs, its batches and their ends go to it, not to the
// window; the window hears the feature's start and end.
TEST_F(ManagerSimTest, RunningFeatureHearsItsBatches)
{
    Start();
    Connect();
    ASSERT_FALSE(m_made.empty());
    CFakeFeature* feature = m_made[0];
    auto* page = static_cast<ManagerTest::CPage*>(m_log.pages.at(0).get());
    page->statuses.clear();
    m_log.lines.clear();

    feature->Owner()->OnStarted(feature);
    EXPECT_EQ(m_log.lines, std::vector<std::string>{"busy"});
    EXPECT_EQ(page->statuses, std::vector<int>{Kolm::FileManager::StatusBusy});

    // A batch of the feature: busy and ready notices reach the feature only.
    ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !feature->calls.empty() && feature->calls.back() == "ready"; }, kWaitMs));
    EXPECT_EQ(feature->calls.front(), "busy");
    EXPECT_EQ(m_log.Count("busy"), 1) << Joined(m_log.lines);
    EXPECT_EQ(m_log.CountPrefix("idle:"), 0) << Joined(m_log.lines);

    // A failing entry is reported to the feature too.
    ASSERT_EQ(m_manager->EraseAsync(30), 0);
    ASSERT_TRUE(PumpUntil([&] { return feature->calls.back() == "ready"; }, kWaitMs));
    int errors = 0;
    for (auto& call : feature->calls)
        errors += call.rfind("queue-error:Clean failed: ", 0) == 0;
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(m_log.CountPrefix("idle:"), 0);

    feature->Owner()->OnFinished(feature);
    EXPECT_EQ(m_log.lines.back(), "idle:0");
    EXPECT_EQ(page->statuses.back(), Kolm::FileManager::StatusReady);
}

// An instrument that goes while the failure box is up gets no end notice.
TEST_F(ManagerSimTest, ConnectionEndedDuringTheFailureBoxGetsNoIdle)
{
    Start();
    Connect();
    m_log.lines.clear();
    m_log.onBox = [&] { static_cast<Kolm::ProtocolManager::IPortManager*>(m_manager.get())->OnDisconnected(); };
    ASSERT_EQ(m_manager->EraseAsync(30), 0);
    ASSERT_TRUE(WaitFor("box:Clean Failed:")) << Joined(m_log.lines);
    UsbTest::HandleQueued();
    EXPECT_EQ(m_log.CountPrefix("idle:"), 0) << Joined(m_log.lines);
    EXPECT_TRUE(m_log.Has("status3:Not connected"));
    EXPECT_EQ(m_manager->GetState(), CManager::StateIdle);
    m_log.onBox = nullptr;
}

// Programs that need converting fail their partition's file-version check:
// the window is offered the conversion, and the partition no longer counts
// as one whose files have dependencies.
TEST_F(ManagerSimTest, OldProgramsAreOfferedForConversion)
{
    Start();
    Connect({"--model", "33", "--old-programs"});
    int offered = 0;
    for (int i = 0; i < m_manager->GetPartitionCount(); ++i) {
        if (m_log.Count("checks:" + std::to_string(i) + ":2") == 0)
            continue;
        ++offered;
        EXPECT_FALSE(m_manager->GetPartition(i)->GetFlag(Kolm::FileManager::PartFlagDependencies)) << i;
        EXPECT_FALSE(static_cast<ManagerTest::CPage*>(m_log.pages.at(size_t(i)).get())->dependencies) << i;
    }
    EXPECT_GT(offered, 0) << Joined(m_log.lines);
    EXPECT_EQ(m_log.CountPrefix("checks:"), m_manager->GetPartitionCount());
}

TEST_F(ManagerSimTest, BankNoticeReReadsTheWholePartition)
{
    Start();
    TestSupport::CSimProcess& sim = Plug();
    ASSERT_TRUE(WaitFor("idle:0")) << Joined(m_log.lines);
    const Kolm::FileManager::SFileId id = AnyFile();
    ASSERT_GE(id.partition, 0);
    m_log.lines.clear();
    const size_t before = TestSupport::TraceNames(m_trace).size();
    sim.Command("change-bank " + std::to_string(id.partition) + " " + std::to_string(id.bank));
    ASSERT_TRUE(WaitFor("idle:")) << Joined(m_log.lines);
    EXPECT_EQ(m_log.Count("idle:0"), 1) << Joined(m_log.lines);
    EXPECT_EQ(m_log.Count("busy"), 0) << Joined(m_log.lines);
    const auto wire = TestSupport::TraceNames(m_trace);
    const std::vector<std::string> after(wire.begin() + long(before), wire.end());
    EXPECT_GE(FindName(after, "CQryPartState"), 0) << Joined(after);
    EXPECT_EQ(FindName(after, "UI."), -1) << Joined(after);
}

// A download into a partition that refuses the file: with a location the
// refusal stands; without one the first partition that takes it is used and
// the window shows its page.
TEST_F(ManagerSimTest, DownloadMovesToThePartitionThatTakesTheFile)
{
    Start();
    Connect();
    ASSERT_TRUE(m_manager->CanDownloadTo(0, Program("a", 300), nullptr));
    ASSERT_FALSE(m_manager->CanDownloadTo(1, Program("a", 300), nullptr));
    const size_t before = m_manager->GetPartition(0)->GetFileCount();
    m_log.lines.clear();
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(1, 0, 0), Program("a", 300), 0), ICommand::WrongFileType);
    EXPECT_EQ(m_log.CountPrefix("busy"), 0);
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(1, -1, -1), Program("a", 300), 0), 0);
    ASSERT_TRUE(WaitFor("idle:")) << Joined(m_log.lines);
    const int page = m_log.Find("select-page:0");
    EXPECT_TRUE(page >= 0 && m_log.Find("busy") > page) << Joined(m_log.lines);
    EXPECT_EQ(m_log.Count("idle:0"), 1) << Joined(m_log.lines);
    EXPECT_EQ(m_manager->GetPartition(0)->GetFileCount(), before + 1);
}

// Faults during transfers end in failure, leave no half file behind on the
// instrument (seen by a fresh connection to the same store) or in the
// upload folder.
TEST_F(ManagerSimTest, FaultsDuringTransfersLeaveNoHalfFile)
{
    const struct
    {
        bool download;
        const char* fault;
    } cases[] = {
        {true, "silence:CReqFileWrite"}, {true, "bad-crc:CReqFileWrite"},
        {true, "fail:CReqFileWrite"},    {true, "unplug-after:2000"},
        {false, "silence:CReqFileRead"}, {false, "bad-crc:CReqFileRead"},
        {false, "fail:CReqFileRead"},    {false, "unplug"},
    };
    m_store = m_tmp + "/store";
    Start();
    for (const auto& c : cases) {
        const std::string label = std::string(c.download ? "download " : "upload ") + c.fault;
        m_log.lines.clear();
        // The faulty messages are used by this transfer only, so the fault is
        // there from the start; "unplug" pulls the cable once the first read
        // is out.
        const bool unplug = std::string(c.fault) == "unplug";
        TestSupport::CSimProcess* sim =
            &Plug({"--fault", unplug ? std::string("silence:CReqFileRead") : std::string(c.fault)});
        ASSERT_TRUE(WaitFor("idle:0")) << label << ": " << Joined(m_log.lines);
        const auto before = Listed(0);
        // Large enough for several frames.
        const auto big = Program("big", 200000);
        Kolm::FileManager::SFileId id(-1);
        const std::string folder = m_tmp + "/upload";
        ManagerTest::RemoveFolder(folder);
        ASSERT_TRUE(wxFileName::Mkdir(wxString(folder)));
        if (!c.download) {
            // A big file to upload, downloaded first without faults.
            ASSERT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), big, 0), 0) << label;
            ASSERT_TRUE(WaitFor("idle:0", int(m_log.lines.size()))) << label;
            for (auto it = m_manager->GetPartition(0)->FilesBegin(); it != m_manager->GetPartition(0)->FilesEnd(); ++it)
                if (it->second->GetName() == "big")
                    id = it->first;
            ASSERT_GE(id.partition, 0) << label;
        }
        m_log.lines.clear();
        const int r = c.download ? m_manager->DownloadAutoAsync(SLocation(0, -1, -1), big, 0)
                                 : m_manager->UploadAsync({id}, 0, wxString(folder));
        ASSERT_EQ(r, 0) << label << ": " << m_manager->GetLastErrorText();
        const auto ended = [&] { return m_log.Has("disconnected") || m_log.Has("idle:1") || m_log.Has("idle:2"); };
        // A download's blocks go one after the other; the reply is waited
        // for once the last has gone.
        const auto blocks = [&] {
            auto* fm = m_manager->GetFileManager();
            const int block = fm ? int(fm->GetTransferHandler().GetBlockSize()) : 0;
            const int size = int(wxFileName::GetSize(wxString(m_tmp + "/big.vkp")).GetValue());
            return c.download && block > 0 ? (size + block - 1) / block : 1;
        };
        const std::string fault = c.fault;
        const std::string silence = "silence:";
        if (fault.rfind(silence, 0) == 0) {
            ASSERT_TRUE(CutReplyWaitShort(fault.substr(silence.size()), ended, blocks)) << label;
        }
        if (unplug) {
            ASSERT_TRUE(
                PumpUntil([&] { return FindName(TestSupport::TraceNames(m_trace), "CReqFileRead") >= 0; }, kWaitMs))
                << label;
            sim->Command("unplug");
        }
        ASSERT_TRUE(PumpUntil(ended, kWaitMs)) << label << ": " << Joined(m_log.lines);
        EXPECT_EQ(m_log.Count("idle:0"), 0) << label << ": " << Joined(m_log.lines);
        if (c.download) {
            // What the window lists once the failure is told, while the
            // instrument is still there.
            const bool connected = !m_log.Has("disconnected");
            const auto told = connected ? Listed(0) : before;
            // The instrument as a new connection sees it: the files it had,
            // and at most the new one whole. A reply lost after the last
            // block leaves the file stored whole, and the window, which has
            // listed the instrument again, shows it.
            sim->Stop();
            ASSERT_TRUE(WaitFor("disconnected")) << label;
            m_log.lines.clear();
            sim = &Plug();
            ASSERT_TRUE(WaitFor("idle:0")) << label << ": " << Joined(m_log.lines);
            auto held = Listed(0);
            if (connected) {
                EXPECT_EQ(held, told) << label;
            }
            const auto added = held.find("big");
            if (added != held.end()) {
                EXPECT_EQ(added->second, 200000) << label << ": a half file";
                held.erase(added);
            }
            EXPECT_EQ(held, before) << label;
        } else {
            wxArrayString left;
            wxDir::GetAllFiles(wxString(folder), &left, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
            EXPECT_EQ(left.size(), 0u) << label << ": " << (left.empty() ? wxString() : left[0]);
        }
        sim->Stop();
        ASSERT_TRUE(WaitFor("disconnected")) << label;
        ManagerTest::RemoveFolder(m_store);
    }
}

// The reply to a download's last block comes spoiled, after the instrument
// stored the file whole, and the instrument is slow: with that reply, or
// with the listing the failure calls for. The window waits for either as
// for any reply, and then lists the file the instrument holds.
TEST_F(ManagerSimTest, SpoiledLastBlockReplyFromASlowInstrumentListsTheStoredFile)
{
    const struct
    {
        const char* label;
        // File content after which the instrument takes no more frames
        // until released.
        const char* holdAfter;
        bool listingOut; // whether the listing is out when the hold is seen
    } cases[] = {
        {"slow listing", "hold-after:200000", true}, // from the last block on
        {"late reply", "hold-after:1", false},       // from the first block on
    };
    Start();
    for (const auto& c : cases) {
        m_log.lines.clear();
        TestSupport::CSimProcess& sim = Plug({"--fault", "bad-crc:CReqFileWrite", "--fault", c.holdAfter});
        ASSERT_TRUE(WaitFor("idle:0")) << c.label << ": " << Joined(m_log.lines);
        m_log.lines.clear();
        ASSERT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), Program("big", 200000), 0), 0)
            << c.label << ": " << m_manager->GetLastErrorText();
        const auto& ft = m_manager->GetFileManager()->GetTransferHandler();
        ASSERT_TRUE(PumpUntil(
            [&] {
                return TestSupport::TraceHolds(m_trace) == 1 &&
                    (!c.listingOut || ft.GetState() == Kolm::Protocol::FileTransfer::CFileTransfer::StatePartStateList);
            },
            kWaitMs))
            << c.label << ": " << Joined(m_log.lines);
        // Released a second later: far sooner than the program's time-out.
        const auto held = std::chrono::steady_clock::now();
        bool released = false;
        ASSERT_TRUE(PumpUntil(
            [&] {
                if (!released && std::chrono::steady_clock::now() - held >= std::chrono::seconds(1)) {
                    sim.Command("release");
                    released = true;
                }
                return m_log.Has("disconnected") || m_log.Has("idle:1") || m_log.Has("idle:2");
            },
            kWaitMs))
            << c.label << ": " << Joined(m_log.lines);
        EXPECT_TRUE(released) << c.label;
        EXPECT_EQ(m_log.Count("idle:1"), 1) << c.label << ": " << Joined(m_log.lines);
        EXPECT_EQ(m_log.Count("disconnected"), 0) << c.label << ": " << Joined(m_log.lines);
        const auto listed = Listed(0);
        const auto stored = listed.find("big");
        ASSERT_NE(stored, listed.end()) << c.label << ": " << Joined(m_log.lines);
        EXPECT_EQ(stored->second, 200000) << c.label;
        sim.Stop();
        ASSERT_TRUE(WaitFor("disconnected")) << c.label;
    }
}

} // namespace

namespace {

// An instrument unplugged in the middle of a transfer: the link fails before
// the device directory tells of the removal. The failure ends the connection
// as the unplug does: nothing tries to recover against the gone device, and
// the window and the pages hear the end once, as the disconnection, with no
// failure or recovery box stacked on it.
TEST_F(ManagerSimTest, UnplugDuringATransferEndsAsTheDisconnectionAlone)
{
    Start();
    for (const bool download : {true, false}) {
        const std::string label = download ? "download" : "upload";
        m_log.lines.clear();
        m_log.pages.clear();
        TestSupport::CSimProcess& sim = Plug({"--fault", "unplug-after:20000"});
        ASSERT_TRUE(WaitFor("idle:0")) << label << ": " << Joined(m_log.lines);
        m_log.lines.clear();
        int r;
        if (download) {
            r = m_manager->DownloadAutoAsync(SLocation(0, -1, -1), Program("big", 200000), 0);
        } else {
            // The largest file of the seeded store, larger than what is let through.
            Kolm::FileManager::SFileId id(-1);
            int size = 0;
            for (int p = 0; p < m_manager->GetPartitionCount(); ++p)
                for (auto it = m_manager->GetPartition(p)->FilesBegin(); it != m_manager->GetPartition(p)->FilesEnd();
                     ++it)
                    if (it->second->GetSize() > size) {
                        size = it->second->GetSize();
                        id = it->first;
                    }
            ASSERT_GT(size, 40000) << label;
            const std::string folder = m_tmp + "/upload";
            ASSERT_TRUE(wxFileName::Mkdir(wxString(folder), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
            r = m_manager->UploadAsync({id}, 0, wxString(folder));
        }
        ASSERT_EQ(r, 0) << label << ": " << m_manager->GetLastErrorText();
        ASSERT_TRUE(WaitFor("disconnected")) << label << ": " << Joined(m_log.lines);
        // Anything late, a recovery's failure included, would show up now.
        PumpUntil([] { return false; }, 1500);
        EXPECT_EQ(m_log.Count("disconnected"), 1) << label << ": " << Joined(m_log.lines);
        EXPECT_EQ(m_log.CountPrefix("box:"), 0) << label << ": " << Joined(m_log.lines);
        EXPECT_EQ(m_log.CountPrefix("progress-box:"), 0) << label << ": " << Joined(m_log.lines);
        EXPECT_EQ(m_log.CountPrefix("idle:"), 0) << label << ": " << Joined(m_log.lines);
        for (const auto& page : m_log.pages) {
            const std::vector<int>& statuses = static_cast<ManagerTest::CPage*>(page.get())->statuses;
            EXPECT_EQ(std::count(statuses.begin(), statuses.end(), int(Kolm::FileManager::StatusDisconnected)), 1)
                << label;
            EXPECT_EQ(std::count(statuses.begin(), statuses.end(), int(Kolm::FileManager::StatusRecoveryFailed)), 0)
                << label;
        }
        sim.Stop();
    }
}

// A slow instrument takes frames at its own pace while whole blocks queue up
// in front of every new write: a write waits as long as the instrument keeps
// taking what is queued, and a download of ten files completes.
TEST_F(ManagerSimTest, TenFileDownloadThroughASlowLinkCompletes)
{
    Start();
    Connect({"--link-rate", "20", "--max-frame", "16384"});
    ASSERT_TRUE(m_log.Has("idle:0")) << Joined(m_log.lines);
    Kolm::FileManager::CPartition* record = m_manager->GetPartition(0);
    const size_t before = record->GetFileCount();
    Kolm::FileManager::CLocalFileCollection files;
    for (int i = 0; i < 10; ++i) {
        const wxString path = wxString(m_tmp + "/slow" + std::to_string(i) + ".vkp");
        ASSERT_TRUE(UtilTest::WriteContainer(path, "vkp", -1, -1, std::vector<uint8_t>(20000, uint8_t(i))));
        files.AddFile(path);
    }
    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), files, 0), 0) << m_manager->GetLastErrorText();
    // 200 KB at 20 KiB/s: ten seconds and more on a loaded machine.
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("idle:", from) >= 0; }, 120000)) << Joined(m_log.lines);
    EXPECT_GE(m_log.Find("idle:0", from), 0) << Joined(m_log.lines);
    EXPECT_EQ(m_log.CountPrefix("box:"), 0) << Joined(m_log.lines);
    EXPECT_EQ(record->GetFileCount(), before + 10);
}

// A download that fails leaves the partition's usage as the instrument has
// it, not as the queued files would have made it: the record the queued
// files were counted into is read again. A fresh connection to the same
// store tells what the instrument has.
TEST_F(ManagerSimTest, FailedDownloadLeavesTheUsageAsTheInstrumentHasIt)
{
    Start();
    const std::string store = m_tmp + "/usage-store";
    TestSupport::CSimProcess& sim = Plug({"--store", store, "--fault", "fail:CReqFileClose"});
    ASSERT_TRUE(WaitFor("idle:0")) << Joined(m_log.lines);
    Kolm::FileManager::CLocalFileCollection many;
    for (int i = 0; i < 10; ++i) {
        const wxString path = wxString(m_tmp + "/many" + std::to_string(i) + ".vkp");
        ASSERT_TRUE(UtilTest::WriteContainer(path, "vkp", -1, -1, std::vector<uint8_t>(20000, uint8_t(i))));
        many.AddFile(path);
    }
    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), many, 0), 0) << m_manager->GetLastErrorText();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("idle:", from) >= 0; }, kWaitMs)) << Joined(m_log.lines);
    EXPECT_GE(m_log.Find("idle:1", from), 0) << Joined(m_log.lines);
    const size_t files = m_manager->GetPartition(0)->GetFileCount();
    const uint32_t* shown = m_manager->GetPartition(0)->GetSizes();
    const std::vector<uint32_t> sizes(shown, shown + 5);

    sim.Stop();
    ASSERT_TRUE(WaitFor("disconnected", from)) << Joined(m_log.lines);
    const int again = int(m_log.lines.size());
    Plug({"--store", store});
    ASSERT_TRUE(WaitFor("idle:0", again)) << Joined(m_log.lines);
    EXPECT_EQ(m_manager->GetPartition(0)->GetFileCount(), files);
    const uint32_t* truth = m_manager->GetPartition(0)->GetSizes();
    EXPECT_EQ(std::vector<uint32_t>(truth, truth + 5), sizes);
}

} // namespace
