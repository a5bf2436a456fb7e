// Bundle downloads through the real protocol manager into the simulated
// instrument program, run as a child in a private device directory. Each
// bundle is made in the test from files uploaded from the instrument, with
// the program's own manifest writer and zip layer.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include "framework/filemanager/feature/bundle.h"
#include "framework/filemanager/feature/bundlearchive.h"
#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemanager/feature/bundledownloadcheck.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/filemanager.h"
#include "framework/protocol/filetransfer/filetransfer.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/product/acceptedfiles.h"
#include "framework/product/productfactory.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/manager.h"
#include "managerharness.h"
#include "simulator/store.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "usbtestsupport.h"

using Kolm::FileManager::CLocalFile;
using Kolm::FileManager::CPartition;
using Kolm::FileManager::FileIdList;
using Kolm::FileManager::SFileId;
using Kolm::FileManager::SQuestion;
using Kolm::FileManager::Feature::CBundle;
using Kolm::FileManager::Feature::SBundleDownloadRequest;
using Kolm::ProtocolManager::CManager;
using UsbTest::PumpUntil;

namespace {

using OrvanneTest::kWaitMs;

// The download window as the user answers it.
class CDialogAnswers : public Kolm::FileManager::Feature::IFeatureDialogs
{
public:
    bool ShowBundleDownload(SBundleDownloadRequest& request) override
    {
        ++shown;
        title = request.bundleName;
        if (whileOpen)
            whileOpen();
        if (onRequest)
            onRequest(request);
        if (!accept)
            return false;
        request.replace = replace;
        request.bank = bank;
        return true;
    }

    bool accept = true;
    bool replace = false;
    int bank = 0;
    int shown = 0;
    wxString title;
    std::function<void()> whileOpen;
    std::function<void(const SBundleDownloadRequest&)> onRequest;
};

// The first two files of the bundle partition, and the first of the
// dependency partition.
struct SPicked
{
    SFileId first, second, sample;
};

class BundleDownloadSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tmp = ManagerTest::MakeScratchFolder("bdtest");
        ASSERT_FALSE(m_tmp.empty());
    }
    void TearDown() override
    {
        m_manager.reset();
        m_sim.reset();
        ManagerTest::RemoveFolder(m_tmp);
    }
    static void TearDownTestSuite() { s_shared.clear(); }

    // Connects the manager with the real bundle feature to a simulated
    // instrument of the model: one of its own, on the store of that name in
    // the test's folder, or (shared) one of the program's with these options,
    // as it started.
    void Connect(const std::string& model, const std::vector<std::string>& simOptions = {},
                 const std::string& store = "store", bool shared = false)
    {
        const int required = CManager::kMainWindowProtocols;
        const int features = CManager::kMainWindowFeatures;
        Kolm::FileManager::SFileManagerOptions options;
        options.cacheFolder = wxString(m_tmp + "/cache");
        Kolm::ProtocolManager::FeatureMakerTable table = {
            {Kolm::ProtocolManager::FeatureBundle, [this](const Kolm::ProtocolManager::SFeatureArgs& a) {
                 auto* bundle = new CBundle(a.command, a.owner, a.hasDependencyPartitions);
                 bundle->SetUserInterfaces(a.question, a.dialogs);
                 m_bundle = bundle;
                 return bundle;
             }}};
        m_manager.reset(new CManager(Kolm::USB::SDeviceFilter::MainWindowFilter(false), &required, &features, &m_log,
                                     &m_progress, options, 0, &m_question, CManager::PortManagerMaker(), table));
        m_manager->SetFeatureDialogs(&m_dialogs);
        m_log.manager = m_manager.get();

        if (shared) {
            std::vector<std::string> options = {"--model", model};
            options.insert(options.end(), simOptions.begin(), simOptions.end());
            std::unique_ptr<TestSupport::CSharedSim>& sim = s_shared[options];
            if (!sim)
                sim.reset(new TestSupport::CSharedSim(options));
            std::string error;
            ASSERT_NE(sim->Fresh(m_dir.Path(), error), nullptr) << error;
            m_trace = sim->TracePath();
            m_shared = sim.get();
        } else {
            m_trace = m_tmp + "/trace";
            m_sim = std::make_unique<TestSupport::CSimProcess>();
            std::vector<std::string> args = {"--device-dir", m_dir.Path(), "--store", m_tmp + "/" + store,
                                             "--model",      model,        "--trace", m_trace};
            args.insert(args.end(), simOptions.begin(), simOptions.end());
            ASSERT_TRUE(m_sim->Start(args));
        }
        ASSERT_TRUE(PumpUntil([&] { return m_log.Find("idle:") >= 0; }, kWaitMs)) << Joined();
        ASSERT_NE(m_bundle, nullptr);
    }

    // Ends the connection and the simulated instrument, then connects the
    // same instrument (its store kept, or changed by whileUnplugged) again.
    void Reconnect(const std::string& model, const std::vector<std::string>& simOptions = {},
                   const std::function<void()>& whileUnplugged = nullptr)
    {
        m_manager.reset();
        m_bundle = nullptr;
        if (m_sim)
            m_sim->Stop();
        m_sim.reset();
        m_log.lines.clear();
        if (whileUnplugged)
            whileUnplugged();
        Connect(model, simOptions);
    }

    // Connects an instrument of the model and makes a bundle of two of its
    // programs and a sample they use (m_p, m_d, m_picked, m_bundleFile).
    void ConnectWithBundle(const std::string& model)
    {
        ASSERT_NO_FATAL_FAILURE(Connect(model));
        m_p = BundlePartition();
        m_d = DependencyPartition();
        ASSERT_GE(m_p, 0);
        ASSERT_GE(m_d, 0);
        auto it = m_manager->GetPartition(m_p)->FilesBegin();
        m_picked.first = it->first;
        m_picked.second = (++it)->first;
        m_picked.sample = m_manager->GetPartition(m_d)->FilesBegin()->first;
        m_bundleFile = MakeBundle(m_picked.first, m_picked.second, m_picked.sample);
    }

    bool WaitIdle()
    {
        return PumpUntil([&] { return m_manager->GetState() == CManager::StateIdle; }, kWaitMs);
    }

    bool WaitStatus(const std::string& text)
    {
        return PumpUntil([&] { return m_log.Has("status0:" + text); }, kWaitMs) && WaitIdle();
    }

    // The partition a bundle goes to: it has a bundle type and dependencies.
    int BundlePartition()
    {
        Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        for (int i = 0; i < m_manager->GetPartitionCount(); ++i) {
            CPartition* record = m_manager->GetPartition(i);
            Kolm::Product::SPartition* desc = product->GetPartitionByName(record->GetName());
            if (desc && desc->GetBundleType() != 0 && record->GetFlag(Kolm::FileManager::PartFlagDependencies) &&
                record->GetFileCount() >= 2)
                return i;
        }
        return -1;
    }

    // A partition counted in bytes that holds a file (a sample library
    // before a piano partition).
    int DependencyPartition()
    {
        for (int i = m_manager->GetPartitionCount() - 1; i >= 0; --i) {
            CPartition* record = m_manager->GetPartition(i);
            if (record->GetFileCount() > 0 && !Kolm::FileManager::Feature::IsCountedInFiles(*record) &&
                !record->GetFlag(Kolm::FileManager::PartFlagHidden) &&
                Kolm::Product::GetCurrentProduct()->HasPartition(record->GetName()))
                return i;
        }
        return -1;
    }

    // Uploads the files into a folder of per-bank sub-folders and makes a
    // bundle of them: the first program uses the second and the sample, the
    // second the sample. Answers the bundle's path.
    wxString MakeBundle(const SFileId& first, const SFileId& second, const SFileId& sample)
    {
        const wxString folder = wxString(m_tmp + "/made");
        EXPECT_TRUE(wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        EXPECT_EQ(m_manager->UploadAsync({first, second, sample}, 1, folder), 0);
        EXPECT_TRUE(WaitIdle());
        const wxString a = RelativeName(folder, first);
        const wxString b = RelativeName(folder, second);
        const wxString s = RelativeName(folder, sample);
        EXPECT_FALSE(a.empty() || b.empty() || s.empty()) << Joined();
        const Kolm::FileManager::Feature::BundleMetaFileList files = {{a, {b, s}}, {b, {s}}};
        Kolm::FileManager::Feature::CBundleContents contents(files, folder);
        Kolm::FileManager::Feature::SBundleFailure failure;
        EXPECT_TRUE(Kolm::FileManager::Feature::WriteBundleMeta(Kolm::FileManager::Feature::BundleMetaPath(folder),
                                                                contents, -1, failure))
            << failure.text;
        const wxString path = wxString(m_tmp + "/set." + BundleExtension(first.partition));
        EXPECT_EQ(Kolm::FileManager::Feature::CreateBundleZip(path, folder, nullptr), 0);
        m_names = {wxFileName(a).GetName(), wxFileName(b).GetName(), wxFileName(s).GetName()};
        return path;
    }

    // The uploaded file of the id, relative to the folder: the name the
    // instrument gives it below its partition and bank folders.
    wxString RelativeName(const wxString& folder, const SFileId& id)
    {
        CPartition* record = m_manager->GetPartition(id.partition);
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        if (record->GetFile(id, &file) != 0)
            return wxString();
        wxArrayString found;
        wxDir::GetAllFiles(folder + "/" + record->GetName(), &found);
        for (const wxString& path : found) {
            wxFileName name(path);
            if (name.GetName() == file->GetName() && name.MakeRelativeTo(folder))
                return name.GetFullPath();
        }
        return wxString();
    }

    wxString BundleExtension(int partition)
    {
        return Kolm::Product::GetCurrentProduct()
            ->GetPartitionByName(m_manager->GetPartition(partition)->GetName())
            ->GetBundleExtension();
    }

    // The instrument's file of that name in the partition, or {-1}.
    SFileId Find(int partition, const wxString& name)
    {
        CPartition* record = m_manager->GetPartition(partition);
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
            if (it->second->GetName() == name)
                return it->first;
        return SFileId(-1);
    }

    // The instrument's files in the partition, in the record's order.
    std::vector<SFileId> Ids(int partition)
    {
        std::vector<SFileId> ids;
        CPartition* record = m_manager->GetPartition(partition);
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
            ids.push_back(it->first);
        return ids;
    }

    void Delete(const FileIdList& ids)
    {
        ASSERT_EQ(m_manager->DeleteAsync(ids), 0);
        ASSERT_TRUE(WaitIdle());
    }

    std::string Joined() const
    {
        std::string all;
        for (const auto& line : m_log.lines)
            all += line + "\n";
        return all;
    }

    int TraceCount(const std::string& what)
    {
        std::ifstream in(m_trace);
        int count = 0;
        std::string line;
        while (std::getline(in, line))
            count += line.find(" in ") != std::string::npos && line.find(what) != std::string::npos;
        return count;
    }

    UsbTest::CDeviceDir m_dir;
    std::string m_tmp;
    std::string m_trace;
    ManagerTest::CWindowLog m_log;
    ManagerTest::CProgressLog m_progress{m_log};
    TestSupport::CScriptedQuestion m_question;
    CDialogAnswers m_dialogs;
    CBundle* m_bundle = nullptr;
    std::vector<wxString> m_names; // first program, second program, sample
    int m_p = -1;                  // the bundle partition
    int m_d = -1;                  // the dependency partition
    SPicked m_picked;
    wxString m_bundleFile;
    std::unique_ptr<TestSupport::CSimProcess> m_sim;
    TestSupport::CSharedSim* m_shared = nullptr; // the last shared one connected
    std::unique_ptr<CManager> m_manager;
    // The shared instruments, by their options.
    static inline std::map<std::vector<std::string>, std::unique_ptr<TestSupport::CSharedSim>> s_shared;
};

// Model 39 links the dependencies of downloaded files anew (its bundle
// options' mode is 1).
TEST_F(BundleDownloadSim, UpToDateWhereItWasMadeThenDownloadsByTheBankRulesAndLinks)
{
    ASSERT_NO_FATAL_FAILURE(ConnectWithBundle("39"));
    ASSERT_GE(m_manager->GetPartition(m_p)->GetInfo().bankCount, 2);

    // The instrument the bundle was made from holds every file unchanged:
    // nothing to do, and the user is told so.
    m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
    ASSERT_TRUE(WaitStatus("Instrument is up to date.")) << Joined();
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].text, "All files are already downloaded to instrument.");
    EXPECT_EQ(m_question.asked[0].caption, m_dialogs.title + " Download");
    EXPECT_EQ(m_question.asked[0].icon, SQuestion::IconInformation);
    m_question.asked.clear();
    m_log.lines.clear();

    // How the first program finds each file it uses: by name or by place,
    // and the name of the file found.
    auto links = [this] {
        Kolm::Protocol::FileTransfer::CFile* program = nullptr;
        if (m_manager->GetPartition(m_p)->GetFile(Find(m_p, m_names[0]), &program) != 0)
            return std::string("(no program)");
        std::string text;
        for (const auto& dep : program->GetDependencies())
            text += (dep.depType == Pryd::Protocol::FileTransfer::DepByLocation ? " at " : " named ") +
                std::to_string(dep.partition) + "/" + Kolm::FileManager::Util::CDepInfo::NameOf(dep).ToStdString();
        return text;
    };
    const std::string linksOnTheFirst = links();
    ASSERT_FALSE(linksOnTheFirst.empty());
    Delete({m_picked.first, m_picked.second, m_picked.sample});
    ASSERT_EQ(Find(m_p, m_names[0]).partition, -1);
    ASSERT_EQ(Find(m_d, m_names[2]).partition, -1);

    // Into bank 1, adding: both programs land there, the sample in its own
    // partition.
    m_dialogs.bank = 1;
    m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
    ASSERT_TRUE(WaitStatus("Bundle downloaded successfully.")) << Joined();
    EXPECT_EQ(m_dialogs.shown, 2);
    EXPECT_TRUE(m_question.asked.empty());
    const SFileId first = Find(m_p, m_names[0]);
    const SFileId second = Find(m_p, m_names[1]);
    EXPECT_EQ(first.bank, 1) << Joined();
    EXPECT_EQ(second.bank, 1);
    EXPECT_EQ(Find(m_d, m_names[2]).partition, m_d);
    EXPECT_TRUE(m_log.Has("select-files"));
    // The program finds what it found on the first instrument, each link as
    // it was made (the bundle's word that it uses the second program adds
    // no link the program does not carry).
    ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(links(), linksOnTheFirst);
}

// The instrument holds the bundle's dependency under its name, with other
// content and the same date to the second. The window's details must not
// call it already downloaded; the user is asked, and on Yes the instrument
// holds the bundle's file. Before, the details said every dependency was
// already downloaded, no one was asked, and the programs went on using the
// instrument's own file.
TEST_F(BundleDownloadSim, AFileOfTheBundlesNameWithOtherContentIsAskedAboutAndReplaced)
{
    ASSERT_NO_FATAL_FAILURE(ConnectWithBundle("43"));
    const std::string partition = m_manager->GetPartition(m_d)->GetName().ToStdString();
    Kolm::Protocol::FileTransfer::CFile* made = nullptr;
    ASSERT_EQ(m_manager->GetPartition(m_d)->GetFile(m_picked.sample, &made), 0);
    const int size = made->GetSize();
    const uint32_t crc = made->GetCRC();
    const std::string name = m_names[2].ToStdString();

    ASSERT_NO_FATAL_FAILURE(Reconnect("43", {}, [&] {
        Sim::CStore store;
        std::string error;
        ASSERT_TRUE(store.Open(m_tmp + "/store", error)) << error;
        for (int i = 0; i < int(store.PartitionCount()); ++i) {
            const Sim::SStoredPartition* p = store.GetPartition(i);
            if (p->name != partition)
                continue;
            const Sim::SStoredFile* target = nullptr;
            const Sim::SStoredFile* other = nullptr;
            for (const auto& [key, file] : p->files) {
                target = file.name == name ? &file : target;
                other = file.name != name && file.crc != crc ? &file : other;
            }
            ASSERT_NE(target, nullptr);
            ASSERT_NE(other, nullptr);
            std::vector<uint8_t> payload;
            ASSERT_TRUE(store.ReadPayload(i, other->bank, other->location, payload));
            const Sim::SStoredFile meta = *target;
            ASSERT_TRUE(store.WriteFile(i, meta, payload)) << store.LastError();
            return;
        }
        FAIL() << "no partition " << partition;
    }));
    const SFileId held = Find(m_d, m_names[2]);
    ASSERT_EQ(held.partition, m_d);

    wxString summary;
    bool found = false;
    bool differs = false;
    m_dialogs.onRequest = [&](const SBundleDownloadRequest& request) {
        using namespace Kolm::FileManager::Feature;
        BundleTally tally;
        wxString error;
        ASSERT_TRUE(TallyBundleFiles(*request.contents, *request.command, tally, error)) << error;
        SBundleSpaceInput input;
        input.bundleName = request.bundleName;
        input.noun = request.noun;
        input.dependencyNounPlural = request.dependencyNounPlural;
        input.destinationPartition = request.proposed.partition;
        input.hasDependencyPartitions = request.hasDependencyPartitions;
        input.hasSharedFiles = request.hasSharedFiles;
        SBundleCheck check;
        CheckBundleSpace(tally, *request.command, input, check);
        summary = check.summary;
        for (const SBundleItem* item : request.contents->GetItems())
            if (wxFileName(item->name).GetName() == m_names[2])
                found = IsOnInstrument(FindPartitionByName(*request.command, GetPartitionFolder(item->name)),
                                       CLocalFile::Create(request.contents->GetFolder() + "/" + item->name), differs);
    };
    m_question.buttons = {SQuestion::ButtonYes};
    m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
    ASSERT_TRUE(WaitStatus("Bundle downloaded successfully.")) << Joined();
    EXPECT_TRUE(found);
    EXPECT_TRUE(differs) << "labelled (already downloaded)";
    // The programs are the instrument's own; the dependency is to be sent.
    EXPECT_TRUE(summary.StartsWith("Total download size is ")) << summary;
    EXPECT_TRUE(summary.EndsWith("All programs are already downloaded.")) << summary;
    ASSERT_EQ(m_question.asked.size(), 1u) << Joined();
    EXPECT_NE(m_question.asked[0].text.Find(m_names[2] + " does already exist in instrument, but its content differs"),
              wxNOT_FOUND)
        << m_question.asked[0].text;

    // The instrument now holds the bundle's file under its name.
    ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
    ASSERT_TRUE(WaitIdle());
    Kolm::Protocol::FileTransfer::CFile* now = nullptr;
    ASSERT_EQ(m_manager->GetPartition(m_d)->GetFile(Find(m_d, m_names[2]), &now), 0);
    EXPECT_EQ(now->GetSize(), size);
    EXPECT_EQ(now->GetCRC(), crc);
}

TEST_F(BundleDownloadSim, ReplaceAsksFirstAndEveryBankIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(ConnectWithBundle("43"));
    const std::vector<SFileId> before = Ids(m_p);

    // Replace bank 0, and No to the question: nothing changes.
    m_dialogs.replace = true;
    m_dialogs.bank = m_picked.first.bank;
    m_question.buttons = {SQuestion::ButtonNo};
    m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
    ASSERT_TRUE(WaitStatus("Bundle download cancelled.")) << Joined();
    ASSERT_EQ(m_question.asked.size(), 1u);
    const wxString label = m_manager->GetPartition(m_p)->GetInfo().banks[m_picked.first.bank].GetLabel();
    EXPECT_EQ(m_question.asked[0].text,
              wxString::Format("The entire contents of %s will be replaced.\n\nDo you wish to continue?", label));
    EXPECT_EQ(m_question.asked[0].buttons, SQuestion::ButtonYes | SQuestion::ButtonNo);
    EXPECT_EQ(Ids(m_p), before);

    // Every bank (-2) cannot be replaced: the failure, no question.
    m_question.asked.clear();
    m_log.lines.clear();
    m_dialogs.bank = -2;
    m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
    ASSERT_TRUE(WaitStatus("Meta data srcBank out of range")) << Joined();
    EXPECT_TRUE(m_question.asked.empty());
    // The failure ends the download once: its text stays the last status.
    EXPECT_EQ(m_log.CountPrefix("status0:"), 2) << Joined();
    EXPECT_EQ(m_log.lines.back(), "progress-box:Bundle Download Failed:Meta data srcBank out of range");
    EXPECT_EQ(m_bundle->GetState(), 0);
}

TEST_F(BundleDownloadSim, UnplugDuringTheTransfersEndsItOnceAndLeavesNoPartOfAFile)
{
    ASSERT_NO_FATAL_FAILURE(ConnectWithBundle("43"));
    std::vector<int> sizes;
    for (const SFileId& id : {m_picked.first, m_picked.second, m_picked.sample}) {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        ASSERT_EQ(m_manager->GetPartition(id.partition)->GetFile(id, &file), 0);
        sizes.push_back(file->GetSize());
    }
    Delete({m_picked.first, m_picked.second, m_picked.sample});
    // A slow link, so that the unplug comes while the files are written.
    ASSERT_NO_FATAL_FAILURE(Reconnect("43", {"--link-rate", "32"}));
    const wxString working = m_bundle->GetWorkingFolder();

    m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
    bool unplugged = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (!unplugged && m_log.Has("status0:Downloading ")) {
                m_sim->Command("unplug");
                unplugged = true;
            }
            return unplugged && m_log.Has("disconnected") &&
                m_manager->GetFeatureHandler()->GetFeature(Kolm::ProtocolManager::FeatureBundle) == nullptr;
        },
        kWaitMs))
        << Joined();
    UsbTest::HandleQueued(); // a second ending would be on its way now
    EXPECT_EQ(m_log.CountPrefix("progress-box:Bundle Download Failed:"), 1) << Joined();
    EXPECT_FALSE(m_log.Has("status0:Bundle downloaded successfully.")) << Joined();
    wxDir folder;
    EXPECT_TRUE(!wxDirExists(working) || (folder.Open(working) && !folder.HasFiles() && !folder.HasSubDirs()))
        << working;

    // Plugged in again: the sample was never finished and is not there; a
    // program is there whole or not at all.
    ASSERT_NO_FATAL_FAILURE(Reconnect("43"));
    EXPECT_EQ(Find(m_d, m_names[2]).partition, -1);
    for (int i = 0; i < 2; ++i) {
        const SFileId id = Find(m_p, m_names[i]);
        if (id.partition == -1)
            continue;
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        ASSERT_EQ(m_manager->GetPartition(m_p)->GetFile(id, &file), 0);
        EXPECT_EQ(file->GetSize(), sizes[i]) << m_names[i];
    }
}

TEST_F(BundleDownloadSim, SecondStartIsRefusedWhileTheWindowIsOpenOrAnotherOperationRuns)
{
    ASSERT_NO_FATAL_FAILURE(ConnectWithBundle("43"));
    const std::string refusal = "The Bundle cannot be downloaded right now.\n\nThe Orvanne is currently busy "
                                "downloading other files.\nPlease wait until these tasks have finished, then try "
                                "again.";

    // While the window is open the feature refuses a second start, from
    // the manager or directly, without a window of its own.
    int direct = -1;
    m_dialogs.accept = false;
    m_dialogs.whileOpen = [&] {
        m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
        direct = m_bundle->Download(CLocalFile::Create(m_bundleFile), SFileId(m_p, -1, -1));
    };
    m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
    ASSERT_TRUE(WaitStatus("Bundle download cancelled.")) << Joined();
    EXPECT_EQ(m_dialogs.shown, 1);
    EXPECT_EQ(direct, CBundle::Busy);
    EXPECT_TRUE(m_question.asked.empty());
    EXPECT_EQ(m_bundle->GetState(), 0);

    // Another operation runs: the box, and the feature is not called.
    m_dialogs.whileOpen = nullptr;
    m_question.asked.clear();
    ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
    m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].text.ToStdString(), refusal);
    EXPECT_EQ(m_dialogs.shown, 1);
    ASSERT_TRUE(WaitIdle());
}

// A fault while the bundle's files are written: the failure box names the
// programs that were not installed, and the instrument, plugged in again
// without the fault, holds no program of the bundle whose sounds are missing.
struct SFaultCell
{
    const char* label;
    const char* fault;
};

const SFaultCell kFaultCells[] = {
    {"CloseRefused", "fail:CReqFileClose"},        {"BadCrcOnWrite", "bad-crc:CReqFileWrite"},
    {"BadCrcOnClose", "bad-crc:CReqFileClose"},    {"UnexpectedReplyOnClose", "unexpected:CReqFileClose"},
    {"SilenceOnClose", "silence:CReqFileClose"},   {"UnplugAfter100Bytes", "unplug-after:100"},
    {"UnplugAfter3000Bytes", "unplug-after:3000"},
};

// What a cut-off download tells, against what the instrument holds.
class BundleDownloadTold : public BundleDownloadSim
{
protected:
    // Each program the box names is in one of its lists, as the instrument
    // holds it: "Installed" there, "Not installed" not there, and "may have
    // been installed" either; a program not there is named.
    void ExpectBoxAgreesWithTheInstrument(const std::string& box)
    {
        const auto listed = [&box](const std::string& heading, const std::string& name) {
            const size_t at = box.find(heading);
            if (at == std::string::npos)
                return false;
            const std::string line = box.substr(at, box.find('\n', at) - at);
            return line.find(name) != std::string::npos;
        };
        for (int i = 0; i < 2; ++i) {
            const std::string name = m_names[size_t(i)].ToStdString();
            const bool there = Find(m_p, m_names[size_t(i)]).partition >= 0;
            const bool installed = listed("Installed: ", name);
            const bool missing = listed("Not installed: ", name);
            const bool maybe = box.find(name + " may have been installed.") != std::string::npos;
            EXPECT_LE(int(installed) + int(missing) + int(maybe), 1) << name << "\n" << box;
            EXPECT_TRUE(!installed || there) << name << " is said installed and is not there\n" << box;
            EXPECT_TRUE(!missing || !there) << name << " is said not installed and is there\n" << box;
            EXPECT_TRUE(there || missing || maybe) << name << " is not there and not named\n" << box;
        }
    }
    // After the instrument went, every page of the connection (registered
    // from `first` on) heard it, whatever ran: a page keeps showing its list
    // (the files queued to it among them) until then.
    void ExpectPagesHeardTheCut(size_t first)
    {
        if (!m_log.Has("disconnected"))
            return;
        ASSERT_LT(first, m_log.pages.size());
        for (size_t i = first; i < m_log.pages.size(); ++i) {
            const auto* page = dynamic_cast<const ManagerTest::CPage*>(m_log.pages[i].get());
            ASSERT_NE(page, nullptr);
            EXPECT_NE(std::find(page->statuses.begin(), page->statuses.end(), Kolm::FileManager::StatusDisconnected),
                      page->statuses.end());
        }
    }
};

class BundleDownloadFault : public BundleDownloadTold, public ::testing::WithParamInterface<SFaultCell>
{};

TEST_P(BundleDownloadFault, LeavesNoProgramWithoutItsSoundsAndSaysWhichWereNotInstalled)
{
    ASSERT_NO_FATAL_FAILURE(ConnectWithBundle("43"));
    Delete({m_picked.first, m_picked.second, m_picked.sample});
    const size_t pages = m_log.pages.size();
    ASSERT_NO_FATAL_FAILURE(Reconnect("43", {"--fault", GetParam().fault}));
    // Silence would otherwise be heard only after a minute.
    m_manager->GetFileManager()->GetTransferHandler().SetReplyTimeoutForTest(2000);

    m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
    ASSERT_TRUE(PumpUntil(
        [&] {
            return m_log.Has("progress-box:Bundle Download Failed:") &&
                (m_log.Has("disconnected") || m_manager->GetState() == CManager::StateIdle);
        },
        kWaitMs))
        << Joined();
    UsbTest::HandleQueued();
    EXPECT_FALSE(m_log.Has("status0:Bundle downloaded successfully.")) << Joined();
    ASSERT_EQ(m_log.CountPrefix("progress-box:Bundle Download Failed:"), 1) << Joined();
    const std::string box = m_log.lines[size_t(m_log.Find("progress-box:Bundle Download Failed:"))];
    std::cout << "[   TOLD   ] " << GetParam().fault << ": " << box << std::endl;

    ASSERT_NO_FATAL_FAILURE(ExpectPagesHeardTheCut(pages));

    ASSERT_NO_FATAL_FAILURE(Reconnect("43"));
    const bool sample = Find(m_d, m_names[2]).partition >= 0;
    const bool second = Find(m_p, m_names[1]).partition >= 0;
    const bool first = Find(m_p, m_names[0]).partition >= 0;
    // The first program uses the second and the sample; the second the
    // sample.
    EXPECT_TRUE(!second || sample) << "the second program is there without its sample";
    EXPECT_TRUE(!first || (second && sample)) << "the first program is there without what it uses";
    ExpectBoxAgreesWithTheInstrument(box);
}

// The link is cut as the second program's last block has been written: the
// instrument has it whole, but its answer never comes. The box says it may
// have been installed (it said "Not installed"), and the pages heard the
// instrument go (they went on showing the queued programs as present).
TEST_F(BundleDownloadTold, ACutAsAProgramLandsSaysItMayHaveBeenInstalled)
{
    ASSERT_NO_FATAL_FAILURE(ConnectWithBundle("43"));
    uint64_t bytes = 0; // the sample's and the second program's, sent in that order
    for (const SFileId& id : {m_picked.sample, m_picked.second}) {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        ASSERT_EQ(m_manager->GetPartition(id.partition)->GetFile(id, &file), 0);
        bytes += uint64_t(file->GetSize());
    }
    Delete({m_picked.first, m_picked.second, m_picked.sample});
    const size_t pages = m_log.pages.size();
    ASSERT_NO_FATAL_FAILURE(Reconnect("43", {"--fault", "unplug-after:" + std::to_string(bytes)}));

    m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(m_bundleFile));
    ASSERT_TRUE(PumpUntil(
        [&] { return m_log.Has("progress-box:Bundle Download Failed:") && m_log.Has("disconnected"); }, kWaitMs))
        << Joined();
    UsbTest::HandleQueued();
    const std::string box = m_log.lines[size_t(m_log.Find("progress-box:Bundle Download Failed:"))];
    EXPECT_NE(box.find(m_names[1].ToStdString() + " may have been installed."), std::string::npos) << box;
    EXPECT_NE(box.find("Not installed: " + m_names[0].ToStdString()), std::string::npos) << box;
    ASSERT_NO_FATAL_FAILURE(ExpectPagesHeardTheCut(pages));

    ASSERT_NO_FATAL_FAILURE(Reconnect("43"));
    EXPECT_GE(Find(m_p, m_names[1]).partition, 0) << "the cut came before the second program was whole";
    ExpectBoxAgreesWithTheInstrument(box);
}

INSTANTIATE_TEST_SUITE_P(Cells, BundleDownloadFault, ::testing::ValuesIn(kFaultCells),
                         [](const auto& info) { return std::string(info.param.label); });

// One model of each family of programs (the file type of a partition that
// has bundles and whose files use others).
// {model, partition name}: the first model of each family.
using ProgramFamily = std::pair<int, std::string>;

std::vector<ProgramFamily> ProgramFamilies()
{
    std::map<std::string, ProgramFamily> first;
    for (int model : ManagerTest::KnownModelIds()) {
        const std::unique_ptr<Kolm::Product::CProductBase> product(Kolm::Product::CreateProductForModel(model));
        for (const auto& entry : product->GetPartitionMap()) {
            const Kolm::Product::SPartition* p = entry.second;
            if (p && p->GetBundleType() != 0 && p->GetDependencyLayout().sectionCount > 0 && p->fileSpecs.size())
                first.emplace(p->fileSpecs[0]->GetExtension().ToStdString(),
                              ProgramFamily(model, p->GetName().ToStdString()));
        }
    }
    std::vector<ProgramFamily> families;
    for (const auto& [extension, family] : first)
        families.push_back(family);
    return families;
}

class BundleRoundTrip : public BundleDownloadSim, public ::testing::WithParamInterface<ProgramFamily>
{
protected:
    void SetUp() override
    {
        BundleDownloadSim::SetUp();
        std::vector<std::string> identity = ManagerTest::ModelIdentity(GetParam().first);
        ASSERT_GE(identity.size(), 2u) << "no variant of the model is taken";
        m_model = identity[1];
        m_variant.assign(identity.begin() + 2, identity.end());
    }

    void ConnectTo(const std::string& store, bool empty)
    {
        m_manager.reset();
        m_bundle = nullptr;
        if (m_sim)
            m_sim->Stop();
        m_sim.reset();
        if (m_shared)
            m_shared->Park();
        m_log.lines.clear();
        std::vector<std::string> options = m_variant;
        if (empty)
            options.insert(options.end(), {"--files", "0"});
        // Every instrument here starts new: the program's instrument of the
        // options serves, as it started.
        ASSERT_NO_FATAL_FAILURE(Connect(m_model, options, store, true));
        m_p = BundlePartition(empty ? 0 : 3);
        ASSERT_GE(m_p, 0);
    }

    // The family's partition, when its files use others and it holds at
    // least `files` files.
    int BundlePartition(size_t files)
    {
        for (int i = 0; i < m_manager->GetPartitionCount(); ++i) {
            CPartition* record = m_manager->GetPartition(i);
            if (record->GetName() == wxString(GetParam().second) &&
                record->GetFlag(Kolm::FileManager::PartFlagDependencies) && record->GetFileCount() >= files)
                return i;
        }
        return -1;
    }

    // A file as the instrument reports it, for comparing across instruments;
    // the checksum of a program is left out, since linking it anew rewrites
    // it.
    std::string Described(const Kolm::Protocol::FileTransfer::CFile& file, bool withChecksum)
    {
        Kolm::Protocol::FileTransfer::CFile copy(file);
        return "\"" + copy.GetName().ToStdString() + "\" version " + std::to_string(copy.GetVersion()) + " date " +
            std::to_string(copy.GetDate().IsValid() ? int64_t(copy.GetDate().GetTicks()) : int64_t(-1)) +
            (withChecksum ? " crc " + std::to_string(copy.GetCRC()) : std::string());
    }

    // Every file the program of that name uses, as found on the instrument
    // (missing ones named so), in the order of its links, each with how the
    // link finds it (by name or by place).
    std::string Uses(const wxString& name)
    {
        const SFileId id = Find(m_p, name);
        if (id.partition < 0)
            return "(no program " + name.ToStdString() + ")";
        Kolm::Protocol::FileTransfer::CFile* program = nullptr;
        m_manager->GetPartition(m_p)->GetFile(id, &program);
        std::string uses = Described(*program, false) + " uses";
        for (const auto& dep : program->GetDependencies()) {
            CPartition* record = m_manager->GetPartition(dep.partition);
            Kolm::Protocol::FileTransfer::CFile* target = nullptr;
            const Kolm::FileManager::Util::CDepInfo info(m_manager.get(), dep, record ? record->GetName() : wxString(),
                                                         wxString());
            uses += dep.depType == Pryd::Protocol::FileTransfer::DepByLocation ? " at" : " named";
            if (info.FindTarget(&target) && target)
                uses += " " + record->GetName().ToStdString() + "/" + Described(*target, true);
            else
                uses += " (missing " + std::string(dep.name) + ")";
        }
        return uses;
    }

    // Programs whose every link finds its file, up to three.
    std::vector<SFileId> ProgramsWithLinks()
    {
        std::vector<SFileId> ids;
        CPartition* record = m_manager->GetPartition(m_p);
        for (auto it = record->FilesBegin(); it != record->FilesEnd() && ids.size() < 3; ++it) {
            const std::string uses = Uses(it->second->GetName());
            if (!it->second->GetDependencies().empty() && uses.find("(missing") == std::string::npos)
                ids.push_back(it->first);
        }
        return ids;
    }

    std::string m_model;
    std::vector<std::string> m_variant;
};

// A bundle uploaded from one instrument and downloaded into a second one:
// every program there uses exactly the files it used on the first, with
// their versions and dates, and each link finds its file as it did there (by
// name or by place); into an empty instrument, and into one that already
// holds some of those files elsewhere (the programs are linked to where they
// are). A program none of whose links by place had to change is not
// written again: its checksum stays. Before, every downloaded program ended
// without links, and later a program relinked there had every link turned
// into one by place.
TEST_P(BundleRoundTrip, EveryProgramUsesWhatItsBundleNames)
{
    ASSERT_NO_FATAL_FAILURE(ConnectTo("source", false));
    const std::vector<SFileId> programs = ProgramsWithLinks();
    ASSERT_FALSE(programs.empty()) << "no program whose links all find their files";
    std::map<wxString, std::string> expected;
    std::map<wxString, uint32_t> checksum; // by program name
    // What each program's links by place point at: partition and file name,
    // with the place on the first instrument.
    std::map<wxString, std::vector<std::pair<std::pair<int, wxString>, SFileId>>> atPlace;
    FileIdList used;
    for (const SFileId& id : programs) {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        m_manager->GetPartition(m_p)->GetFile(id, &file);
        expected[file->GetName()] = Uses(file->GetName());
        checksum[file->GetName()] = file->GetCRC();
        for (const auto& dep : file->GetDependencies()) {
            if (dep.depType == Pryd::Protocol::FileTransfer::DepByLocation)
                atPlace[file->GetName()].push_back({{dep.partition, Kolm::FileManager::Util::CDepInfo::NameOf(dep)},
                                                    SFileId(dep.partition, dep.bank, dep.location)});
        }
        for (const auto& dep : file->GetDependencies()) {
            Kolm::Protocol::FileTransfer::CFile* target = nullptr;
            CPartition* record = m_manager->GetPartition(dep.partition);
            if (Kolm::FileManager::Util::CDepInfo(m_manager.get(), dep, record->GetName(), wxString())
                    .FindTarget(&target) &&
                target && std::find(used.begin(), used.end(), target->GetFileId()) == used.end())
                used.push_back(target->GetFileId());
        }
    }
    const std::string bundle = m_tmp + "/set." + BundleExtension(m_p).ToStdString();
    m_question.files.push_back({wxString(bundle)});
    ASSERT_EQ(m_manager->UploadBundle(programs, -1, wxT("set")), 0) << Joined();
    ASSERT_TRUE(WaitStatus("Bundle uploaded successfully.")) << Joined();
    // Some of the files the programs use, kept to be put elsewhere below.
    const wxString loose = wxString(m_tmp + "/loose");
    ASSERT_TRUE(wxFileName::Mkdir(loose, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    const FileIdList some(used.begin(), used.begin() + long((used.size() + 1) / 2));
    std::map<wxString, int> partitionOf; // by file name
    for (const SFileId& id : some) {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        m_manager->GetPartition(id.partition)->GetFile(id, &file);
        partitionOf[file->GetName()] = id.partition;
    }
    ASSERT_EQ(m_manager->UploadAsync(some, 0, loose), 0);
    ASSERT_TRUE(WaitIdle());

    for (const bool holdsSome : {false, true}) {
        SCOPED_TRACE(holdsSome ? "into an instrument holding some of the files elsewhere" : "into an empty instrument");
        ASSERT_NO_FATAL_FAILURE(ConnectTo(holdsSome ? "holding" : "empty", true));
        if (holdsSome) {
            // Each at the place after the one it had.
            wxArrayString paths;
            wxDir::GetAllFiles(loose, &paths);
            ASSERT_EQ(paths.size(), some.size());
            for (const wxString& path : paths) {
                const Kolm::FileManager::CLocalFilePtr file = CLocalFile::Create(path);
                int status = 0;
                const Kolm::FileStream::CMetaData* meta = file->GetMetaData(&status);
                ASSERT_TRUE(meta && status == 0) << path;
                // The download may read the file's metadata afresh.
                const int bank = meta->GetBank();
                const int location = meta->GetLocation();
                const wxString name = wxFileName(path).GetName();
                ASSERT_EQ(partitionOf.count(name), 1u) << path;
                const int partition = partitionOf[name];
                Kolm::FileManager::CLocalFileCollection files;
                files.Add(file);
                ASSERT_EQ(
                    m_manager->DownloadAsync(Kolm::FileManager::SLocation(partition, bank, location + 1), files, 0), 0)
                    << path;
                ASSERT_TRUE(WaitIdle());
                const SFileId placed = Find(partition, name);
                ASSERT_EQ(placed.location, location + 1) << path;
            }
        }
        m_log.lines.clear();
        m_question.asked.clear();
        m_dialogs.bank = 0;
        m_manager->DownloadBundle(SFileId(m_p, -1, -1), CLocalFile::Create(wxString(bundle)));
        ASSERT_TRUE(WaitStatus("Bundle downloaded successfully.")) << Joined();
        EXPECT_TRUE(m_question.asked.empty()) << m_question.asked.front().text;
        ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
        ASSERT_TRUE(WaitIdle());
        for (const auto& [name, uses] : expected) {
            EXPECT_EQ(Uses(name), uses);
            bool placesKept = true;
            for (const auto& [target, place] : atPlace[name])
                placesKept = placesKept && Find(target.first, target.second) == place;
            Kolm::Protocol::FileTransfer::CFile* program = nullptr;
            m_manager->GetPartition(m_p)->GetFile(Find(m_p, name), &program);
            ASSERT_NE(program, nullptr) << name;
            if (placesKept) {
                EXPECT_EQ(program->GetCRC(), checksum[name]) << name << " was written again";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ProgramFamilies, BundleRoundTrip, ::testing::ValuesIn(ProgramFamilies()),
                         [](const auto& info) {
                             std::string name = "Model" + std::to_string(info.param.first) + "_" + info.param.second;
                             for (char& c : name)
                                 c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
