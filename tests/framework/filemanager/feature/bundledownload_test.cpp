// The bundle download's decisions against a recording command interface:
// what is queued where, in which order, and how each ending reports itself.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/init.h>

#include "../util/util_fixture.h"
#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/feature/bundle.h"
#include "framework/filemanager/feature/bundlearchive.h"
#include "framework/filemanager/feature/bundledownloadcheck.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "shared/crc/crc32.h"
#include "recordingowner.h"
#include "support/scriptedquestion.h"
#include "bundlefixture.h"

namespace {

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;
using Kolm::Protocol::FileTransfer::SPartInfo;
using Calls = std::vector<std::string>;

// Both constants index the partition records of m_command and also stand as the partition number
// in file ids, so a changed value must still name the right record.
constexpr int kProgram = 0;
constexpr int kSampLib = 1;
// Content of every file that MakeBundle writes. Store computes its checksum over the same bytes,
// which is how a stored program can be made equal to one in a bundle.
const std::vector<uint8_t> kPayload(64, 4);

// Gives "partition,bank,location", the form that the expected queue lines are spelled in. Open
// parts stay visible as -1, so a target in Samp Lib without a fixed place reads "1,-1,-1".
std::string Id(const SFileId& id)
{
    return std::to_string(id.partition) + "," + std::to_string(id.bank) + "," + std::to_string(id.location);
}

// The file manager: records the queue work as lines.
class CQueue : public FileManagerTest::CCommandStub
{
public:
    using CCommandStub::CCommandStub;
    // Answers true so that the download goes on. The recorded lines then show how the lock was
    // ended: by "post" when work was queued, by "unlock" when the user cancelled or a delete
    // failed.
    bool LockQueue() override
    {
        work.push_back("lock");
        return true;
    }
    bool UnlockQueue() override
    {
        work.push_back("unlock");
        return true;
    }
    bool QueuePost() override
    {
        work.push_back("post");
        return true;
    }
    // Writes one line for the whole list, so a bank emptied in one call differs from files deleted
    // one by one. The records keep the files: a later download in the same test still meets them.
    int DeleteAsync(const FileIdList& files) override
    {
        std::string line = "delete";
        for (const SFileId& id : files)
            line += " " + Id(id);
        work.push_back(line);
        return deleteAnswer;
    }
    // Names only the first file of the collection, without folder and extension, so the collection
    // must hold at least one. Nothing is stored and no answer is sent; the tests play the
    // instrument by calling OnResult themselves.
    int DownloadAsync(const SLocation& target, const CLocalFileCollection& files, int option) override
    {
        work.push_back("download " + wxFileName(files.GetAt(0)->GetFullPath()).GetName().ToStdString() + " to " +
                       Id(SFileId(target.partition, target.bank, target.location)) + " option " +
                       std::to_string(option));
        return 0;
    }
    // Only notes the request. The test puts the links into the partition record where it needs
    // them and then sends the CommandGetDependency result.
    int GetDependencyAsync(const FileIdList& files) override
    {
        std::string line = "ask links";
        for (const SFileId& id : files)
            line += " " + Id(id);
        work.push_back(line);
        return 0;
    }
    // Writes the file, the number of links and then each link in the order given. A link to place
    // 0,9 of Samp Lib reads "at 1,0,9"; any type other than DepByLocation reads "named", and the
    // name itself is left out.
    int SetDependencyAsync(const SFileId& file, const DepSpecList& dependencies) override
    {
        std::string line = "link " + Id(file) + " " + std::to_string(dependencies.size());
        for (const SDepSpec& dep : dependencies)
            line += std::string(dep.depType == Pryd::Protocol::FileTransfer::DepByLocation ? " at " : " named ") +
                Id(SFileId(dep.partition, dep.bank, dep.location));
        work.push_back(line);
        return 0;
    }
    // A fixed text, so that the failure box can be checked to end with what the command interface
    // reports.
    wxString GetLastErrorText() override { return wxT("the last error"); }

    Calls work;
    // Returned by DeleteAsync after the line is recorded; a value other than 0 lets a test refuse
    // the delete.
    int deleteAnswer = 0;
};

// Stands in for the download window: returns at once with the answers a test has set, and keeps
// the bank that was proposed to it.
class CDialogs : public IFeatureDialogs
{
public:
    bool ShowBundleDownload(SBundleDownloadRequest& request) override
    {
        ++shown;
        proposedBank = request.proposed.bank;
        // Runs before the answers are written into the request, as an event would that arrives
        // while the user still has the window open.
        if (whileOpen)
            whileOpen();
        request.replace = replace;
        request.bank = bank;
        return accept;
    }
    bool accept = true;
    bool replace = false;
    int bank = 0;
    int shown = 0;
    // No bank of the fixture has this number, so a window that was never shown cannot pass for one
    // that proposed a bank.
    int proposedBank = 99;
    std::function<void()> whileOpen;
};

// An instrument with "Program" (banks A to D of 10, compared by checksum) and
// "Samp Lib"; bundles of programs stored at given places, using one sample.
class BundleDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        ASSERT_EQ(FeatureTest::SelectStandInProduct(), 0);
        SPartInfo program = FeatureTest::LocationPartition(kProgram, wxT("Program"), {10, 10, 10, 10});
        // Goes with the comparison by checksum that the differing-file tests build on. Samp Lib is
        // set up without the flag.
        SetPartInfoFlag(program, PartFlagFileCache, true);
        m_command.Records()[kProgram].SetInfo(program);
        m_command.Records()[kSampLib].SetInfo(FeatureTest::UnitPartition(kSampLib, wxT("Samp Lib"), 1024, 1000));
        Kolm::Product::GetCurrentProduct()->OrderPartitions(m_command);
        m_bundle = std::make_unique<CBundle>(&m_command, &m_owner, true);
        m_bundle->SetUserInterfaces(&m_question, &m_dialogs);
    }

    // The bank and location are written into the program's container as its stored place. They do
    // not choose the target; they show up in the order in which the downloads are queued.
    struct SProgram
    {
        const char* name;
        int bank;
        int location;
    };

    // A bundle archive of the programs, each using the sample "S".
    CLocalFilePtr MakeBundle(const std::vector<SProgram>& programs)
    {
        // The counter gives each bundle its own staging folder and archive name, so a test can
        // make several without mixing their files.
        const wxString stage = m_dir.Path() + "/stage" + std::to_string(++m_bundles);
        BundleMetaFileList files;
        for (const SProgram& p : programs) {
            const wxString name = wxString("Program/A/") + p.name + ".vt4p";
            // With wxPATH_MKDIR_FULL missing parents are created and an existing folder is no
            // error, which the second and later programs of the loop rely on. The checks here are
            // EXPECT because ASSERT can only be used in a function returning void.
            EXPECT_TRUE(wxFileName::Mkdir(stage + "/Program/A", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
            EXPECT_TRUE(UtilTest::WriteContainer(stage + "/" + name, "vt4p", p.bank, p.location, kPayload));
            // Each program names the same sample path, so the contents hold one item for it
            // however many programs there are. That is why the sample file is written once, after
            // the loop, and why the tests see a single "download S".
            files.push_back({name, {wxT("Samp Lib/L/S.vsmp4")}});
        }
        EXPECT_TRUE(wxFileName::Mkdir(stage + "/Samp Lib/L", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        EXPECT_TRUE(UtilTest::WriteContainer(stage + "/Samp Lib/L/S.vsmp4", "vsmp", 0, 0, kPayload));
        CBundleContents contents(files, stage);
        SBundleFailure failure;
        // Has to come before CreateBundleZip, which packs the staging folder as it is at that
        // moment.
        EXPECT_TRUE(WriteBundleMeta(BundleMetaPath(stage), contents, -1, failure)) << failure.text;
        const wxString path = m_dir.Path() + "/b" + std::to_string(m_bundles) + ".vt4pbundle";
        EXPECT_EQ(CreateBundleZip(path, stage, nullptr), 0);
        return CLocalFile::Create(path);
    }

    // A program on the instrument; crc 0 differs from every bundle file.
    void Store(const wxString& name, const SFileId& id, bool same)
    {
        CPartition::CFile file(id);
        file.SetName(name);
        // The size equals that of the bundle's file in both cases, so the checksum alone decides
        // whether the two count as the same.
        file.SetSize(int(kPayload.size()));
        file.SetCRC(same ? Pryd::CRC::Crc32(kPayload.data(), kPayload.size()) : 0);
        ASSERT_TRUE(m_command.Records()[size_t(id.partition)].AddFile(file));
    }

    UtilTest::CTempDir m_dir;
    CQueue m_command{2};
    FeatureTest::CRecordingOwner m_owner;
    TestSupport::CScriptedQuestion m_question;
    CDialogs m_dialogs;
    // Declared after the command interface, the owner, the question and the dialogs whose
    // addresses it is given, so it is destroyed before them. Keep it below them.
    std::unique_ptr<CBundle> m_bundle;
    int m_bundles = 0;
};

// The archive lists Late, Early, Twin, but the queue gets Early and Twin (1/1) before Late (2/7).
// All three are sent with the same target, since the stored place only orders them.
TEST_F(BundleDownload, AddingPlacesProgramsByTheProposedLocationAndKeepsSharedPlaces)
{
    // Stored at 2/7, 1/1 and again 1/1: after the sample they use, ordered
    // by the stored place, and both files of one place stay.
    const CLocalFilePtr bundle = MakeBundle({{"Late", 2, 7}, {"Early", 1, 1}, {"Twin", 1, 1}});
    // The user keeps the proposed bank 3, so the proposed location 5 still applies and the target
    // is 0,3,5. The value stays set for the second half, where bank 1 is proposed and the target
    // becomes 0,3,0.
    m_dialogs.bank = 3;
    ASSERT_EQ(m_bundle->Download(bundle, SFileId(kProgram, 3, 5)), 0);
    EXPECT_EQ(m_dialogs.proposedBank, 3);
    EXPECT_EQ(m_command.work,
              (Calls{"lock", "download S to 1,-1,-1 option 0", "download Early to 0,3,5 option 0",
                     "download Twin to 0,3,5 option 0", "download Late to 0,3,5 option 0", "post"}));
    EXPECT_EQ(m_bundle->GetState(), CBundle::StateDownloadTransfers);

    // Another proposed bank than the destination: location 0.
    m_command.work.clear();
    // The first batch is still waiting for its answers, so the same object refuses a second
    // download. A new CBundle is made below to start from idle.
    EXPECT_EQ(m_bundle->Download(bundle, SFileId(kProgram, 3, 5)), CBundle::Busy);
    m_bundle = std::make_unique<CBundle>(&m_command, &m_owner, true);
    m_bundle->SetUserInterfaces(&m_question, &m_dialogs);
    ASSERT_EQ(m_bundle->Download(MakeBundle({{"Solo", 0, 0}}), SFileId(kProgram, 1, 5)), 0);
    EXPECT_EQ(m_command.work,
              (Calls{"lock", "download S to 1,-1,-1 option 0", "download Solo to 0,3,0 option 0", "post"}));
}

// Plays the instrument's side of a whole batch: two download answers, one links answer, then the
// ready call that reports the result and returns to idle.
TEST_F(BundleDownload, DownloadAnswersFinishTheBatch)
{
    const CLocalFilePtr bundle = MakeBundle({{"One", 0, 0}});
    ASSERT_EQ(m_bundle->Download(bundle, SFileId(kProgram, -1, -1)), 0);
    const wxString folder = m_bundle->GetWorkingFolder();
    SCommandResult answer;
    answer.type = CommandDownload;
    // The place where the instrument put the program, which need not be the one asked for: the
    // queue was given location 0 and the answer says 4. The later request for links uses 0,0,4.
    answer.file = SFileId(kProgram, 0, 4);
    // The full path below the working folder tells which of the queued files the answer is for.
    // The program is answered before the sample here, although the sample was queued first.
    answer.extra = folder + "/Program/A/One.vt4p";
    m_bundle->OnResult(answer);
    EXPECT_EQ(m_bundle->GetState(), CBundle::StateDownloadTransfers) << "one answer still expected";
    answer.file = SFileId(kSampLib, 0, 9);
    answer.extra = folder + "/Samp Lib/L/S.vsmp4";
    m_bundle->OnResult(answer);
    // The sample lies elsewhere than where the bundle took it from: the
    // program's links are asked for before any is set.
    EXPECT_EQ(m_bundle->GetState(), CBundle::StateDownloadLinks);
    EXPECT_EQ(m_command.work.back(), "ask links 0,0,4");
    // The result carries only the file's id, no links. No program was stored in the records in
    // this test, and this one answer still ends the link step.
    SCommandResult links;
    links.type = CommandGetDependency;
    links.file = SFileId(kProgram, 0, 4);
    m_bundle->OnResult(links);
    EXPECT_EQ(m_bundle->GetState(), CBundle::StateDownloadDone);
    // StateDownloadDone is not yet the end: the final status, "finished" and the return to idle
    // come with this call.
    m_bundle->OnProtocolManagerReady();
    EXPECT_TRUE(m_owner.Has("select 2"));
    EXPECT_EQ(m_owner.Last(), "finished");
    EXPECT_TRUE(m_owner.Has("status Bundle downloaded successfully."));
    EXPECT_EQ(m_bundle->GetState(), CBundle::StateIdle);

    // A cancelled answer waits for the end of the batch.
    ASSERT_EQ(m_bundle->Download(bundle, SFileId(kProgram, -1, -1)), 0);
    // The rest of the answer is still the sample's from the first batch. One cancelled answer
    // changes the state at once though the program's is outstanding, but the status text is only
    // checked after the ready call.
    answer.resultClass = ResultCancelled;
    m_bundle->OnResult(answer);
    EXPECT_EQ(m_bundle->GetState(), CBundle::StateDownloadCancelled);
    m_bundle->OnProtocolManagerReady();
    EXPECT_TRUE(m_owner.Has("status Bundle download cancelled."));
}

// Same has the checksum of the bundle's file and is left out without a question; Other has
// checksum 0 and leads to one. The sample is not on the instrument, so it is downloaded unless the
// user cancels.
TEST_F(BundleDownload, DifferingFilesFollowTheUsersAnswer)
{
    Store(wxT("Same"), SFileId(kProgram, 0, 0), true);
    Store(wxT("Other"), SFileId(kProgram, 0, 1), false);
    const CLocalFilePtr bundle = MakeBundle({{"Same", 0, 0}, {"Other", 0, 1}});

    // Yes: the old file goes first, then the download.
    m_question.buttons = {SQuestion::ButtonYes};
    ASSERT_EQ(m_bundle->Download(bundle, SFileId(kProgram, -1, -1)), 0);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].caption, "Program Bundle Download");
    // The delete stands right before the download that replaces the file, not at the head of the
    // batch. With no place proposed, the download goes to the window's bank 0 at location 0, not
    // to the old file's location 1.
    EXPECT_EQ(
        m_command.work,
        (Calls{"lock", "download S to 1,-1,-1 option 0", "delete 0,0,1", "download Other to 0,0,0 option 0", "post"}));

    // No: the instrument's file stays; only the sample is new.
    m_bundle = std::make_unique<CBundle>(&m_command, &m_owner, true);
    // The recorded delete took nothing out of the records, so Other is still there and the same
    // question comes up again in this run and the next.
    m_bundle->SetUserInterfaces(&m_question, &m_dialogs);
    m_command.work.clear();
    m_question.buttons = {SQuestion::ButtonNo};
    ASSERT_EQ(m_bundle->Download(bundle, SFileId(kProgram, -1, -1)), 0);
    EXPECT_EQ(m_command.work, (Calls{"lock", "download S to 1,-1,-1 option 0", "post"}));

    // Cancel: nothing queued, the queue unlocked, reported once.
    m_bundle = std::make_unique<CBundle>(&m_command, &m_owner, true);
    m_bundle->SetUserInterfaces(&m_question, &m_dialogs);
    m_command.work.clear();
    m_owner.calls.clear();
    m_question.buttons = {SQuestion::ButtonCancel};
    // Emptied so that the count below covers this run alone: first the question about the
    // differing file, then the message that the download was cancelled.
    m_question.asked.clear();
    EXPECT_EQ(m_bundle->Download(bundle, SFileId(kProgram, -1, -1)), 1);
    // The lock is taken before the user is asked, so cancelling has to give it back.
    EXPECT_EQ(m_command.work, (Calls{"lock", "unlock"}));
    EXPECT_EQ(m_owner.calls.back(), "status Bundle download cancelled.");
    ASSERT_EQ(m_question.asked.size(), 2u);
    EXPECT_EQ(m_question.asked[1].text, "Program Bundle download cancelled.");
    EXPECT_EQ(m_bundle->GetState(), CBundle::StateIdle);
}

// Replacing empties bank 2, shown to the user as C, in one delete ahead of everything else, the
// sample included. Keep lies in bank 1 and must not appear in the list. The new program is sent
// with location -1, where adding would send 0.
TEST_F(BundleDownload, ReplaceDeletesTheBankFirstAndAFailedDeleteIsAFailure)
{
    Store(wxT("Old1"), SFileId(kProgram, 2, 0), false);
    Store(wxT("Old2"), SFileId(kProgram, 2, 3), false);
    Store(wxT("Keep"), SFileId(kProgram, 1, 0), false);
    const CLocalFilePtr bundle = MakeBundle({{"New", 0, 0}});
    m_dialogs.replace = true;
    m_dialogs.bank = 2;
    m_question.buttons = {SQuestion::ButtonYes};
    ASSERT_EQ(m_bundle->Download(bundle, SFileId(kProgram, -1, -1)), 0);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].text, "The entire contents of C will be replaced.\n\nDo you wish to continue?");
    EXPECT_EQ(m_command.work,
              (Calls{"lock", "delete 0,2,0 0,2,3", "download S to 1,-1,-1 option 0", "download New to 0,2,-1 option 0",
                     "post"}));

    m_bundle = std::make_unique<CBundle>(&m_command, &m_owner, true);
    m_bundle->SetUserInterfaces(&m_question, &m_dialogs);
    m_command.work.clear();
    m_owner.calls.clear();
    // The old files are still in the records, so the second run reaches the same delete and now
    // has it refused. It must stop there: nothing downloaded, the queue unlocked and 5 returned.
    m_command.deleteAnswer = ICommand::NotAllowed;
    m_question.buttons = {SQuestion::ButtonYes};
    EXPECT_EQ(m_bundle->Download(bundle, SFileId(kProgram, -1, -1)), 5);
    EXPECT_EQ(m_command.work, (Calls{"lock", "delete 0,2,0 0,2,3", "unlock"}));
    EXPECT_EQ(m_owner.calls.back(), "box Bundle Download Failed: the last error");
    EXPECT_TRUE(m_owner.Has("status Unable to perform pre-download delete"));
}

// Covers the endings before anything is queued. A cancelled window and a lost instrument both
// return 1, so the status text is what tells them apart.
TEST_F(BundleDownload, WindowEndings)
{
    const CLocalFilePtr bundle = MakeBundle({{"One", 0, 0}});
    // A file with an empty path is turned down with 7 before the owner hears anything.
    EXPECT_EQ(m_bundle->Download(CLocalFile::Create(wxString()), SFileId(kProgram, -1, -1)), 7);
    EXPECT_TRUE(m_owner.calls.empty());

    // Cancelled window: nothing locked or queued.
    m_dialogs.accept = false;
    EXPECT_EQ(m_bundle->Download(bundle, SFileId(kProgram, -1, -1)), 1);
    EXPECT_TRUE(m_command.work.empty());
    EXPECT_EQ(m_owner.Last(), "status Bundle download cancelled.");

    // The instrument goes away while the window is open: the feature ends
    // once it returns, without touching the queue.
    m_owner.calls.clear();
    m_dialogs.accept = true;
    // The window is accepted this time, so the ending can only come from the disconnect that
    // happens inside ShowBundleDownload.
    m_dialogs.whileOpen = [this] { m_bundle->MarkDisconnected(); };
    EXPECT_EQ(m_bundle->Download(bundle, SFileId(kProgram, -1, -1)), 1);
    EXPECT_TRUE(m_command.work.empty());
    EXPECT_EQ(m_owner.Last(), "status Instrument disconnected.");
    EXPECT_EQ(m_bundle->GetState(), CBundle::StateIdle);
}

// The links of a downloaded program whose sample landed elsewhere than where
// the bundle took it from: only a link by place to that sample changes; a
// link by name stays by name, and a program none of whose links change is
// not written again. The instrument read the links out of the file; with
// none read, the bundle's list is set. Before, every link was set anew by
// place.
TEST_F(BundleDownload, OnlyLinksThatMustChangeAreSetAnew)
{
    using Pryd::Protocol::FileTransfer::DepByLocation;
    // Builds a link as the instrument reports it, already resolved. Type 0 is used for a link by
    // name, with bank and location -1.
    auto link = [](int type, int partition, int bank, int location, const char* name) {
        SDepSpec dep;
        dep.depType = type;
        dep.partition = partition;
        dep.bank = bank;
        dep.location = location;
        dep.status = Pryd::Protocol::FileTransfer::DepResolved;
        dep.SetName(name);
        return dep;
    };
    const SDepSpec byName = link(0, kSampLib, -1, -1, "S");
    // Points by place at another sample, T at 0,5. It must come back unchanged even when the link
    // next to it is rewritten.
    const SDepSpec other = link(DepByLocation, kSampLib, 0, 5, "T");
    struct SCase
    {
        const char* label;
        // What the instrument read out of the program; null stands for a
        // link by place to the sample, which points where the bundle's copy
        // of the sample says it lay.
        std::vector<const SDepSpec*> held;
        std::string expected; // the last queue work
    };
    // In the first case nothing has to change, so the request for links stays the last queue line.
    // In the second the link to S moves to 1,0,9 and the whole list of three is sent, in its old
    // order. In the third the bundle's single link to S is set.
    const SCase cases[] = {
        {"by name", {&byName}, "ask links 0,0,4"},
        {"by place", {nullptr, &byName, &other}, "link 0,0,4 3 at 1,0,9 named 1,-1,-1 at 1,0,5"},
        {"none read", {}, "link 0,0,4 1 at 1,0,9"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The case before left One in the partition; each case has to start with no program on the
        // instrument.
        m_command.Records()[kProgram].ClearFiles();
        const CLocalFilePtr bundle = MakeBundle({{"One", 0, 0}});
        ASSERT_EQ(m_bundle->Download(bundle, SFileId(kProgram, -1, -1)), 0);
        const wxString folder = m_bundle->GetWorkingFolder();
        SCommandResult answer;
        answer.type = CommandDownload;
        answer.file = SFileId(kProgram, 0, 4);
        answer.extra = folder + "/Program/A/One.vt4p";
        m_bundle->OnResult(answer);
        answer.file = SFileId(kSampLib, 0, 9);
        answer.extra = folder + "/Samp Lib/L/S.vsmp4";
        m_bundle->OnResult(answer);
        ASSERT_EQ(m_bundle->GetState(), CBundle::StateDownloadLinks);
        // The program as the instrument reports it once it holds it.
        Store(wxT("One"), SFileId(kProgram, 0, 4), false);
        // Takes the sample's old place from the bundle's own copy instead of repeating the numbers
        // used in MakeBundle. The named variable keeps the file alive while its metadata is read
        // through the plain pointer.
        const CLocalFilePtr copy = CLocalFile::Create(folder + "/Samp Lib/L/S.vsmp4");
        const Kolm::FileStream::CMetaData* meta = copy->GetMetaData();
        ASSERT_NE(meta, nullptr);
        DepSpecList held;
        for (const SDepSpec* dep : c.held)
            held.push_back(dep ? *dep : link(DepByLocation, kSampLib, meta->GetBank(), meta->GetLocation(), "S"));
        // Must come before OnResult: the answer names only the file, so its links have to be in
        // the record by then. The file itself must be stored there first.
        ASSERT_EQ(m_command.Records()[kProgram].SetFileDependencies(SFileId(kProgram, 0, 4), 0, held), 0);
        SCommandResult links;
        links.type = CommandGetDependency;
        links.file = SFileId(kProgram, 0, 4);
        m_bundle->OnResult(links);
        EXPECT_EQ(m_command.work.back(), c.expected);
        EXPECT_EQ(m_bundle->GetState(), CBundle::StateDownloadDone);
        m_bundle->OnProtocolManagerReady();
        EXPECT_EQ(m_bundle->GetState(), CBundle::StateIdle);
    }
}

} // namespace
