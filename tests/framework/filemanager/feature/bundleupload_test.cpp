// The upload's dependency walk over hand-made partition records: which
// files are asked about, how the answers are counted, and when the
// transfers start.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/depentries.h"
#include "framework/filemanager/feature/bundle.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/partition.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "recordingowner.h"
#include "support/scriptedquestion.h"
#include "support/product.h"

namespace {

using FileManagerTest::ByLocation;
using FileManagerTest::ByName;

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SPartInfo;

// Records the queries and uploads it is given and queues them all.
class CCommand : public FileManagerTest::CCommandStub
{
public:
    CCommand() : CCommandStub(4) {}
    int GetDependencyAsync(const FileIdList& ids) override
    {
        queries.push_back(ids);
        return refuseQueries ? int(ICommand::NotAllowed) : 0;
    }
    int UploadAsync(const FileIdList& ids, int folderMode, const wxString&) override
    {
        uploads.push_back(ids);
        modes.push_back(folderMode);
        return 0;
    }
    wxString GetLastErrorText() override { return wxT("the last error"); }

    std::vector<FileIdList> queries;
    std::vector<FileIdList> uploads;
    std::vector<int> modes;
    bool refuseQueries = false;
};

enum { Programs = 0, Pianos = 1, Samples = 2, Pedals = 3 };

SDepSpec NoFile()
{
    SDepSpec dep;
    dep.status = Pryd::Protocol::FileTransfer::DepNone;
    dep.SetName("");
    return dep;
}

const SFileId kP1(Programs, 0, 1), kP2(Programs, 0, 2), kGrand(Pianos, 0, 0), kPedal(Pedals, 0, 0), kS1(Samples, 0, 5),
    kS2(Samples, 0, 6);

// Two programs that share a piano by name; the piano and a pedal have
// dependency lists of their own, samples do not.
class BundleUploadWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No file-transfer version reported.
        const auto caps = OrvanneTest::Caps(3, OrvanneTest::LowestOS(3), Kolm::Product::kNotReported, 0);
        ASSERT_EQ(OrvanneTest::UseProduct(caps), 0);

        const char* names[] = {"Program", "Piano", "Samp Lib", "Pedal"};
        for (int i = 0; i < 4; ++i) {
            SPartInfo info;
            info.index = i;
            info.name = names[i];
            info.bankCount = 1;
            info.banks[0].number = 10;
            info.eraseUnitSize = 256;
            info.state[1] = 1000;
            SetPartInfoFlag(info, PartFlagDependencies, i != Samples);
            SetPartInfoFlag(info, PartFlagChecksumCompare, i == Programs);
            Record(i).SetInfo(info);
        }
        // As a connection does: the product's partitions in the records' order.
        Kolm::Product::GetCurrentProduct()->OrderPartitions(m_command);
        Add(kP1, "One", {ByName(Pianos, "Grand"), ByLocation(Samples, 0, 5), ByLocation(Pedals, 0, 0)});
        Add(kP2, "Two", {ByName(Pianos, "Grand"), NoFile()});
        Add(kGrand, "Grand", {ByLocation(Samples, 0, 6)});
        Add(kPedal, "Pedal", {});
        Add(kS1, "Strings", {});
        Add(kS2, "Choir", {});
        m_bundle.SetUserInterfaces(&m_question, nullptr);
    }

    CPartition& Record(int index) { return m_command.Records()[size_t(index)]; }
    void Add(const SFileId& id, const char* name, const std::vector<SDepSpec>& deps)
    {
        CFile file(id);
        file.SetName(name);
        file.SetDependencies(deps);
        file.SetDependencyState(Kolm::Protocol::FileTransfer::DependenciesRead);
        Record(id.partition).AddFile(file);
    }

    void Answer(const SFileId& id, int type = CommandGetDependency)
    {
        SCommandResult result;
        result.type = type;
        result.file = id;
        m_bundle.OnResult(result);
        // Dependency answers are handled once the report has returned.
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
    }

    CLocalFilePtr BundleFile() { return CLocalFile::Create(m_temp.GetPath() + "/walk.vbnd"); }

    Kolm::FileSystem::CTempFolder m_temp;
    CCommand m_command;
    FeatureTest::CRecordingOwner m_owner;
    TestSupport::CScriptedQuestion m_question;
    CBundle m_bundle{&m_command, &m_owner, true};
};

FileIdList Sorted(FileIdList ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST_F(BundleUploadWalk, EveryAnswerIsCountedAndNoFileIsAskedTwice)
{
    ASSERT_EQ(m_bundle.Upload({kP1, kP2}, BundleFile(), 0), 0);
    EXPECT_EQ(m_command.queries, (std::vector<FileIdList>{FileIdList{kP1, kP2}}));
    EXPECT_EQ(m_owner.calls, std::vector<std::string>{"started"});

    // The first program's piano and pedal carry dependencies: asked once
    // each, one query per partition; its sample does not.
    Answer(kP1);
    EXPECT_EQ(m_command.queries,
              (std::vector<FileIdList>{FileIdList{kP1, kP2}, FileIdList{kGrand}, FileIdList{kPedal}}));
    // The second program names the same piano: not asked again.
    Answer(kP2);
    EXPECT_EQ(m_command.queries.size(), 3u);
    Answer(kPedal);
    // Still one answer to come: nothing is uploaded yet.
    EXPECT_TRUE(m_command.uploads.empty());
    EXPECT_EQ(m_bundle.GetState(), CBundle::StateUploadDependencies);

    Answer(kGrand);
    EXPECT_EQ(m_command.queries.size(), 3u);
    ASSERT_EQ(m_command.uploads.size(), 2u) << "dependencies, then the programs\n"
                                            << ::testing::PrintToString(m_owner.calls);
    EXPECT_EQ(Sorted(m_command.uploads[0]), Sorted({kGrand, kPedal, kS1, kS2}));
    EXPECT_EQ(m_command.uploads[1], (FileIdList{kP1, kP2}));
    EXPECT_EQ(m_command.modes, (std::vector<int>{1, 1}));
    EXPECT_EQ(m_bundle.GetState(), CBundle::StateUploadTransfers);

    // A late dependency answer no longer counts.
    Answer(kGrand);
    EXPECT_EQ(m_command.uploads.size(), 2u);
    EXPECT_EQ(m_bundle.GetState(), CBundle::StateUploadTransfers);
    EXPECT_EQ(std::count(m_owner.calls.begin(), m_owner.calls.end(), "finished"), 0);
}

TEST_F(BundleUploadWalk, StartRefusals)
{
    EXPECT_EQ(m_bundle.Upload({}, BundleFile(), 0), 7);
    EXPECT_TRUE(m_command.queries.empty());

    m_command.refuseQueries = true;
    EXPECT_EQ(m_bundle.Upload({kP1}, BundleFile(), 0), 5);
    EXPECT_EQ(
        m_owner.calls,
        (std::vector<std::string>{
            "finished", "status Unable to execute GetDependencyAsync: " + ErrorText(ICommand::NotAllowed).ToStdString(),
            "box Bundle Upload Failed: the last error"}));
    EXPECT_EQ(m_bundle.GetState(), CBundle::StateIdle);

    // Running: a second start is refused and changes nothing.
    m_command.refuseQueries = false;
    ASSERT_EQ(m_bundle.Upload({kP1}, BundleFile(), 0), 0);
    const size_t queries = m_command.queries.size();
    EXPECT_EQ(m_bundle.Upload({kP2}, BundleFile(), 0), CBundle::Busy);
    EXPECT_EQ(m_command.queries.size(), queries);
}

TEST_F(BundleUploadWalk, MissingByNameIsAskedAfterAllAnswersAndCancelQueuesNothing)
{
    const SFileId three(Programs, 0, 3);
    Add(three, "Three", {ByName(Pianos, "Upright")});
    ASSERT_EQ(m_bundle.Upload({kP2, three}, BundleFile(), 0), 0);
    Answer(three);
    EXPECT_TRUE(m_question.asked.empty());
    Answer(kP2);
    // The piano's own answer is still to come.
    EXPECT_TRUE(m_question.asked.empty());
    m_owner.calls.clear();
    Answer(kGrand);
    ASSERT_EQ(m_question.asked.size(), 1u);
    const wxString text = m_question.asked[0].text;
    EXPECT_TRUE(text.StartsWith(wxT("1 "))) << text;
    EXPECT_NE(text.Find(wxT(" cannot find its used ")), wxNOT_FOUND) << text;
    EXPECT_TRUE(text.EndsWith(wxT(".\n\nDo you still wish to continue with the upload?"))) << text;
    EXPECT_TRUE(m_command.uploads.empty());
    EXPECT_EQ(m_bundle.GetState(), CBundle::StateIdle);
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"finished", "status Bundle upload cancelled."}));
}

TEST_F(BundleUploadWalk, FilesThatUseEachOtherAreNamedAndNothingIsUploaded)
{
    // A bundle lists each file after the files that use it: programs that
    // use each other cannot be put in one, whatever else is chosen with them.
    // Before, the independent program alone made the bundle, or the pair
    // alone was reported as lost to missing dependencies.
    const SFileId lost(Programs, 0, 3), left(Programs, 0, 4), right(Programs, 0, 5);
    Add(lost, "Lost", {ByLocation(Samples, 0, 99)});
    Add(left, "Left", {ByLocation(Programs, 0, 5)});
    Add(right, "Right", {ByLocation(Programs, 0, 4)});
    const std::string refusal = "box Bundle Upload Failed: The programs \"Left\" and \"Right\" use each other, and a "
                                "bundle cannot hold files that use each other.\n\nPlease relink them, or try again "
                                "with a different selection.";
    struct
    {
        const char* label;
        FileIdList selection;
        std::vector<int> answers;
    } cases[] = {
        {"with an independent program", {kP2, left, right}, {}},
        {"after the third was dropped for a missing sample", {lost, left, right}, {SQuestion::ButtonYes}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_command.queries.clear();
        m_owner.calls.clear();
        m_question.asked.clear();
        m_question.buttons.assign(c.answers.begin(), c.answers.end());
        ASSERT_EQ(m_bundle.Upload(c.selection, BundleFile(), 0), 0);
        // Every file is asked about once, follow-ups included.
        for (size_t i = 0; i < m_command.queries.size(); ++i) {
            const FileIdList asked = m_command.queries[i];
            for (const SFileId& id : asked)
                Answer(id);
        }
        EXPECT_TRUE(m_command.uploads.empty());
        EXPECT_EQ(m_bundle.GetState(), CBundle::StateIdle);
        ASSERT_GE(m_owner.calls.size(), 2u);
        EXPECT_EQ(m_owner.calls.back(), refusal);
        EXPECT_EQ(m_owner.calls[m_owner.calls.size() - 2], "status Bundle Upload Failed");
    }
}

TEST_F(BundleUploadWalk, ByteLimitsCountWholeBlocksIn64Bits)
{
    // One program that uses two samples of the largest size a record holds;
    // each takes 2048 blocks of 1 MB, 4 GB together.
    const SFileId solo(Programs, 0, 7);
    Add(solo, "Solo", {ByLocation(Samples, 0, 5), ByLocation(Samples, 0, 6)});
    for (const SFileId& sample : {kS1, kS2}) {
        CFile* file = nullptr;
        ASSERT_EQ(Record(Samples).GetFile(sample, &file), 0);
        file->SetSize(0x7FFFFFFF);
    }
    constexpr uint32_t MB = 1048576;
    struct Row
    {
        const char* label;
        uint32_t blockSize;
        uint32_t blocks; // the partition's size
        bool refused;
    } rows[] = {
        {"a block size of 0 takes nothing", 0, 0, false},
        {"exactly full", MB, 4096, false},
        {"one block short", MB, 4095, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SPartInfo info = Record(Samples).GetInfo();
        info.eraseUnitSize = row.blockSize;
        info.state[1] = row.blocks;
        Record(Samples).SetInfo(info);
        m_command.uploads.clear();
        m_owner.calls.clear();

        ASSERT_EQ(m_bundle.Upload({solo}, BundleFile(), 0), 0);
        Answer(solo);
        if (!row.refused) {
            ASSERT_EQ(m_command.uploads.size(), 2u) << ::testing::PrintToString(m_owner.calls);
            EXPECT_EQ(Sorted(m_command.uploads[0]), Sorted({kS1, kS2}));
            EXPECT_EQ(m_bundle.GetState(), CBundle::StateUploadTransfers);
            m_bundle.OnQueueError("stopped", wxString(), wxString()); // ends it for the next row
            continue;
        }
        EXPECT_TRUE(m_command.uploads.empty());
        EXPECT_EQ(m_bundle.GetState(), CBundle::StateIdle);
        ASSERT_EQ(m_owner.calls.size(), 4u) << ::testing::PrintToString(m_owner.calls);
        EXPECT_EQ(m_owner.calls[2], "status Bundle upload failed: Size error");
        EXPECT_NE(m_owner.calls[3].find(" from Samp Lib partition will be 4096.0 MB. The maximum size is 4095.0 MB."),
                  std::string::npos)
            << m_owner.calls[3];
    }
}

} // namespace
