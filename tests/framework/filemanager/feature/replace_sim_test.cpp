// Substitute and relink through the protocol manager against the simulated
// instrument program; the test plays the main window, its dialogs and the
// user's answers.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filestream/rorofile.h"
#include "framework/filemanager/feature/replace.h"
#include "framework/filemanager/feature/replacerequest.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/featurehandler.h"
#include "framework/protocolmanager/featuretable.h"
#include "framework/protocolmanager/manager.h"
#include "framework/filemanager/util/util_fixture.h"
#include "managerharness.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "usbtestsupport.h"
#include "support/tempfolder.h"

namespace {

namespace FM = Kolm::FileManager;
using FM::DepSpecList;
using FM::FileIdList;
using FM::SDepSpec;
using FM::SFileId;
using FM::SQuestion;
using FM::Feature::SDependencyChoiceRequest;
using FM::Feature::SReplaceRequest;
using Kolm::ProtocolManager::CManager;
using ManagerTest::CProgressLog;
using ManagerTest::CWindowLog;
using UsbTest::PumpUntil;

using OrvanneTest::kWaitMs;

// The windows of the feature as a test answers them: each request is kept
// (without its answer) and handed to the script, which fills in the answer
// and says whether the user accepted.
class CScriptedDialogs : public FM::Feature::IFeatureDialogs
{
public:
    // The copy is taken before the script runs, so it shows what the feature asked. The script
    // works on the feature's own request, not on the stored copy, so a nested request that makes
    // the vector grow does no harm. Without a script the answer is false, as if the user had
    // cancelled.
    bool ShowReplace(SReplaceRequest& request) override
    {
        replaceRequests.push_back(request);
        return onReplace ? onReplace(request) : false;
    }
    bool ChooseDependency(SDependencyChoiceRequest& request) override
    {
        choiceRequests.push_back(request);
        return onChoose ? onChoose(request) : false;
    }

    // Left empty, a script means that the user cancels that window; several tests rely on this and
    // set neither or only one of the two.
    std::function<bool(SReplaceRequest&)> onReplace;
    std::function<bool(SDependencyChoiceRequest&)> onChoose;
    std::vector<SReplaceRequest> replaceRequests;
    std::vector<SDependencyChoiceRequest> choiceRequests;
};

// The real feature, counting its live objects, so that a test sees when it
// is deleted.
class CCountedReplace : public FM::Feature::CReplace
{
public:
    // The counter is held by reference, so the int has to outlive the feature; the destructor
    // still writes to it.
    CCountedReplace(const Kolm::ProtocolManager::SFeatureArgs& a, int& alive)
        : CReplace(a.command, a.owner, a.question, a.dialogs), m_alive(alive)
    {
        ++m_alive;
    }
    ~CCountedReplace() override { --m_alive; }

private:
    int& m_alive;
};

// Takes the default table and changes only the row of the replace feature, so the others are made
// as usual. The maker keeps a reference to the counter, which must therefore outlive the table and
// each feature made from it.
Kolm::ProtocolManager::FeatureMakerTable CountingMakers(int& alive)
{
    Kolm::ProtocolManager::FeatureMakerTable table = Kolm::ProtocolManager::DefaultFeatureMakers();
    for (auto& row : table)
        if (row.bit == Kolm::ProtocolManager::FeatureReplace)
            row.make = [&alive](const Kolm::ProtocolManager::SFeatureArgs& a) { return new CCountedReplace(a, alive); };
    return table;
}

class ReplaceSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so the string holds the real folder name
        // afterwards and must be a writable buffer.
        std::string tmpl = TestSupport::ScratchRoot() + "/replacetest-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_tmp = tmpl;
    }
    void TearDown() override
    {
        // The order matters: the manager goes first, while the simulator and the folder still
        // exist, then the simulator, and the folder last, since it holds the manager's cache and
        // the simulator's store.
        m_manager.reset();
        m_sim.reset();
        (void)!std::system(("rm -rf '" + m_tmp + "'").c_str());
    }

    // A connected, synchronised manager whose only feature is the real one.
    void Connect(const std::vector<std::string>& extra = {})
    {
        // The constructor takes both masks by pointer, so the constants are put into locals that
        // have an address.
        const int required = CManager::kMainWindowProtocols;
        const int features = CManager::kMainWindowFeatures;
        FM::SFileManagerOptions options;
        options.cacheFolder = wxString(m_tmp + "/cache");
        m_manager.reset(new CManager(Kolm::USB::SDeviceFilter::MainWindowFilter(false), &required, &features, &m_log,
                                     &m_progress, options, 0, &m_question, CManager::PortManagerMaker(),
                                     CountingMakers(m_replacesAlive)));
        // The log and the dialogs are attached before the simulator starts, so they are in place
        // for the first callback of the connection. The simulator then appears to a manager that
        // is already waiting, like an instrument being plugged in.
        m_log.manager = m_manager.get();
        m_manager->SetFeatureDialogs(&m_dialogs);
        std::vector<std::string> args = {"--device-dir", m_dir.Path(), "--store", m_tmp + "/store", "--serial", "RP1"};
        // The extra arguments go last; the tests use them to choose a model, a variant or a link
        // rate.
        args.insert(args.end(), extra.begin(), extra.end());
        m_sim = std::make_unique<TestSupport::CSimProcess>();
        ASSERT_TRUE(m_sim->Start(args));
        // The first idle line marks the end of the connection and its synchronisation. ASSERT in a
        // helper leaves only the helper, so a test goes on after a failed Connect.
        ASSERT_TRUE(PumpUntil([&] { return m_log.Has("idle:"); }, kWaitMs)) << Lines();
        ASSERT_NE(Feature(), nullptr);
    }

    // Gives nullptr when the handler has no such feature, since a dynamic_cast of a null pointer
    // is null. The disconnect test uses this to see that the handler has let the feature go.
    FM::Feature::CReplace* Feature() const
    {
        return dynamic_cast<FM::Feature::CReplace*>(
            m_manager->GetFeatureHandler()->GetFeature(Kolm::ProtocolManager::FeatureReplace));
    }

    std::string Lines() const
    {
        std::string all;
        for (const std::string& line : m_log.lines)
            all += line + "\n";
        return all;
    }

    // Waits until the feature and the manager are both idle again.
    bool WaitDone()
    {
        // Both conditions are needed: the manager can be idle while the feature still runs, for
        // example under an open dialog, as SubstituteRefusalsGoToTheStatusBarOnly shows by waiting
        // for StateIdle inside one.
        return PumpUntil(
            [&] {
                return !m_manager->GetFeatureHandler()->IsFeatureRunning() &&
                    m_manager->GetState() == CManager::StateIdle;
            },
            kWaitMs);
    }

    // The first partition of that name wins; -1 means that the connected model has none, which
    // callers check before they use the index.
    int PartitionNamed(const wxString& name) const
    {
        for (int i = 0; i < m_manager->GetPartitionCount(); ++i)
            if (m_manager->GetPartition(i) && m_manager->GetPartition(i)->GetName() == name)
                return i;
        return -1;
    }

    // There is no null check, so the index must be one the manager has a record for; File() is the
    // lookup for ids that may be absent.
    FM::CPartition& Record(int partition) const { return *m_manager->GetPartition(partition); }

    // A missing partition and a missing file both give nullptr, which is how the tests see that a
    // file was deleted. Callers that dereference the result at once rely on the file being there.
    Kolm::Protocol::FileTransfer::CFile* File(const SFileId& id) const
    {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        FM::CPartition* record = m_manager->GetPartition(id.partition);
        if (record == nullptr || record->GetFile(id, &file) != 0)
            return nullptr;
        return file;
    }

    FileIdList Users(const SFileId& id) const
    {
        FileIdList users;
        Kolm::FileManager::Util::CDepWalker(m_manager.get()).GetUsers(id, users);
        return users;
    }

    // Reads the files' dependency lists from the instrument again.
    void ReadBack(const FileIdList& files)
    {
        // The first wait lets an operation that is still running finish, so a test may call this
        // straight after starting a substitute. The second waits for the answer to the read
        // itself.
        ASSERT_TRUE(WaitDone());
        ASSERT_EQ(m_manager->GetDependencyAsync(files), 0) << m_manager->GetLastErrorText();
        ASSERT_TRUE(WaitDone());
    }

    // The file an entry of a user resolves to.
    SFileId TargetOf(const SDepSpec& dep) const
    {
        // The partition comes from the entry, the bank and location from the file that was found,
        // so entries by name and by location can be compared in the same way. An entry that leads
        // nowhere gives location -1, which callers test with location >= 0.
        FM::CPartition* record = m_manager->GetPartition(dep.partition);
        const Kolm::FileManager::Util::CDepInfo info(m_manager.get(), dep, record ? record->GetName() : wxString(),
                                                     wxString());
        Kolm::Protocol::FileTransfer::CFile* target = nullptr;
        if (!info.FindTarget(&target) || target == nullptr)
            return SFileId(-1, -1, -1);
        return SFileId(dep.partition, target->GetBank(), target->GetLocation());
    }

    // Makes the users' dependencies on `from` point at `to` (by location)
    // through the instrument, as a test's starting point.
    void PointUsersAt(const FileIdList& users, const SFileId& to)
    {
        for (const SFileId& user : users) {
            // This is a copy of the whole list. Only the first entry of the target's partition is
            // changed and the complete list is written back, so a program's other entries, such as
            // its piano, stay as they were.
            DepSpecList deps = File(user)->GetDependencies();
            bool found = false;
            for (SDepSpec& dep : deps)
                if (dep.partition == to.partition && !found) {
                    // Type 1 refers to the target by location. The name is set along with it, so
                    // that the entry does not carry the name of the old target.
                    dep.depType = 1;
                    dep.status = 0;
                    dep.bank = to.bank;
                    dep.location = to.location;
                    dep.SetName(File(to)->GetName().ToStdString().c_str());
                    found = true;
                }
            ASSERT_TRUE(found);
            ASSERT_EQ(m_manager->SetDependencyAsync(user, deps), 0);
            // Each write is finished before the next one starts; the final ReadBack then fetches
            // what the instrument really stored for all users.
            ASSERT_TRUE(WaitDone());
        }
        ReadBack(users);
    }

    // Uploads an instrument file into a folder of its own and renames it;
    // the full path of the local file.
    wxString Upload(const SFileId& id, const wxString& name)
    {
        // The counter gives up0, up1 and so on. A new folder has two uses: the only file found in
        // it is the uploaded one, and two uploads may be renamed to the same name, as the test
        // with two "Vibraphone" files does.
        const std::string folder = m_tmp + "/up" + std::to_string(m_uploads++);
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        EXPECT_EQ(m_manager->UploadAsync({id}, 0, wxString(folder)), 0) << m_manager->GetLastErrorText();
        EXPECT_TRUE(WaitDone());
        wxString found;
        wxDir dir{wxString(folder)};
        EXPECT_TRUE(dir.GetFirst(&found, wxEmptyString, wxDIR_FILES));
        const wxFileName from(wxString(folder), found);
        // The extension is kept because it tells the kind of file; only the base name changes. The
        // renamed file then counts as a sample of that name.
        const wxFileName to(wxString(folder), name + "." + from.GetExt());
        EXPECT_TRUE(wxRenameFile(from.GetFullPath(), to.GetFullPath()));
        return to.GetFullPath();
    }

    // A sample file of the kind of `like` in bank 1: the product puts
    // samples in the bank of their category, and category 1 has bank 1.
    wxString SampleOfBank1(const wxString& like, const wxString& name)
    {
        const int bank = 1;
        const FM::CLocalFilePtr model = FM::CLocalFile::Create(like);
        Kolm::FileStream::CMetaData meta;
        // Type and version are copied from the model file, so the result is of a kind the
        // partition takes. Location -1 leaves the place within the bank open.
        meta.SetType(model->GetMetaData()->GetType());
        meta.SetVersion(model->GetMetaData()->GetVersion());
        meta.SetBank(bank);
        meta.SetLocation(-1);
        // The category number sits in the upper 16 bits: 1 << 16 is category 1 with nothing in the
        // lower half.
        meta.SetCategory(1 << 16);
        const std::vector<uint8_t> payload = UtilTest::SoundFile(uint8_t(bank), 0, 64);
        // The size has to be known before the stream is opened below, because the stream is given
        // the metadata in its constructor.
        meta.SetSize(int(payload.size()));
        const wxString path = wxString(m_tmp) + "/" + name + "." + wxFileName(like).GetExt();
        Kolm::FileStream::ROROFileOutputStream out(path, &meta, 1);
        EXPECT_TRUE(out.IsOk());
        out.Write(payload.data(), payload.size());
        EXPECT_TRUE(out.Close());
        return path;
    }

    // Another file of the partition of `file`.
    SFileId OtherThan(const SFileId& file) const
    {
        // Returns the first entry that differs, or location -1 when the partition holds nothing
        // else. Callers check for that, since a relink needs a second file to point at.
        for (auto it = Record(file.partition).FilesBegin(); it != Record(file.partition).FilesEnd(); ++it)
            if (it->first != file)
                return it->first;
        return SFileId(-1, -1, -1);
    }

    // The replacement dialog's user picks this instrument file.
    void ChooseExisting(const SFileId& file)
    {
        // The id is captured by value because the script runs long after this function has
        // returned; a reference to the parameter would dangle.
        m_dialogs.onReplace = [file](SReplaceRequest& request) {
            request.choice.existing = true;
            request.choice.file = file;
            return true;
        };
    }

    int m_replacesAlive = 0; // declared before the manager, which deletes them
    UsbTest::CDeviceDir m_dir;
    int m_uploads = 0;
    std::string m_tmp;
    CWindowLog m_log;
    // Built on m_log, so it has to be declared after it.
    CProgressLog m_progress{m_log};
    TestSupport::CScriptedQuestion m_question;
    CScriptedDialogs m_dialogs;
    std::unique_ptr<TestSupport::CSimProcess> m_sim;
    // Declared last and so destroyed first: the log, progress, question and dialogs it has
    // pointers to are still alive at that moment, even without TearDown.
    std::unique_ptr<CManager> m_manager;
};

// The seeded instrument: programs in 0, pianos in 1, samples in 2; a
// program's second entry names a sample by location.
constexpr int kPrograms = 0;
constexpr int kSamples = 2;
const SFileId kStrings(kSamples, 0, 1);    // "Strings Lush", used by program 0:1
const SFileId kChoir(kSamples, 0, 2);      // "Choir Aah", used by program 0:2
const SFileId kVibraphone(kSamples, 0, 4); // used by program 0:4
const SFileId kFlute(kSamples, 0, 10);     // "Flute Solo", used by nobody
const SFileId kMarimba(kSamples, 1, 10);   // used by nobody
const SFileId kBallad(kPrograms, 0, 1);
const SFileId kJazz(kPrograms, 0, 2);
const SFileId kGospel(kPrograms, 0, 4);
const SFileId kRock(kPrograms, 1, 0); // a piano only

TEST_F(ReplaceSimTest, SubstituteReplacesASampleUsedByThreePrograms)
{
    Connect();
    // As seeded, program 0:1 alone uses this sample, while 0:2 and 0:4 use others. Moving those
    // two over gives the three users checked next.
    PointUsersAt({kJazz, kGospel}, kStrings);
    ASSERT_EQ(Users(kStrings).size(), 3u);
    const wxString path = Upload(kMarimba, "New Strings");

    m_dialogs.onReplace = [&](SReplaceRequest& request) {
        request.choice.existing = false;
        // Location -1 says that no instrument file was picked; the local file is what counts in
        // this choice.
        request.choice.file = SFileId(request.partition, -1, -1);
        request.choice.localFile = FM::CLocalFile::Create(path);
        return true;
    };
    // Emptied here so that the single selection expected below can only come from this substitute.
    m_progress.selections.clear();
    m_manager->Substitute(kStrings);
    ASSERT_TRUE(WaitDone()) << Lines();

    ASSERT_EQ(m_dialogs.replaceRequests.size(), 1u);
    const SReplaceRequest& shown = m_dialogs.replaceRequests[0];
    EXPECT_EQ(shown.type, FM::Feature::ReplaceSubstitute);
    EXPECT_EQ(shown.partition, kSamples);
    EXPECT_EQ(shown.oldName, "Strings Lush");
    // No file called "New Strings" is on the instrument, so there is nothing to ask; the questions
    // about an existing name have tests of their own below.
    EXPECT_TRUE(m_question.asked.empty());

    // The new sample took the old one's place; nothing else of that name.
    ASSERT_NE(File(kStrings), nullptr);
    EXPECT_EQ(File(kStrings)->GetName(), "New Strings");
    ReadBack({kBallad, kJazz, kGospel});
    for (const SFileId& program : {kBallad, kJazz, kGospel}) {
        // Entry 1 is the sample of a program. Both its target and its name are checked: the place
        // is the same as before, so the target alone would not show that the entry was rewritten.
        const SDepSpec& dep = File(program)->GetDependencies().at(1);
        EXPECT_EQ(TargetOf(dep), kStrings);
        EXPECT_EQ(FM::Util::CDepInfo::NameOf(dep), "New Strings");
    }
    EXPECT_EQ(Users(kStrings).size(), 3u);
    EXPECT_TRUE(m_log.Has("status0:Substitute completed successfully.")) << Lines();
    // The new sample, which took the old one's place, is selected.
    ASSERT_EQ(m_progress.selections.size(), 1u);
    EXPECT_EQ(m_progress.selections[0], FileIdList{kStrings});
    EXPECT_FALSE(m_log.Has("box:"));
}

TEST_F(ReplaceSimTest, SubstituteInABankLockedPartitionPointsTheUsersWhereTheFileLanded)
{
    Connect({"--model", "46"});
    const int samples = PartitionNamed("Samp Lib");
    ASSERT_GE(samples, 0);
    // The case depends on a partition whose files may lie in any bank; with another model the lock
    // set below would not test the same thing.
    ASSERT_TRUE(Kolm::Product::GetCurrentProduct()->GetPartitionByIndex(unsigned(samples))->AnyBank);
    // The page marks such partitions when it shows them.
    m_manager->SetPartitionBankLock(samples, true);

    // A used sample of bank 0, replaced by a sample file that belongs to
    // bank 1.
    SFileId old(-1, -1, -1);
    // Stops at the first sample of bank 0 that has a user, as old.location leaves -1 then. An
    // unused sample would not do, because there would be no entries to follow to the new place.
    for (auto it = Record(samples).FilesBegin(); it != Record(samples).FilesEnd() && old.location < 0; ++it)
        if (it->first.bank == 0 && !Users(it->first).empty())
            old = it->first;
    ASSERT_GE(old.location, 0);
    // Remembered before the substitute, as the old sample is gone afterwards and could no longer
    // be asked for its users.
    const FileIdList users = Users(old);
    // The uploaded copy of the old sample only lends its type, version and extension; the file
    // that is downloaded is written anew for bank 1.
    const wxString path = SampleOfBank1(Upload(old, "Model"), "Landed Elsewhere");
    ASSERT_EQ(FM::CLocalFile::Create(path)->GetMetaData()->GetBank(), 1);

    m_dialogs.onReplace = [&](SReplaceRequest& request) {
        request.choice.file = SFileId(request.partition, -1, -1);
        request.choice.localFile = FM::CLocalFile::Create(path);
        return true;
    };
    m_progress.selections.clear();
    m_manager->Substitute(old);
    ASSERT_TRUE(WaitDone()) << Lines();

    EXPECT_EQ(File(old), nullptr) << "the old sample is deleted" << Lines();
    Kolm::Protocol::FileTransfer::CFile* landed = nullptr;
    // Looked up by name, since the location within bank 1 is chosen during the download and not
    // known to the test.
    ASSERT_EQ(Record(samples).GetFile(wxString("Landed Elsewhere"), &landed, true), 0);
    const SFileId where(samples, landed->GetBank(), landed->GetLocation());
    EXPECT_EQ(where.bank, 1);
    ReadBack(users);
    for (const SFileId& user : users) {
        // The users were found by search, so the slot that names the sample is unknown; it is
        // enough that one entry of each program resolves to the new place.
        bool pointed = false;
        for (const SDepSpec& dep : File(user)->GetDependencies())
            pointed = pointed || TargetOf(dep) == where;
        EXPECT_TRUE(pointed) << user.partition << ":" << user.bank << ":" << user.location;
    }
    // The same number as before: no user was lost and none was added.
    EXPECT_EQ(Users(where).size(), users.size());
    EXPECT_TRUE(m_log.Has("status0:Substitute completed successfully.")) << Lines();
    ASSERT_EQ(m_progress.selections.size(), 1u);
    EXPECT_EQ(m_progress.selections[0], FileIdList{where});
}

TEST_F(ReplaceSimTest, SubstituteWithAnUnchangedInstrumentFileAsksAndOnlyRelinks)
{
    Connect();
    const wxString path = Upload(kVibraphone, "Vibraphone");
    struct SCase
    {
        int answer;
        bool relinked;
    };
    // No has to come first. It leaves program 0:1 on the old sample, which its check expects,
    // while Yes moves it away. The question also stays the same in both passes: the vibraphone has
    // one user, program 0:4, until the second pass relinks.
    for (const SCase& c : {SCase{SQuestion::ButtonNo, false}, SCase{SQuestion::ButtonYes, true}}) {
        SCOPED_TRACE(c.answer);
        m_question.asked.clear();
        m_question.buttons = {c.answer};
        m_manager->SubstituteWith(kStrings, FM::CLocalFile::Create(path));
        ASSERT_TRUE(WaitDone()) << Lines();
        ASSERT_EQ(m_question.asked.size(), 1u);
        EXPECT_EQ(m_question.asked[0].caption, "Substitute");
        EXPECT_EQ(m_question.asked[0].text,
                  "The substitute sample \"Vibraphone\" does already exist in instrument and will not be downloaded. "
                  "It is currently used by 1 programs.\n\nIf you proceed a Relink operation to this sample will be "
                  "performed instead of a Substitute (nothing will be deleted).\n\nDo you wish to continue?");
        ReadBack({kBallad});
        // Nothing is deleted either way.
        EXPECT_NE(File(kStrings), nullptr);
        EXPECT_NE(File(kVibraphone), nullptr);
        EXPECT_EQ(TargetOf(File(kBallad)->GetDependencies().at(1)), c.relinked ? kVibraphone : kStrings);
    }
    // SubstituteWith already brings the local file, so the window that would let the user choose
    // one is not shown.
    EXPECT_TRUE(m_dialogs.replaceRequests.empty());
    // Counted over both passes: the refused one must not report a success.
    EXPECT_EQ(m_log.Count("status0:Substitute completed successfully."), 1) << Lines();
}

TEST_F(ReplaceSimTest, SubstituteWithADifferentFileOfAnExistingName)
{
    Connect();
    // The content of another sample under the name of the vibraphone.
    const wxString path = Upload(kMarimba, "Vibraphone");
    const wxString question =
        "The sample \"Vibraphone\" does already exist in instrument. The sample you are downloading is newer than "
        "the one in the instrument.\n\nDo you wish to replace this sample?";

    // Cancel: nothing happens.
    m_question.buttons = {SQuestion::ButtonCancel};
    m_manager->SubstituteWith(kStrings, FM::CLocalFile::Create(path));
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(m_question.asked.size(), 1u);
    // The local file was written just now, after the instrument's file was dated, hence "newer";
    // the next step turns this round by changing the file's own times.
    EXPECT_EQ(m_question.asked[0].text, question);
    EXPECT_EQ(m_question.asked[0].buttons, SQuestion::ButtonYes | SQuestion::ButtonNo | SQuestion::ButtonCancel);
    EXPECT_EQ(m_question.asked[0].caption, "Substitute");
    EXPECT_FALSE(m_log.Has("status0:Substitute"));

    // The same file dated before the instrument's is older.
    const wxString older = Upload(kMarimba, "Vibraphone");
    wxDateTime longAgo(1, wxDateTime::Jan, 2001);
    ASSERT_TRUE(wxFileName(older).SetTimes(&longAgo, &longAgo, nullptr));
    m_question.buttons = {SQuestion::ButtonCancel};
    m_manager->SubstituteWith(kStrings, FM::CLocalFile::Create(older));
    ASSERT_TRUE(WaitDone());
    // The list of questions is not emptied in this test, so the second question is at index 1.
    ASSERT_EQ(m_question.asked.size(), 2u);
    wxString olderQuestion = question;
    olderQuestion.Replace("is newer than", "is older than");
    EXPECT_EQ(m_question.asked[1].text, olderQuestion);
    EXPECT_FALSE(m_log.Has("status0:Substitute"));

    // No: the users are relinked to the instrument's file, nothing downloaded.
    m_question.buttons = {SQuestion::ButtonNo};
    m_manager->SubstituteWith(kStrings, FM::CLocalFile::Create(path));
    // No separate wait is needed, because ReadBack first waits for the substitute to end and only
    // then reads the entries.
    ReadBack({kBallad});
    EXPECT_NE(File(kStrings), nullptr);
    EXPECT_EQ(TargetOf(File(kBallad)->GetDependencies().at(1)), kVibraphone);
    // Program 0:4 used it from the start and program 0:1 has just been relinked to it, which makes
    // two.
    EXPECT_EQ(Users(kVibraphone).size(), 2u);

    // Yes: both the replaced sample and the one of the new name go, and the
    // new file lands in the replaced one's place.
    m_question.buttons = {SQuestion::ButtonYes};
    m_manager->SubstituteWith(kChoir, FM::CLocalFile::Create(path));
    ReadBack({kJazz});
    EXPECT_EQ(File(kVibraphone), nullptr);
    ASSERT_NE(File(kChoir), nullptr);
    EXPECT_EQ(File(kChoir)->GetName(), "Vibraphone");
    EXPECT_EQ(TargetOf(File(kJazz)->GetDependencies().at(1)), kChoir);
    // One success each for the No and the Yes answer; the two cancelled runs add nothing.
    EXPECT_EQ(m_log.Count("status0:Substitute completed successfully."), 2) << Lines();
}

TEST_F(ReplaceSimTest, RelinkPointsEveryUserAtAnotherSample)
{
    Connect();
    PointUsersAt({kJazz}, kStrings);
    // Program 0:1 from the seed and program 0:2, which was just moved here.
    ASSERT_EQ(Users(kStrings).size(), 2u);

    ChooseExisting(kFlute);
    m_manager->Relink(kStrings);
    ASSERT_TRUE(WaitDone()) << Lines();
    ASSERT_EQ(m_dialogs.replaceRequests.size(), 1u);
    EXPECT_EQ(m_dialogs.replaceRequests[0].type, FM::Feature::ReplaceRelinkUsers);
    EXPECT_EQ(m_dialogs.replaceRequests[0].oldName, "Strings Lush");
    EXPECT_EQ(m_dialogs.replaceRequests[0].partition, kSamples);

    ReadBack({kBallad, kJazz});
    for (const SFileId& program : {kBallad, kJazz}) {
        const SDepSpec& dep = File(program)->GetDependencies().at(1);
        // The entries refer by location before the relink and must still do so after it; only bank
        // and location change.
        EXPECT_EQ(dep.depType, 1);
        EXPECT_EQ(dep.bank, kFlute.bank);
        EXPECT_EQ(dep.location, kFlute.location);
    }
    EXPECT_TRUE(Users(kStrings).empty());
    // Nobody used this sample before, so both users come from the relink.
    EXPECT_EQ(Users(kFlute).size(), 2u);
    EXPECT_NE(File(kStrings), nullptr) << "a relink deletes nothing";
    EXPECT_TRUE(m_log.Has("status0:Relink completed successfully.")) << Lines();

    // A sample nobody uses: nothing to do, no batch.
    const size_t before = m_log.lines.size();
    m_manager->Relink(kMarimba);
    // Checked without a wait: the message is there when the call returns.
    EXPECT_TRUE(m_log.Has("status0:Relink: Nothing to be done."));
    EXPECT_EQ(m_log.Find("busy", int(before)), -1);
}

TEST_F(ReplaceSimTest, RelinkOneSlotOfTwoPrograms)
{
    Connect();
    ChooseExisting(kFlute);
    // The two programs name different samples in slot 1, and the window shows the name from the
    // first program only. Both are moved to the new sample all the same.
    m_manager->RelinkFiles({kBallad, kJazz}, 1);
    ASSERT_TRUE(WaitDone()) << Lines();
    ASSERT_EQ(m_dialogs.replaceRequests.size(), 1u);
    const SReplaceRequest& shown = m_dialogs.replaceRequests[0];
    EXPECT_EQ(shown.type, FM::Feature::ReplaceRelinkProgram);
    EXPECT_EQ(shown.partition, kSamples);
    EXPECT_EQ(shown.oldName, "Strings Lush");
    EXPECT_EQ(shown.secondText, "program");
    // The slot is given by the caller, so the window that asks for it is left out.
    EXPECT_TRUE(m_dialogs.choiceRequests.empty());

    ReadBack({kBallad, kJazz});
    for (const SFileId& program : {kBallad, kJazz}) {
        const auto& deps = File(program)->GetDependencies();
        EXPECT_EQ(TargetOf(deps.at(1)), kFlute);
        EXPECT_EQ(deps.at(1).status, 0);
        EXPECT_EQ(deps.at(0).partition, 1) << "the piano entry stays";
    }
    EXPECT_TRUE(Users(kStrings).empty());
    EXPECT_TRUE(m_log.Has("status0:Relink completed successfully.")) << Lines();
}

TEST_F(ReplaceSimTest, RelinkOnAProgramAsksWhichDependency)
{
    Connect();
    ChooseExisting(kFlute);

    // Cancelled chooser: nothing else is shown.
    m_manager->Relink(kBallad);
    ASSERT_EQ(m_dialogs.choiceRequests.size(), 1u);
    EXPECT_EQ(m_dialogs.choiceRequests[0].program, kBallad);
    EXPECT_TRUE(m_dialogs.replaceRequests.empty());

    m_dialogs.onChoose = [](SDependencyChoiceRequest& request) {
        request.dependency = 1;
        return true;
    };
    m_manager->Relink(kBallad);
    ASSERT_TRUE(WaitDone()) << Lines();
    // One request in total, so it belongs to the second call; the first added none.
    ASSERT_EQ(m_dialogs.replaceRequests.size(), 1u);
    EXPECT_EQ(m_dialogs.replaceRequests[0].oldName, "Strings Lush");
    ReadBack({kBallad});
    EXPECT_EQ(TargetOf(File(kBallad)->GetDependencies().at(1)), kFlute);
}

TEST_F(ReplaceSimTest, RelinkOnTheQuennel4OffersThePartitionsOfTheProgramsFirstSlot)
{
    Connect({"--model", "35", "--variant", "1"});
    const auto* product = Kolm::Product::GetCurrentProduct();
    ASSERT_EQ(product->GetName(), "Vesk Quennel 4");
    const auto& slot = product->GetPartitionByName("Program")->GetDependencyLayout().sections[0];
    ASSERT_GE(slot.partitionNames.size(), 2u);
    std::vector<int> expected;
    // The slot may name partitions that the connected model lacks, and those must not be offered.
    // The names' order is kept, so the comparison below checks the order of the choices too.
    for (const wxString& name : slot.partitionNames)
        if (PartitionNamed(name) >= 0)
            expected.push_back(PartitionNamed(name));
    ASSERT_FALSE(expected.empty());
    SFileId used(-1, -1, -1);
    // Takes the first file of the first partition that programs can refer to and that is not
    // empty; which one it is does not matter here.
    for (int p = 0; p < m_manager->GetPartitionCount() && used.location < 0; ++p)
        if (product->GetPartitionByIndex(unsigned(p))->UsedAsDependency && Record(p).GetFileCount() > 0)
            used = Record(p).FilesBegin()->first;
    ASSERT_GE(used.location, 0);

    // With no script set, both windows are cancelled. Nothing is posted, so no wait is needed, and
    // the second call shows that a cancelled window leaves the feature free.
    m_manager->Relink(used);
    m_manager->Substitute(used);
    ASSERT_EQ(m_dialogs.replaceRequests.size(), 2u);
    EXPECT_EQ(m_dialogs.replaceRequests[0].partitionChoices, expected);
    EXPECT_TRUE(m_dialogs.replaceRequests[1].partitionChoices.empty()) << "a substitute keeps its partition";
}

TEST_F(ReplaceSimTest, RelinkOnAProgramOfOneSlotGoesStraightToIt)
{
    Connect({"--model", "35", "--variant", "1"});
    const int programs = PartitionNamed("Program");
    ASSERT_GE(programs, 0);
    // With more than one slot the chooser would have to appear, so this is the precondition of the
    // whole test.
    ASSERT_EQ(
        Kolm::Product::GetCurrentProduct()->GetPartitionByIndex(unsigned(programs))->GetDependencyLayout().sectionCount,
        1);
    SFileId program(-1, -1, -1), old(-1, -1, -1);
    // Looks for a program whose first entry leads to an existing file, since a seeded entry may
    // lead nowhere. The empty check has to come before deps[0] is read.
    for (auto it = Record(programs).FilesBegin(); it != Record(programs).FilesEnd() && program.location < 0; ++it) {
        const auto& deps = it->second->GetDependencies();
        if (!deps.empty() && TargetOf(deps[0]).location >= 0) {
            program = it->first;
            old = TargetOf(deps[0]);
        }
    }
    ASSERT_GE(program.location, 0) << "no program of the seeded store uses a sound";
    const SFileId other = OtherThan(old);
    ASSERT_GE(other.location, 0);
    ChooseExisting(other);

    m_manager->Relink(program);
    ASSERT_TRUE(WaitDone()) << Lines();
    EXPECT_TRUE(m_dialogs.choiceRequests.empty());
    ASSERT_EQ(m_dialogs.replaceRequests.size(), 1u);
    EXPECT_EQ(m_dialogs.replaceRequests[0].type, FM::Feature::ReplaceRelinkProgram);
    // The old sound can still be asked for its name here, because a relink deletes nothing.
    EXPECT_EQ(m_dialogs.replaceRequests[0].oldName, File(old)->GetName());
    ReadBack({program});
    EXPECT_EQ(TargetOf(File(program)->GetDependencies().at(0)), other);
    EXPECT_TRUE(m_log.Has("status0:Relink completed successfully.")) << Lines();
}

TEST_F(ReplaceSimTest, RelinkOfAPianoRewritesTheNamesOfItsUsers)
{
    Connect();
    // Programs name their piano.
    const SDepSpec before = File(kRock)->GetDependencies().at(0);
    // Anything but type 1: here the entry does not refer by location, so the relink has to change
    // the name and not just bank and location.
    ASSERT_NE(before.depType, 1);
    const SFileId piano = TargetOf(before);
    ASSERT_GE(piano.location, 0);
    const FileIdList users = Users(piano);
    ASSERT_FALSE(users.empty());
    const SFileId other = OtherThan(piano);
    ASSERT_GE(other.location, 0);
    const wxString otherName = File(other)->GetName();
    // Counted beforehand, as the other piano may have users already. With 2 there and 3 moved
    // over, for example, 5 are expected at the end.
    const size_t otherUsers = Users(other).size();
    // With equal names the check of the rewritten name would pass without any change.
    ASSERT_NE(otherName, FM::Util::CDepInfo::NameOf(before));
    ChooseExisting(other);

    m_manager->Relink(piano);
    ASSERT_TRUE(WaitDone()) << Lines();
    ReadBack(users);
    const SDepSpec after = File(kRock)->GetDependencies().at(0);
    // The way in which the entry refers to its target is kept; it does not turn into a reference
    // by location.
    EXPECT_EQ(after.depType, before.depType);
    EXPECT_EQ(FM::Util::CDepInfo::NameOf(after), otherName);
    EXPECT_EQ(TargetOf(after), other);
    EXPECT_TRUE(Users(piano).empty());
    EXPECT_EQ(Users(other).size(), otherUsers + users.size());
    EXPECT_TRUE(m_log.Has("status0:Relink completed successfully.")) << Lines();
}

TEST_F(ReplaceSimTest, SubstituteRefusalsGoToTheStatusBarOnly)
{
    Connect();
    const wxString path = Upload(kMarimba, "New Strings");
    m_dialogs.onReplace = [&](SReplaceRequest& request) {
        // A second start while the window is open.
        m_manager->Substitute(kChoir);
        // The sample is deleted from elsewhere meanwhile.
        EXPECT_EQ(m_manager->DeleteAsync({kStrings}), 0);
        EXPECT_TRUE(PumpUntil([&] { return File(kStrings) == nullptr && m_manager->GetState() == CManager::StateIdle; },
                              kWaitMs))
            << Lines();
        request.choice.existing = false;
        request.choice.file = SFileId(request.partition, -1, -1);
        request.choice.localFile = FM::CLocalFile::Create(path);
        return true;
    };
    // Returns only after the script has run, as the window is answered within the call.
    m_manager->Substitute(kStrings);
    ASSERT_TRUE(WaitDone()) << Lines();
    EXPECT_TRUE(m_log.Has("status0:Unable to Substitute: Instrument seems busy.")) << Lines();
    EXPECT_TRUE(m_log.Has("status0:Substitute failed: Unable to get references to this sound.")) << Lines();
    EXPECT_EQ(m_dialogs.replaceRequests.size(), 1u);
    EXPECT_FALSE(m_log.Has("box:")) << Lines();
    EXPECT_FALSE(m_log.Has("progress-box:")) << Lines();
    Kolm::Protocol::FileTransfer::CFile* downloaded = nullptr;
    // A result other than 0 means that no file of this name was found.
    EXPECT_NE(Record(kSamples).GetFile(wxString("New Strings"), &downloaded, true), 0) << "nothing was downloaded";
    EXPECT_EQ(Feature()->GetPhase(), 0);
}

TEST_F(ReplaceSimTest, RefusalsGoToTheStatusBarOnly)
{
    Connect();
    const int mark = int(m_log.lines.size());
    // A slot index beyond a later file's list stops before anything is shown.
    m_manager->RelinkFiles({kBallad, kRock}, 1);
    EXPECT_TRUE(m_log.Has("status0:Unable to relink: Incorrect dep index."));
    // Slot 0 would be valid here; it is the second program that does not exist.
    m_manager->RelinkFiles({kBallad, SFileId(kPrograms, 9, 9)}, 0);
    EXPECT_TRUE(m_log.Has("status0:Unable to relink: Cannot find source file."));
    EXPECT_TRUE(m_dialogs.replaceRequests.empty());

    // A program is not substituted.
    m_manager->Substitute(kBallad);
    EXPECT_TRUE(m_dialogs.replaceRequests.empty());

    // While a dialog is open, the feature is busy.
    m_dialogs.onReplace = [&](SReplaceRequest& request) {
        // The two calls are told apart by their texts: "Unable to Relink" comes from the first and
        // "Unable to relink" from the second.
        m_manager->Relink(kChoir);
        m_manager->RelinkFiles({kJazz}, 1);
        request.choice.existing = false; // not an instrument file
        return true;
    };
    m_manager->Relink(kStrings);
    EXPECT_TRUE(m_log.Has("status0:Unable to Relink: Instrument seems busy.")) << Lines();
    EXPECT_TRUE(m_log.Has("status0:Unable to relink: Instrument seems busy.")) << Lines();
    // Has to stand before the next relink, which opens a second window.
    EXPECT_EQ(m_dialogs.replaceRequests.size(), 1u);

    // A slot relink to something that is no instrument file.
    m_dialogs.onReplace = [&](SReplaceRequest& request) {
        request.choice.existing = false;
        return true;
    };
    m_manager->RelinkFiles({kJazz}, 1);
    // Both that relink and the one above end here.
    EXPECT_EQ(m_log.Count("status0:Unable to relink: Not supported."), 2) << Lines();
    EXPECT_FALSE(m_log.Has("box:")) << Lines();
    EXPECT_FALSE(m_log.Has("progress-box:")) << Lines();
    // Searched from the mark, because connecting has left "busy" lines of its own.
    EXPECT_EQ(m_log.Find("busy", mark), -1) << "nothing was posted";
    EXPECT_EQ(Feature()->GetPhase(), 0);
}

TEST_F(ReplaceSimTest, FailuresAreReportedAndNotCalledASuccess)
{
    Connect();
    const wxString path = Upload(kMarimba, "New Strings");
    ChooseExisting(kFlute);
    struct SCase
    {
        const char* fault;
        std::function<void()> start;
        const char* box;
        const char* success;
    };
    // The first case fails while entries are written and takes its answer from the replace script
    // set above. The second fails while the old sample is deleted and needs no window, since it
    // brings its file.
    const SCase cases[] = {
        {"fail:CReqFileSetDependency", [&] { m_manager->RelinkFiles({kBallad}, 1); },
         "progress-box:Relink Failed:Relink failed: ", "status0:Relink completed successfully."},
        {"fail:CReqFileDelete", [&] { m_manager->SubstituteWith(kStrings, FM::CLocalFile::Create(path)); },
         "progress-box:Substitute Failed:Substitute failed: ", "status0:Substitute completed successfully."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.fault);
        m_sim->Command(std::string("fault ") + c.fault);
        // Without this the lines of the first case could still be found in the second.
        m_log.lines.clear();
        c.start();
        ASSERT_TRUE(WaitDone()) << Lines();
        EXPECT_TRUE(m_log.Has(c.box)) << Lines();
        EXPECT_FALSE(m_log.Has(c.success)) << Lines();
        EXPECT_EQ(Feature()->GetPhase(), 0);
        EXPECT_FALSE(m_manager->GetFeatureHandler()->IsFeatureRunning());
        // Otherwise the fault of the first case would stay active during the second, which writes
        // entries as well.
        m_sim->Command("clear-faults");
    }
    ASSERT_NE(File(kStrings), nullptr);
    EXPECT_EQ(File(kStrings)->GetName(), "Strings Lush") << "the sample whose delete failed stays";
}

TEST_F(ReplaceSimTest, ACancelledDownloadEndsAsNotCompleted)
{
    Connect({"--link-rate", "64"});
    const wxString path = Upload(kMarimba, "New Strings");
    // The user presses Cancel at the first progress report.
    m_progress.cancelAnswer = true;
    m_manager->SubstituteWith(kStrings, FM::CLocalFile::Create(path));
    ASSERT_TRUE(WaitDone()) << Lines();
    EXPECT_TRUE(m_log.Has("progress-box:Substitute Not Completed:Substitute not completed: ")) << Lines();
    EXPECT_FALSE(m_log.Has("status0:Substitute completed successfully.")) << Lines();
    EXPECT_EQ(Feature()->GetPhase(), 0);
}

TEST_F(ReplaceSimTest, ADisconnectEndsAnOpenDialogAndTheFeatureGoesAfterIt)
{
    Connect();
    ASSERT_EQ(m_replacesAlive, 1);
    bool ended = false;
    // Starts at -1, so that a script that never ran cannot be mistaken for a count.
    int aliveInDialog = -1;
    m_dialogs.onReplace = [&](SReplaceRequest& request) {
        // The test's window offers the feature a way to end it; the feature is expected to call
        // this when the instrument goes away.
        request.cancel = [&] { ended = true; };
        m_sim->Command("unplug");
        // Pumping here lets the disconnect be handled while the feature's own call to the window
        // is still on the stack.
        EXPECT_TRUE(PumpUntil([&] { return ended && Feature() == nullptr && m_log.Has("disconnected"); }, kWaitMs))
            << Lines();
        // The handler has let go of the feature; this window still runs in it.
        aliveInDialog = m_replacesAlive;
        // The user's OK after the instrument went changes nothing.
        request.choice.existing = true;
        request.choice.file = kFlute;
        return true;
    };
    m_manager->Relink(kStrings);
    EXPECT_TRUE(ended);
    // Deleting it at the disconnect would have left the return from the window running in a dead
    // object, so the count must still be 1 at that point.
    EXPECT_EQ(aliveInDialog, 1) << "the feature was deleted under its own window";
    EXPECT_FALSE(m_log.Has("status0:Relink")) << Lines();
    EXPECT_FALSE(m_log.Has("progress-box:")) << Lines();
    // Once the window has returned, the handler's next entry deletes it.
    m_manager->GetFeatureHandler()->Relink(kStrings);
    EXPECT_EQ(m_replacesAlive, 0);
    EXPECT_EQ(m_dialogs.replaceRequests.size(), 1u);
}

} // namespace
