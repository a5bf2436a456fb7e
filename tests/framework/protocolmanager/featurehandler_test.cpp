/*
 * Checks the feature handler against fakes: a table of makers builds fake features, a fake manager
 * takes the reports, and both sides write into one shared journal of text lines. Calls go down
 * from the handler to a feature, or back up from a feature through the handler to the manager, and
 * a test compares the journal with the expected lines, so the order of calls is checked along with
 * their arguments. Lines from a feature begin with its bit, those from the manager with "manager".
 * A handler has no features until CreateFeatures has run, and tests clear the journal after such
 * setup so that its lines do not count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_stub.h"
#include "framework/filemanager/feature/backupsetup.h"
#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/feature/featureentries.h"
#include "framework/protocolmanager/featurehandler.h"
#include "framework/protocolmanager/ifeaturehandler.h"
#include "support/scriptedquestion.h"

namespace FM = Kolm::FileManager;
namespace PM = Kolm::ProtocolManager;
using FM::Feature::CFeatureBase;
using FM::SFileId;

namespace {

using Journal = std::vector<std::string>;

// One stand-in for every feature: it answers each entry point of every bit
// and writes each call into the journal.
class CFakeFeature : public CFeatureBase,
                     public FM::Feature::IBackupFeature,
                     public FM::Feature::IBundleFeature,
                     public FM::Feature::IReplaceFeature,
                     public FM::Feature::IExportFeature,
                     public FM::Feature::IProgramConvertFeature,
                     public FM::Feature::IBankFeature
{
public:
    // The backup setup arrives by pointer and is copied, so a test can still read it after
    // CreateFeatures has returned. Whether a pointer came at all is kept apart in hadBackupSetup,
    // because a copy left at its defaults would not show it.
    CFakeFeature(const PM::SFeatureArgs& args, int bit, Journal& journal)
        : CFeatureBase(args.command, args.owner), bit(bit), hadBackupSetup(args.backupSetup != nullptr),
          question(args.question), dialogs(args.dialogs), m_journal(journal)
    {
        if (args.backupSetup)
            backupSetup = *args.backupSetup;
        Log("create");
    }
    // Writes through the journal reference, so the journal has to outlive the feature. The tests
    // keep the handler in a local variable, which goes before the fixture's members do.
    ~CFakeFeature() override { Log("delete"); }

    void OnProtocolManagerReady() override { Log("ready"); }
    void OnProtocolManagerBusy() override { Log("busy"); }
    void OnDisconnected() override { Log("disconnected"); }
    // The two other texts are dropped; the journal shows the message alone.
    void OnQueueError(const wxString& message, const wxString&, const wxString&) override
    {
        Log("queue error " + message.ToStdString());
    }

    // Log returns the preset answer, so one expression both records the call and gives the handler
    // its result.
    int Backup(const wxString& archive, int update) override
    {
        return Log("backup " + archive.ToStdString() + " " + std::to_string(update));
    }
    int Restore(const wxString& archive) override { return Log("restore " + archive.ToStdString()); }
    wxString GetDefaultArchiveName() const override { return backupSetup.defaultArchiveName; }
    int Download(const FM::CLocalFilePtr&, const SFileId& target) override
    {
        return Log("bundle download to " + std::to_string(target.partition));
    }
    int Upload(const FM::FileIdList& selection, const FM::CLocalFilePtr&, int sourceBank) override
    {
        return Log("bundle upload " + std::to_string(selection.size()) + " from " + std::to_string(sourceBank));
    }
    void Relink(const SFileId& file) override { Log("relink " + std::to_string(file.location)); }
    void RelinkDependency(const FM::FileIdList& files, unsigned dependency) override
    {
        Log("relink " + std::to_string(files.size()) + " slot " + std::to_string(dependency));
    }
    void Substitute(const SFileId& file) override { Log("substitute " + std::to_string(file.location)); }
    void SubstituteWithFile(const SFileId& file, const FM::CLocalFilePtr&) override
    {
        Log("substitute with file " + std::to_string(file.location));
    }
    // Export stands for a feature that opens a modal window: whatever the
    // window's event loop runs happens inside it.
    void Export() override
    {
        Log("export");
        {
            // The scope marks the time spent in the window. The inner block closes it before the
            // disconnect check, so that check runs after whatever insideDialog did, including a
            // disconnect.
            CLoopScope scope(*this);
            if (insideDialog)
                insideDialog();
        }
        // Reads a member after the nested calls return, so the object must have survived a
        // disconnect that came meanwhile. The report then goes out through the owner, which must
        // still exist too.
        if (IsDisconnected()) {
            m_owner->SetStatusText(this, "export ended by disconnect");
            m_owner->OnFinished(this);
        }
    }
    int Convert(const std::vector<int>& partitions) override
    {
        return Log("convert " + std::to_string(partitions.size()));
    }
    // Returns bankAnswer and ignores what Log gives back, so a test can set a general answer such
    // as 1064 without changing the outcome of a bank download.
    int DownloadBank(const FM::CLocalFileCollection&, const FM::SLocation& target) override
    {
        Log("bank " + std::to_string(target.partition));
        return bankAnswer;
    }
    // A fixed value that cannot be mistaken for the -1 the handler gives when it has no bank
    // feature. Neither this nor GetCollection writes to the journal.
    int GetDestinationBank() override { return 7; }
    FM::CLocalFileCollection& GetCollection() override { return collection; }

    FM::ICommandEx* Command() const { return m_command; }
    FM::Feature::IFeature* Owner() const { return m_owner; }

    // Comes from the table row that made the object, not from the handler, so a test can compare
    // it with the bit it asked for.
    const int bit;
    const bool hadBackupSetup;
    FM::IQuestion* const question;
    FM::Feature::IFeatureDialogs* const dialogs;
    // Run by Export while its scope is open; left empty, Export just logs and returns.
    std::function<void()> insideDialog;
    FM::Feature::SBackupSetup backupSetup;
    int answer = 0;
    // Starts at 1, the value for which the handler's DownloadBank answers true.
    int bankAnswer = 1;
    FM::CLocalFileCollection collection;

private:
    // Puts the bit in front, so Backup("/a.bak", 1) on bit 2 becomes "2 backup /a.bak 1".
    int Log(const std::string& what)
    {
        m_journal.push_back(std::to_string(bit) + " " + what);
        return answer;
    }
    Journal& m_journal;
};

// The protocol manager's side; it also looks at the handler's running state
// at the moment each call arrives.
class CManagerSide : public PM::IFeatureHandler
{
public:
    CManagerSide(Journal& journal) : m_journal(journal) {}

    void OnFeatureStarting(int bit) override { Log("starting " + std::to_string(bit)); }
    void OnFeatureReady(int bit) override { Log("feature ready " + std::to_string(bit)); }
    void SetStatusText(const wxString& text) override { Log("status " + text.ToStdString()); }
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        Log("box " + caption.ToStdString() + ": " + text.ToStdString());
    }
    // Reached through the handler's EnableCancel; true is written as "cancel on".
    void EndProgress(bool enable) override { Log(enable ? "cancel on" : "cancel off"); }
    void SelectFiles(const FM::FileIdList& files) override { Log("select " + std::to_string(files.size())); }
    // The percentage is cut to a whole number for the journal, 42.0 giving "42". The return value
    // travels back through the handler to the feature that reported.
    bool ShowProgress(const FM::SProgressInfo& info) override
    {
        Log("progress " + std::to_string(int(info.queuePercent)));
        return cancel;
    }

    // Not owned. Make points it at the newest handler, so with two handlers alive the running
    // state is read from the later one; while it is null, Log takes nothing to be running.
    PM::CFeatureHandler* handler = nullptr;
    bool cancel = false;

private:
    // Asks for the running state at the moment of the call, so the suffix shows on which side of
    // the mark's change the call came.
    void Log(const std::string& what)
    {
        const bool running = handler && handler->IsFeatureRunning();
        m_journal.push_back("manager " + what + (running ? " (running)" : ""));
    }
    Journal& m_journal;
};

// The journal is declared before the manager, which keeps a reference to it, so it is built first
// and destroyed last.
class FeatureHandler : public ::testing::Test
{
protected:
    // Builds one row per bit. The maker captures the bit by value because the loop variable is
    // gone when CreateFeatures calls it, and it returns a bare pointer that the handler later
    // deletes.
    PM::FeatureMakerTable Table(std::vector<int> bits)
    {
        PM::FeatureMakerTable table;
        for (int bit : bits) {
            table.push_back({bit, [this, bit](const PM::SFeatureArgs& args) {
                                 auto* feature = new CFakeFeature(args, bit, journal);
                                 made.push_back(feature);
                                 return feature;
                             }});
        }
        return table;
    }
    // The default table also has a row for bit 1, which no expected journal shows being made. The
    // manager gets its pointer to the handler here, before a test can cause any call.
    std::unique_ptr<PM::CFeatureHandler> Make(uint32_t mask, std::vector<int> bits = {1, 2, 4, 8, 16, 32, 64})
    {
        auto handler = std::make_unique<PM::CFeatureHandler>(mask, &manager, Table(bits));
        manager.handler = handler.get();
        return handler;
    }
    // The cast holds because Table makes nothing but CFakeFeature objects; a null from the handler
    // stays null.
    CFakeFeature* Feature(PM::CFeatureHandler& handler, int bit)
    {
        return static_cast<CFakeFeature*>(handler.GetFeature(bit));
    }

    Journal journal;
    // Pointers in order of creation, not owned: they dangle once the handler has deleted the
    // features.
    std::vector<CFakeFeature*> made;
    CManagerSide manager{journal};
    FileManagerTest::CCommandStub command{0};
};

} // namespace

TEST_F(FeatureHandler, MakesOneFeaturePerEnabledBitInBitOrder)
{
    auto handler = Make(PM::FeatureAll);
    // The table alone makes nothing; before CreateFeatures even an enabled bit gives null.
    EXPECT_EQ(nullptr, handler->GetFeature(PM::FeatureBackup));
    handler->CreateFeatures(&command);
    EXPECT_EQ((Journal{"2 create", "4 create", "8 create", "16 create", "32 create", "64 create"}), journal);
    EXPECT_EQ(nullptr, handler->GetFeature(PM::FeatureNone));
    for (int bit : {2, 4, 8, 16, 32, 64}) {
        CFakeFeature* feature = Feature(*handler, bit);
        ASSERT_NE(nullptr, feature) << bit;
        EXPECT_EQ(bit, feature->bit);
        EXPECT_EQ(&command, feature->Command());
        EXPECT_EQ(handler.get(), feature->Owner());
        // The setup pointer is filled for the backup feature and null for the others.
        EXPECT_EQ(bit == PM::FeatureBackup, feature->hadBackupSetup) << bit;
    }
    EXPECT_FALSE(handler->IsFeatureRunning());
    EXPECT_EQ(nullptr, handler->GetRunningFeature());

    // A bit the mask leaves out gets nothing, even with a table row.
    journal.clear();
    // The first handler is still alive here, so no delete lines mix with the two create lines.
    auto partial = Make(PM::FeatureBackup | PM::FeatureBank);
    partial->CreateFeatures(&command);
    EXPECT_EQ((Journal{"2 create", "64 create"}), journal);
    EXPECT_EQ(nullptr, partial->GetFeature(PM::FeatureBundle));
    EXPECT_TRUE(partial->IsFeatureEnabled(PM::FeatureBank));
    // Asking for two bits needs both enabled: the bank bit is set and the bundle bit is not, so
    // the answer is false.
    EXPECT_FALSE(partial->IsFeatureEnabled(PM::FeatureBank | PM::FeatureBundle));
}

TEST_F(FeatureHandler, TheBackupSetupCarriesTheFolderTheDayAndTheProgramVersion)
{
    // Folder and version are set before CreateFeatures, since the feature copies the setup while
    // it is being made.
    command.SetLocalFolder("/home/user/sounds");
    auto handler = Make(PM::FeatureBackup);
    handler->SetManagerVersion(782, 1252);
    // A fixed time makes the name predictable: 5 March 2024 becomes "2024-03-05", with month and
    // day padded to two digits. The part after the dot is left open by the check below.
    handler->CreateFeatures(&command, wxDateTime(5, wxDateTime::Mar, 2024, 18, 30));
    CFakeFeature* backup = Feature(*handler, PM::FeatureBackup);
    ASSERT_NE(nullptr, backup);
    EXPECT_EQ("/home/user/sounds", backup->backupSetup.workingFolder);
    EXPECT_TRUE(backup->backupSetup.defaultArchiveName.StartsWith("Backup 2024-03-05."))
        << backup->backupSetup.defaultArchiveName;
    EXPECT_EQ(782, backup->backupSetup.managerVersion);
    EXPECT_EQ(1252, backup->backupSetup.managerBuild);
}

// The manager hears of the start before the mark is set, and of the end
// after it was cleared.
TEST_F(FeatureHandler, StartAndEndFrameTheRunningMark)
{
    auto handler = Make(PM::FeatureAll);
    handler->CreateFeatures(&command);
    CFakeFeature* bundle = Feature(*handler, PM::FeatureBundle);
    journal.clear();

    handler->OnStarted(bundle);
    EXPECT_TRUE(handler->IsFeatureRunning());
    EXPECT_EQ(bundle, handler->GetRunningFeature());
    handler->OnFinished(bundle);
    EXPECT_FALSE(handler->IsFeatureRunning());
    EXPECT_EQ(nullptr, handler->GetRunningFeature());
    // Neither line ends in " (running)", which is what proves that the mark was not yet set at the
    // start and already cleared at the end.
    EXPECT_EQ((Journal{"manager starting 4", "manager feature ready 4"}), journal);

    // A feature the handler does not hold changes nothing.
    journal.clear();
    PM::SFeatureArgs args;
    CFakeFeature stranger(args, 99, journal);
    // Drops the "99 create" line the stranger's constructor has just written, so an empty journal
    // below means that the two calls did nothing.
    journal.clear();
    handler->OnStarted(&stranger);
    handler->OnFinished(&stranger);
    EXPECT_FALSE(handler->IsFeatureRunning());
    EXPECT_TRUE(journal.empty());
}

TEST_F(FeatureHandler, TheLowestRunningBitGetsTheCallsAndEveryRunningOneTheQueueErrors)
{
    auto handler = Make(PM::FeatureAll);
    handler->CreateFeatures(&command);
    PM::SFailureTexts texts{"Unable to delete: Instrument is not ready", "Delete Failed", "detail"};
    journal.clear();
    // With no feature running, a queue error reaches nobody.
    handler->OnQueueError(texts);
    EXPECT_TRUE(journal.empty());

    // Bit 64 is started before bit 8, so that choosing the lowest bit gives another result than
    // choosing the first one started. The queue errors below also come in bit order.
    handler->OnStarted(Feature(*handler, PM::FeatureBank));
    handler->OnStarted(Feature(*handler, PM::FeatureReplace));
    EXPECT_EQ(Feature(*handler, PM::FeatureReplace), handler->GetRunningFeature());
    journal.clear();
    handler->OnQueueError(texts);
    EXPECT_EQ((Journal{"8 queue error Unable to delete: Instrument is not ready",
                       "64 queue error Unable to delete: Instrument is not ready"}),
              journal);
}

TEST_F(FeatureHandler, ADisconnectTellsTheRunningFeatureFirstThenDeletesAll)
{
    auto handler = Make(PM::FeatureAll);
    handler->CreateFeatures(&command);
    handler->OnStarted(Feature(*handler, PM::FeatureBackup));
    journal.clear();
    handler->OnDisconnect();
    // The running feature hears of the disconnect before any deletion; the idle ones are deleted
    // without being told.
    EXPECT_EQ((Journal{"2 disconnected", "2 delete", "4 delete", "8 delete", "16 delete", "32 delete", "64 delete"}),
              journal);
    EXPECT_FALSE(handler->IsFeatureRunning());
    for (int bit : {2, 4, 8, 16, 32, 64})
        EXPECT_EQ(nullptr, handler->GetFeature(bit));

    // The next connection makes new objects.
    journal.clear();
    handler->CreateFeatures(&command);
    // Six create lines, one for each bit from 2 to 64.
    EXPECT_EQ(6u, journal.size());
    EXPECT_FALSE(handler->IsFeatureRunning());
}

TEST_F(FeatureHandler, AFeatureInsideItsDialogOutlivesTheDisconnectUntilTheDialogReturns)
{
    auto handler = Make(PM::FeatureAll);
    handler->CreateFeatures(&command);
    CFakeFeature* exporter = Feature(*handler, PM::FeatureExport);
    // Runs inside Export, so the disconnect arrives while the handler's own call into this feature
    // is still on the stack. Deleting it there would leave Export working on a dead object.
    exporter->insideDialog = [&] {
        // Marked as running so that the disconnect is passed on to it, as the "16 disconnected"
        // line shows.
        handler->OnStarted(exporter);
        journal.clear();
        handler->OnDisconnect();
        // Everything else is gone; the feature under the dialog is not.
        EXPECT_EQ((Journal{"16 disconnected", "2 delete", "4 delete", "8 delete", "32 delete", "64 delete"}), journal);
        // The handler gives up the slot at once although it still keeps the object for later
        // deletion.
        EXPECT_EQ(nullptr, handler->GetFeature(PM::FeatureExport));
        journal.clear();
    };
    handler->ExportSoundLists();
    // Back from the dialog it ends itself; its report still reaches the manager.
    EXPECT_EQ((Journal{"manager status export ended by disconnect"}), journal);

    // It is deleted at the handler's next entry, and only once.
    journal.clear();
    // The slot is empty, so no "16 export" line appears; the call merely gives the handler its
    // chance to delete the feature it kept.
    handler->ExportSoundLists();
    EXPECT_EQ((Journal{"16 delete"}), journal);
    // Adds no line, which shows that the kept feature was not deleted a second time.
    handler.reset();
    EXPECT_EQ((Journal{"16 delete"}), journal);
}

TEST_F(FeatureHandler, AFeatureStillInItsDialogWhenTheHandlerGoesIsDeletedWithIt)
{
    // Just one bit is enabled, so the journals below hold nothing but lines of feature 16.
    auto handler = Make(PM::FeatureExport);
    handler->CreateFeatures(&command);
    CFakeFeature* exporter = Feature(*handler, PM::FeatureExport);
    exporter->insideDialog = [&] {
        handler->OnDisconnect();
        journal.clear();
        handler->CreateFeatures(&command); // a new connection while the dialog is still up
        EXPECT_EQ((Journal{"16 create"}), journal);
        journal.clear();
    };
    handler->ExportSoundLists();
    // Clears whatever the end of Export wrote, leaving the handler's destruction alone to be
    // counted.
    journal.clear();
    handler.reset();
    // The new feature and the old one under the (closed) dialog.
    EXPECT_EQ(2u, journal.size());
    EXPECT_EQ(2, std::count(journal.begin(), journal.end(), "16 delete"));
}

TEST_F(FeatureHandler, FeaturesGetTheQuestionAndDialogInterfaces)
{
    // An empty implementation is enough, as the test compares addresses and calls nothing on it.
    struct : FM::Feature::IFeatureDialogs
    {
    } dialogs;
    TestSupport::CScriptedQuestion question;
    auto handler = Make(PM::FeatureExport);
    // Both interfaces are set before CreateFeatures because the features receive them in their
    // constructor arguments.
    handler->SetQuestion(&question);
    handler->SetDialogs(&dialogs);
    handler->CreateFeatures(&command);
    EXPECT_EQ(&question, Feature(*handler, PM::FeatureExport)->question);
    EXPECT_EQ(&dialogs, Feature(*handler, PM::FeatureExport)->dialogs);
}

TEST_F(FeatureHandler, EntryPointsReachTheirFeature)
{
    auto handler = Make(PM::FeatureAll);
    handler->CreateFeatures(&command);
    // Gives each feature its own answer, 1002 for bit 2 and 1032 for bit 32, so a returned number
    // also tells which feature was reached.
    for (CFakeFeature* feature : made)
        feature->answer = feature->bit + 1000;
    const FM::CLocalFilePtr none;
    journal.clear();

    EXPECT_EQ(1002, handler->Backup("/a.bak", 1));
    EXPECT_EQ(1002, handler->Restore("/b.bak"));
    EXPECT_EQ(1004, handler->DownloadBundle(none, SFileId(3, 0, 0)));
    EXPECT_EQ(1004, handler->UploadBundle({SFileId(1, 0, 0), SFileId(1, 0, 1)}, none, 2));
    handler->Relink(SFileId(0, 0, 5));
    handler->RelinkDependency({SFileId(0, 0, 5)}, 3);
    handler->Substitute(SFileId(0, 0, 6));
    handler->SubstituteWithFile(SFileId(0, 0, 7), none);
    handler->ExportSoundLists();
    EXPECT_EQ(1032, handler->ConvertPrograms({1, 2}));
    // True although this feature's general answer is 1064, because its bankAnswer is still 1.
    EXPECT_TRUE(handler->DownloadBank(FM::CLocalFileCollection(), FM::SLocation(4, 0, -1)));
    EXPECT_EQ(7, handler->GetBankDestination());
    EXPECT_EQ(&Feature(*handler, PM::FeatureBank)->collection, handler->GetBankFiles());
    // Eleven lines for thirteen calls: the bank destination and bank files queries are not logged.
    EXPECT_EQ((Journal{"2 backup /a.bak 1", "2 restore /b.bak", "4 bundle download to 3", "4 bundle upload 2 from 2",
                       "8 relink 5", "8 relink 1 slot 3", "8 substitute 6", "8 substitute with file 7", "16 export",
                       "32 convert 2", "64 bank 4"}),
              journal);
}

// Only the bank feature's answer 1 means that the caller downloads.
TEST_F(FeatureHandler, BankDownloadAnswersTrueOnlyForAddMode)
{
    auto handler = Make(PM::FeatureBank);
    handler->CreateFeatures(&command);
    for (const int answer : {0, 1, 3, 2}) {
        Feature(*handler, PM::FeatureBank)->bankAnswer = answer;
        EXPECT_EQ(answer == 1, handler->DownloadBank(FM::CLocalFileCollection(), FM::SLocation(0, 0, 0))) << answer;
    }
}

// Before the synchronisation, for a disabled bit, or for a bit the table
// cannot make, nothing is touched and the answer is "not connected" (for
// backup and restore, the backup feature's own code of it).
TEST_F(FeatureHandler, WithoutTheFeatureEntryPointsAnswerNotConnected)
{
    // Two ways of lacking a feature at once: the bank bit is masked out, while bits 4 to 32 are
    // enabled but have no row in the table.
    auto handler = Make(PM::FeatureAll & ~PM::FeatureBank, {2});
    const FM::CLocalFilePtr none;
    // Round 0 runs before the features are made and round 1 after. The backup feature exists in
    // round 1, so its "not connected" answers are checked in round 0 alone.
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            handler->CreateFeatures(&command);
        else {
            // Backup and restore answer in their own family of results.
            EXPECT_EQ(FM::Feature::BackupNotConnected, handler->Backup("x", 0));
            EXPECT_EQ(FM::Feature::BackupNotConnected, handler->Restore("x"));
        }
        EXPECT_EQ(FM::ICommand::NotConnected, handler->DownloadBundle(none, SFileId(0, 0, 0)));
        EXPECT_EQ(FM::ICommand::NotConnected, handler->UploadBundle({}, none, -1));
        EXPECT_EQ(FM::ICommand::NotConnected, handler->ConvertPrograms({0}));
        EXPECT_FALSE(handler->DownloadBank(FM::CLocalFileCollection(), FM::SLocation()));
        EXPECT_EQ(-1, handler->GetBankDestination());
        EXPECT_EQ(nullptr, handler->GetBankFiles());
        handler->Relink(SFileId());
        handler->RelinkDependency({}, 0);
        handler->Substitute(SFileId());
        handler->SubstituteWithFile(SFileId(), none);
        handler->ExportSoundLists();
    }
    // Compared before the last Backup call, which does reach a feature and would add a line. That
    // call returns 0, the fake's default answer.
    EXPECT_EQ(Journal{"2 create"}, journal);
    EXPECT_EQ(0, handler->Backup("x", 0));
}

TEST_F(FeatureHandler, TheFeaturesReportsGoToTheManager)
{
    auto handler = Make(PM::FeatureAll);
    handler->CreateFeatures(&command);
    CFakeFeature* feature = Feature(*handler, PM::FeatureExport);
    journal.clear();

    handler->SetStatusText(feature, "Exporting...");
    // A null feature is accepted here, and the message still reaches the manager.
    handler->ShowMessage(nullptr, "Done", "Export");
    handler->EnableCancel(feature, true);
    handler->EnableCancel(feature, false);
    handler->SelectFiles(feature, {SFileId(0, 0, 1), SFileId(0, 0, 2)});
    FM::SProgressInfo info;
    info.queuePercent = 42.0;
    EXPECT_FALSE(handler->ShowProgress(feature, info));
    manager.cancel = true;
    EXPECT_TRUE(handler->ShowProgress(feature, info));
    // No line carries " (running)": the feature was never started, and its reports are passed on
    // all the same. The two equal progress lines differ just in the answer returned, which
    // followed the manager's cancel flag.
    EXPECT_EQ((Journal{"manager status Exporting...", "manager box Export: Done", "manager cancel on",
                       "manager cancel off", "manager select 2", "manager progress 42", "manager progress 42"}),
              journal);
}
