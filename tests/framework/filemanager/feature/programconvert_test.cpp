// How the program conversion ends when the instrument's queue refuses it or
// the posted batch ends without every conversion confirmed.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/datetime.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemanager/feature/programconvert.h"
#include "framework/filemanager/util/question.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "recordingowner.h"
#include "support/product.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;

namespace {

// A synchronisation that is always taken, a queue that answers as told, and
// one program partition holding an old and a current program.
class CQueueStub : public FileManagerTest::CCommandStub
{
public:
    // The one partition gets two files that differ, besides place and name, in the number after
    // the date: 0 for "Old" and 600 for "New". With the threshold of 6 that SetUp asserts, only
    // the file at 0:4 is due for conversion.
    CQueueStub() : CCommandStub(1)
    {
        Kolm::Protocol::FileTransfer::SPartInfo info;
        info.index = 0;
        info.name = wxT("Program");
        Records()[0].SetInfo(info);
        const SFileId old(0, 0, 4);
        Records()[0].AddFile(
            Kolm::Protocol::FileTransfer::CFile(old, wxT("Old"), 0, 100, {}, wxDateTime::Now(), 0, 0, 1, 0));
        Records()[0].AddFile(Kolm::Protocol::FileTransfer::CFile(SFileId(0, 0, 5), wxT("New"), 0, 100, {},
                                                                 wxDateTime::Now(), 600, 0, 1, 0));
    }

    // Answers success and starts nothing, so a test has to call OnProtocolManagerReady itself to
    // play the end of the synchronisation.
    int GetPartitionStatesAndFileListsAsync() override { return 0; }
    // A refused attempt is counted too, which is why every row of the table below expects exactly
    // one lock.
    bool LockQueue() override
    {
        ++locks;
        return lockAnswer;
    }
    bool UnlockQueue() override
    {
        ++unlocks;
        return true;
    }
    bool QueuePost() override
    {
        ++posts;
        return postAnswer;
    }
    // The files are kept even when the answer is a refusal, so a test can check what was asked for
    // in that case as well.
    int ConvertAsync(const FileIdList& files) override
    {
        converted.insert(converted.end(), files.begin(), files.end());
        return convertAnswer;
    }
    wxString GetLastErrorText() override { return wxT("Convert refused"); }

    bool lockAnswer = true;
    bool postAnswer = true;
    int convertAnswer = 0;
    int locks = 0;
    int unlocks = 0;
    int posts = 0;
    FileIdList converted;
};

class ProgramConvertTest : public ::testing::Test
{
protected:
    // Both checks are preconditions of the tests: the product must be in place before a feature
    // reads its partitions, and its threshold must lie between the 0 and the 600 of the stub's
    // files, or the expected lists would be wrong.
    void SetUp() override
    {
        ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(33, 100, 1), &m_command), 0);
        ASSERT_EQ(Kolm::Product::GetCurrentProduct()->GetPartitionByIndex(0)->ConvertBelowVersion, 6);
    }

    CQueueStub m_command;
    FeatureTest::CRecordingOwner m_owner;
};

// -1: no result arrives for the queued conversion.
TEST_F(ProgramConvertTest, BatchEndsAndRefusals)
{
    // The unlocks column is 1 only where the lock was granted but no batch was posted. After an
    // accepted post the feature must not unlock any more, so those rows expect 0.
    const struct
    {
        const char* label;
        bool lock;
        int convert;
        bool post;
        int resultClass;
        int unlocks;
        const char* status;
        bool box;
        bool selected;
    } cases[] = {
        // Unlocking a queue another holds would stop that work.
        {"lock refused", false, 0, true, -1, 0, "Unable to lock queue.", true, false},
        {"convert refused", true, ICommand::NotAllowed, true, -1, 1, "Convert refused", true, false},
        {"post refused", true, 0, false, -1, 1, "Unable to unlock queue.", true, false},
        {"converted", true, 0, true, ResultDone, 0, "Conversion completed sucessfully.", false, true},
        {"cancelled", true, 0, true, ResultCancelled, 0, "Conversion cancelled.", false, false},
        {"failed", true, 0, true, ResultFailed, 0, "Write failed", true, false},
        {"no answer", true, 0, true, -1, 0, "Convert refused", true, false},
    };
    for (const auto& c : cases) {
        // Each row has its own stub and owner, so counters and recorded lines start empty. The
        // fixture gave only m_command to the product, so this stub goes through OrderPartitions
        // before the feature uses it.
        CQueueStub command;
        Kolm::Product::GetCurrentProduct()->OrderPartitions(command);
        command.lockAnswer = c.lock;
        command.convertAnswer = c.convert;
        command.postAnswer = c.post;
        FeatureTest::CRecordingOwner owner;
        CProgramConvert feature(&command, &owner, nullptr);
        ASSERT_EQ(feature.Convert({0}), 0) << c.label;
        // Plays the end of the synchronisation: in this one call the feature locks the queue, asks
        // for the conversion and posts the batch, or gives up at the first refusal.
        feature.OnProtocolManagerReady();
        if (c.lock) {
            EXPECT_EQ(command.converted, FileIdList({SFileId(0, 0, 4)})) << c.label;
        }
        if (c.resultClass >= 0) {
            SCommandResult result;
            result.type = CommandConvert;
            result.resultClass = c.resultClass;
            result.file = SFileId(0, 0, 4);
            // Each result class carries the same message, yet only the failed row expects it as
            // status; the done and cancelled rows have texts of their own.
            result.message = wxT("Write failed");
            feature.OnResult(result);
        }
        // A refusal has already brought the feature back to idle. A posted batch waits for a
        // second ready call, which plays the end of the batch.
        if (feature.GetPhase() != CProgramConvert::PhaseIdle)
            feature.OnProtocolManagerReady();
        EXPECT_EQ(feature.GetPhase(), CProgramConvert::PhaseIdle) << c.label;
        EXPECT_EQ(command.locks, 1) << c.label;
        EXPECT_EQ(command.unlocks, c.unlocks) << c.label;
        EXPECT_TRUE(owner.Has(std::string("status ") + c.status)) << c.label;
        EXPECT_EQ(owner.Has(std::string("box Conversion Failed: ") + c.status), c.box) << c.label;
        EXPECT_EQ(owner.Has("select 1"), c.selected) << c.label;
        EXPECT_TRUE(owner.Has("finished")) << c.label;
    }
}

// Nothing below the threshold: the posted batch ends as a success without a
// selection.
TEST_F(ProgramConvertTest, NothingToConvertEndsAtTheBatchEnd)
{
    m_command.Records()[0].RemoveFile(SFileId(0, 0, 4));
    CProgramConvert feature(&m_command, &m_owner, nullptr);
    // An empty partition list answers 3 and a start while one is running answers 2; the refused
    // start leaves the running one intact, as the phases below show.
    EXPECT_EQ(feature.Convert({}), 3);
    ASSERT_EQ(feature.Convert({0}), 0);
    EXPECT_EQ(feature.Convert({0}), 2);
    feature.OnProtocolManagerReady();
    EXPECT_EQ(feature.GetPhase(), CProgramConvert::PhasePosted);
    EXPECT_TRUE(m_command.converted.empty());
    feature.OnProtocolManagerReady();
    EXPECT_EQ(feature.GetPhase(), CProgramConvert::PhaseIdle);
    EXPECT_TRUE(m_owner.Has("status Conversion completed sucessfully."));
    // The owner writes the number of files into the line, so a selection of an empty list would
    // show up as "select 0".
    EXPECT_FALSE(m_owner.Has("select 0"));
    EXPECT_EQ(m_command.unlocks, 0);
}

// The instrument goes away while the question about missing samples is
// open: the disconnect's failure is shown once and nothing is posted after
// the answer.
TEST_F(ProgramConvertTest, UnplugUnderTheMissingSampleQuestion)
{
    Kolm::Protocol::FileTransfer::CFile* old = nullptr;
    ASSERT_EQ(m_command.Records()[0].GetFile(SFileId(0, 0, 4), &old), 0);
    Kolm::Protocol::FileTransfer::SDepSpec dep;
    dep.status = Pryd::Protocol::FileTransfer::DepResolved;
    dep.partition = 3; // a partition the instrument does not have
    old->SetDependencies({dep});

    class CUnplugQuestion : public IQuestion
    {
    public:
        int Ask(const SQuestion& question) override
        {
            // The disconnect arrives while the feature is still inside OnProtocolManagerReady,
            // waiting for this answer. Yes is the answer that would go on to post, so the zero
            // posts checked below come from the disconnect and not from the user.
            text = question.text;
            feature->MarkDisconnected();
            feature->OnStatus(kAllPartitions, StatusDisconnected, wxT("Instrument disconnected."));
            return SQuestion::ButtonYes;
        }
        bool ChooseFiles(const SFileChoice&, std::vector<wxString>&) override { return false; }
        bool ChooseFolder(const wxString&, const wxString&, wxString&) override { return false; }
        CProgramConvert* feature = nullptr;
        wxString text;
    } question;
    CProgramConvert feature(&m_command, &m_owner, &question);
    question.feature = &feature;
    ASSERT_EQ(feature.Convert({0}), 0);
    feature.OnProtocolManagerReady();
    EXPECT_TRUE(question.text.StartsWith(wxT("1 of the programs to be converted"))) << question.text;
    EXPECT_EQ(m_command.posts, 0);
    EXPECT_EQ(feature.GetPhase(), CProgramConvert::PhaseIdle);
    int boxes = 0;
    for (const auto& line : m_owner.calls)
        boxes += line.rfind("box ", 0) == 0;
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(m_owner.Has("box Conversion Failed: Instrument disconnected."));
}

} // namespace
