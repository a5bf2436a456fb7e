// The bank download feature inside the real protocol manager, against the
// simulated instrument program: a dropped folder (or the menu's empty,
// folder-flagged collection) reaches the bank window; adding hands the files
// and bank back for an ordinary download, replacing queues a bank download,
// a refused one is reported, and an unplug while the window is open ends it.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filename.h>

#include "framework/filemanager/feature/bankrequest.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/util_fixture.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/featuretable.h"
#include "framework/protocolmanager/manager.h"
#include "managerharness.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "usbtestsupport.h"

using Kolm::FileManager::CLocalFileCollection;
using Kolm::FileManager::CPartition;
using Kolm::FileManager::ICommand;
using Kolm::FileManager::SLocation;
using Kolm::FileManager::Feature::SBankDownloadRequest;
using Kolm::ProtocolManager::CManager;
using UsbTest::PumpUntil;

namespace {

using OrvanneTest::kWaitMs;

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// The bank window as the test plays it: every request is kept, and answer
// decides what the user did (by default: closed the window).
class CBankDialogs : public Kolm::FileManager::Feature::IFeatureDialogs
{
public:
    bool ShowBankDownload(SBankDownloadRequest& request) override
    {
        requests.push_back(request);
        return answer ? answer(request) : false;
    }

    std::function<bool(SBankDownloadRequest&)> answer;
    std::vector<SBankDownloadRequest> requests;
};

// Only the program's bank feature.
Kolm::ProtocolManager::FeatureMakerTable BankFeatureOnly()
{
    Kolm::ProtocolManager::FeatureMakerTable table;
    for (const auto& row : Kolm::ProtocolManager::DefaultFeatureMakers())
        if (row.bit == Kolm::ProtocolManager::FeatureBank)
            table.push_back(row);
    return table;
}

class BankSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tmp = ManagerTest::MakeScratchFolder("banktest");
        ASSERT_FALSE(m_tmp.empty());
        ASSERT_EQ(BankFeatureOnly().size(), 1u);
        const int required = CManager::kMainWindowProtocols;
        const int features = CManager::kMainWindowFeatures;
        Kolm::FileManager::SFileManagerOptions options;
        options.cacheFolder = wxString(m_tmp + "/cache");
        m_manager.reset(new CManager(Kolm::USB::SDeviceFilter::MainWindowFilter(false), &required, &features, &m_log,
                                     &m_progress, options, 0, &m_question, CManager::PortManagerMaker(),
                                     BankFeatureOnly()));
        m_log.manager = m_manager.get();
        m_manager->SetFeatureDialogs(&m_dialogs);
        // One instrument for the suite, as it started in every case.
        if (!s_shared)
            s_shared.reset(new TestSupport::CSharedSim({"--serial", "BANK1"}));
        std::string error;
        m_sim = s_shared->Fresh(m_dir.Path(), error);
        ASSERT_NE(m_sim, nullptr) << error;
        ASSERT_TRUE(PumpUntil([&] { return m_log.Has("idle:"); }, kWaitMs));
        ASSERT_TRUE(WaitIdle());
    }
    void TearDown() override
    {
        m_manager.reset();
        ManagerTest::RemoveFolder(m_tmp);
    }
    static void TearDownTestSuite() { s_shared.reset(); }

    bool WaitIdle()
    {
        return PumpUntil([&] { return m_manager->GetState() == CManager::StateIdle; }, kWaitMs);
    }

    // Program files of partition 0 in a folder of the test, flagged as a
    // dropped folder.
    CLocalFileCollection Folder(const std::string& folder, const std::vector<std::string>& names, int bank = -1)
    {
        const wxString dir = wxString(m_tmp + "/" + folder);
        wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        CLocalFileCollection files;
        for (const std::string& name : names) {
            const wxString path = dir + "/" + wxString(name) + ".vkp";
            EXPECT_TRUE(UtilTest::WriteContainer(path, "vkp", bank, -1, std::vector<uint8_t>(300, 7)));
            files.AddFile(path);
        }
        files.SetFromFolder(true);
        return files;
    }

    CPartition& Record()
    {
        CPartition* record = m_manager->GetPartition(0);
        EXPECT_NE(record, nullptr);
        return *record;
    }
    // Names of the files in partition 0 (bank -2: every bank) .
    std::multiset<std::string> Names(int bank = -2)
    {
        std::multiset<std::string> names;
        for (auto it = Record().FilesBegin(); it != Record().FilesEnd(); ++it)
            if (bank == -2 || it->first.bank == bank)
                names.insert(it->second->GetName().ToStdString());
        return names;
    }
    // The first bank of partition 0 that holds a file; -1 when none.
    int UsedBank() { return Record().GetFileCount() > 0 ? Record().FilesBegin()->first.bank : -1; }

    UsbTest::CDeviceDir m_dir;
    std::string m_tmp;
    ManagerTest::CWindowLog m_log;
    ManagerTest::CProgressLog m_progress{m_log};
    TestSupport::CScriptedQuestion m_question;
    CBankDialogs m_dialogs;
    TestSupport::CSimProcess* m_sim = nullptr;
    std::unique_ptr<CManager> m_manager;
    static inline std::unique_ptr<TestSupport::CSharedSim> s_shared;
};

} // namespace

TEST_F(BankSimTest, SoundDownloadOpensTheWindowAndClosingItDoesNothing)
{
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    ASSERT_NE(product, nullptr);
    const Kolm::Product::SPartition* desc = product->GetPartitionByName(Record().GetName());
    ASSERT_NE(desc, nullptr);
    const std::multiset<std::string> before = Names();

    // The menu's command: an empty collection with the folder flag.
    CLocalFileCollection none;
    none.SetFromFolder(true);
    m_log.lines.clear();
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, 1, -1), none, 0), 0);
    ASSERT_EQ(m_dialogs.requests.size(), 1u);
    const SBankDownloadRequest& request = m_dialogs.requests[0];
    EXPECT_EQ(request.files.GetCount(), 0u);
    EXPECT_EQ(request.noun, desc->GetNoun());
    EXPECT_EQ(request.partition, 0);
    EXPECT_EQ(request.bank, 1);
    EXPECT_EQ(request.replacePreset, 0);
    EXPECT_EQ(request.command, m_manager.get());
    EXPECT_EQ(request.question, &m_question);
    ASSERT_TRUE(request.abandoned);
    EXPECT_FALSE(request.abandoned());
    EXPECT_EQ(m_log.Count("busy"), 0);
    EXPECT_EQ(Names(), before);

    // Files without the folder flag are an ordinary download.
    CLocalFileCollection loose = Folder("loose", {"loose"});
    loose.SetFromFolder(false);
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), loose, 0), 0);
    EXPECT_EQ(m_dialogs.requests.size(), 1u);
    ASSERT_TRUE(WaitIdle());
}

TEST_F(BankSimTest, AddModeHandsTheFilesAndBankBack)
{
    ASSERT_GE(Record().GetInfo().bankCount, 2);
    // One bank: the files go there.
    m_dialogs.answer = [](SBankDownloadRequest& r) {
        r.destinationBank = 1;
        r.replace = false;
        r.toDownload = r.files;
        return true;
    };
    const std::multiset<std::string> before = Names();
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), Folder("one", {"addA", "addB"}), 0), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Names(1).count("addA"), 1u);
    EXPECT_EQ(Names(1).count("addB"), 1u);

    // Every bank: handed back as no particular bank; only what the window
    // left to download is sent, and nothing is replaced.
    m_dialogs.answer = [](SBankDownloadRequest& r) {
        r.destinationBank = -2;
        r.replace = false;
        r.toDownload.Clear();
        r.toDownload.Add(r.files.GetAt(0));
        return true;
    };
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), Folder("all", {"allA", "allB"}), 0), 0);
    ASSERT_TRUE(WaitIdle());
    const std::multiset<std::string> after = Names();
    EXPECT_EQ(after.count("allA"), 1u);
    EXPECT_EQ(after.count("allB"), 0u);
    for (const std::string& name : before)
        EXPECT_EQ(after.count(name), before.count(name)) << name;
    EXPECT_EQ(after.size(), before.size() + 3);
}

TEST_F(BankSimTest, ReplaceModeQueuesABankDownload)
{
    const int bank = UsedBank();
    ASSERT_GE(bank, 0) << "the seeded store holds no file in partition 0";
    const std::multiset<std::string> before = Names();
    const size_t others = before.size() - Names(bank).size();

    // One bank: its old files go, the other banks keep theirs.
    m_dialogs.answer = [bank](SBankDownloadRequest& r) {
        r.destinationBank = bank;
        r.replace = true;
        r.toDownload = r.files;
        return true;
    };
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, bank, -1), Folder("one", {"repA", "repB"}), 0), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Names(bank), (std::multiset<std::string>{"repA", "repB"}));
    EXPECT_EQ(Names().size(), others + 2);

    // Every bank (-2): the partition holds the new files only, each in the
    // bank it names.
    m_dialogs.answer = [](SBankDownloadRequest& r) {
        r.destinationBank = -2;
        r.replace = true;
        r.toDownload = r.files;
        return true;
    };
    CLocalFileCollection all = Folder("all", {"onlyA", "onlyB"}, 0);
    all.Add(Folder("all", {"onlyC"}, 1).GetAt(0));
    all.SetFromFolder(true);
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), all, 0), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Names(), (std::multiset<std::string>{"onlyA", "onlyB", "onlyC"}));
    EXPECT_EQ(Names(1), (std::multiset<std::string>{"onlyC"}));
    EXPECT_EQ(m_log.CountPrefix("box:"), 0) << Joined(m_log.lines);
}

TEST_F(BankSimTest, RefusedBankDownloadIsReportedTwice)
{
    const std::multiset<std::string> before = Names();
    // A file the partition does not take: the file manager refuses before
    // anything is queued.
    const std::string junk = m_tmp + "/junk.txt";
    std::ofstream(junk) << "not a sound";
    m_dialogs.answer = [&](SBankDownloadRequest& r) {
        r.destinationBank = 0;
        r.replace = true;
        r.toDownload.Clear();
        r.toDownload.AddFile(wxString(junk));
        return true;
    };
    m_log.lines.clear();
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), Folder("a", {"fine"}), 0), 0);
    const std::string status = "Bank download failed: " + m_manager->ErrorText(ICommand::WrongFileType).ToStdString();
    EXPECT_TRUE(m_log.Has("status0:" + status)) << Joined(m_log.lines);
    const int box = m_log.Find("progress-box:Bank Download Failed:");
    ASSERT_GE(box, 0) << Joined(m_log.lines);
    EXPECT_NE(m_log.lines[size_t(box)].find("junk"), std::string::npos) << m_log.lines[size_t(box)];
    EXPECT_EQ(m_log.Count("busy"), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Names(), before);
}

TEST_F(BankSimTest, UnplugWhileTheWindowIsOpenEndsItCancelled)
{
    bool abandonedSeen = false;
    // The user presses Download after the instrument went: a bank replace
    // that must not be sent.
    m_dialogs.answer = [&](SBankDownloadRequest& r) {
        m_sim->Command("unplug");
        abandonedSeen = PumpUntil([&] { return r.abandoned(); }, kWaitMs);
        r.destinationBank = 0;
        r.replace = true;
        r.toDownload = r.files;
        return true;
    };
    m_log.lines.clear();
    EXPECT_EQ(m_manager->DownloadAutoAsync(SLocation(0, -1, -1), Folder("gone", {"gone"}), 0), 0);
    EXPECT_TRUE(abandonedSeen);
    EXPECT_EQ(m_dialogs.requests.size(), 1u);
    EXPECT_TRUE(m_log.Has("disconnected"));
    EXPECT_FALSE(m_log.Has("status0:Bank download failed")) << Joined(m_log.lines);
    EXPECT_EQ(m_log.CountPrefix("progress-box:"), 0) << Joined(m_log.lines);
    EXPECT_EQ(m_log.Count("busy"), 0) << Joined(m_log.lines);
}
