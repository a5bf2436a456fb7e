// A download dialog built on the conversion base: its status line, the
// enabling of its controls and the files it is finally given, for
// conversions that succeed, fail, cannot start, are declined or replaced,
// and for a dialog closed while it converts.

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/filename.h>

#include "fixturegen.h"
#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/dialog/dlgtranscodebase.h"
#include "framework/filemanager/util/question.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/thread/multithreadbase.h"
#include "framework/thread/threadbase.h"
#include "support/guiapp.h"
#include "support/scriptedquestion.h"
#include "samplefiles.h"
#include "util_fixture.h"
#include "support/product.h"

using namespace Kolm;
using namespace Kolm::FileManager;
using Codec::SampleFormat;
using TestSupport::CScriptedQuestion;

namespace {

constexpr int kYes = SQuestion::ButtonYes;
constexpr int kNo = SQuestion::ButtonNo;
const SampleFormat kType1(1, 0, 1, 0);
const SampleFormat kType4(4, 0, 2, 5);

// What the dialog did; it outlives the dialog.
struct SRecord
{
    std::vector<wxString> status;
    std::vector<bool> enabled;
    std::vector<std::vector<wxString>> ready;
};

class CTestDialog : public Util::CDlgTranscodeBase
{
public:
    CTestDialog(IQuestion& question, SRecord& record, ICommandEx* command = nullptr)
        : CDlgTranscodeBase(command, 0, question), m_record(record)
    {
        Create(nullptr, wxID_ANY, wxT("Sample Download"));
        m_download = new wxButton(this, wxID_OK, wxT("Download"));
        GetHelper().SetMaxThreads(2);
    }

    wxButton* m_download;

protected:
    void SetStatusText(const wxString& text) override { m_record.status.push_back(text); }
    void EnableControls(bool enable) override
    {
        m_record.enabled.push_back(enable);
        m_download->Enable(enable);
    }
    void OnFilesReady(const CLocalFileCollection& files) override
    {
        std::vector<wxString> paths;
        for (auto it = files.Begin(); it != files.End(); ++it)
            paths.push_back((*it)->GetFullPath());
        m_record.ready.push_back(paths);
    }

private:
    SRecord& m_record;
};

class DlgTranscodeBase : public ::testing::Test, protected UtilTest::CSampleFiles
{
protected:
    void SetUp() override
    {
        UseProduct(46, 95); // a library of "vsmp4" files; converts sample files only
    }
    static void UseProduct(int model, int os)
    {
        ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(model, os, 1)), 0);
    }
    void TearDown() override { EXPECT_TRUE(Thread::CThreadBase::WaitForWorkers(10000)); }
};

// Lets the conversion come to rest, for a check that nothing more comes: its
// workers end, what they posted is handled, and a run's settle time passes.
void Settle()
{
    ASSERT_TRUE(OrvanneTest::GuiPumpUntil([] { return Thread::CThreadBase::WaitForWorkers(0); }, OrvanneTest::kWaitMs));
    ASSERT_TRUE(OrvanneTest::GuiPumpPast(Thread::CMultiThreadBase::SettleMs));
}

} // namespace

TEST_F(DlgTranscodeBase, ConversionDisablesTheDialogShowsProgressAndThenDownloads)
{
    const wxString keep = Sample("Keep.vsmp4", kType4);
    std::vector<wxString> files = {keep};
    for (const char* name : {"A", "B", "C", "D", "E"})
        files.push_back(Sample(wxString(name) + ".vsmp", kType1));
    SRecord record;
    CScriptedQuestion question({kYes});
    std::unique_ptr<CTestDialog> dialog(new CTestDialog(question, record));

    dialog->DownloadFiles(Collection(files));
    EXPECT_TRUE(dialog->IsConverting());
    EXPECT_FALSE(dialog->m_download->IsEnabled());
    ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return !record.ready.empty(); }, 120000));
    Settle();
    EXPECT_FALSE(dialog->IsConverting());
    EXPECT_TRUE(dialog->m_download->IsEnabled());
    EXPECT_EQ(record.enabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(record.status,
              (std::vector<wxString>{"Converting samples...", "Converting samples... 20%", "Converting samples... 40%",
                                     "Converting samples... 60%", "Converting samples... 80%",
                                     "Converting samples... 100%", "Conversion finished"}));
    ASSERT_EQ(record.ready.size(), 1u);
    ASSERT_EQ(record.ready[0].size(), 6u);
    EXPECT_EQ(record.ready[0][0], keep);
    EXPECT_EQ(wxFileName(record.ready[0][1]).GetFullName(), "A.vsmp4");
    EXPECT_EQ(wxFileName(record.ready[0][5]).GetFullName(), "E.vsmp4");
}

TEST_F(DlgTranscodeBase, FailuresEndWithTheTranscodersTextAndNoDownload)
{
    const wxString a = Sample("A.vsmp", kType1);
    const wxString keep = Sample("Keep.vsmp4", kType4);
    const wxString text = Text("Text.vsmp");
    const wxString reason = "Decode error: File format not recognized";
    UseProduct(38, 250); // converts every "vsmp" file, sample or not

    // Fails while it runs.
    {
        SRecord record;
        CScriptedQuestion question({kYes});
        std::unique_ptr<CTestDialog> dialog(new CTestDialog(question, record));
        dialog->DownloadFiles(Collection({keep, a, text}));
        ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return !dialog->IsConverting(); }, 120000));
        Settle();
        EXPECT_EQ(record.enabled, (std::vector<bool>{false, true}));
        EXPECT_TRUE(dialog->m_download->IsEnabled());
        EXPECT_TRUE(record.ready.empty());
        ASSERT_GE(record.status.size(), 2u);
        EXPECT_EQ(record.status[record.status.size() - 2], "Conversion failed");
        EXPECT_EQ(record.status.back(), reason);
    }
    // Cannot start, also when it replaces a running conversion: the controls
    // that one disabled come back.
    SRecord record;
    CScriptedQuestion question({kYes, kYes});
    std::unique_ptr<CTestDialog> dialog(new CTestDialog(question, record));
    dialog->DownloadFiles(Collection({a}));
    ASSERT_TRUE(dialog->IsConverting());
    dialog->DownloadFiles(Collection({text}));
    EXPECT_FALSE(dialog->IsConverting());
    EXPECT_TRUE(dialog->m_download->IsEnabled());
    EXPECT_EQ(record.enabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(record.status.back(), reason);
    Settle();
    EXPECT_TRUE(record.ready.empty());
}

TEST_F(DlgTranscodeBase, NothingToConvertDeclinedAndReplacedConversions)
{
    const wxString a = Sample("A.vsmp", kType1);
    const wxString b = Sample("B.vsmp", kType1);
    const wxString keep = Sample("Keep.vsmp4", kType4);
    SRecord record;
    CScriptedQuestion question({kNo, kYes, kYes});
    std::unique_ptr<CTestDialog> dialog(new CTestDialog(question, record));

    // At once, without a question.
    dialog->DownloadFiles(Collection({keep}));
    EXPECT_EQ(record.ready, (std::vector<std::vector<wxString>>{{keep}}));
    EXPECT_TRUE(question.asked.empty());
    // No: nothing changes.
    dialog->DownloadFiles(Collection({a, keep}));
    EXPECT_EQ(question.asked.size(), 1u);
    EXPECT_FALSE(dialog->IsConverting());
    EXPECT_TRUE(record.status.empty());
    EXPECT_TRUE(record.enabled.empty());
    // A second conversion replaces the first: one download, of its files.
    record.ready.clear();
    dialog->DownloadFiles(Collection({a}));
    dialog->DownloadFiles(Collection({keep, b}));
    ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return !record.ready.empty(); }, 120000));
    Settle();
    ASSERT_EQ(record.ready.size(), 1u);
    ASSERT_EQ(record.ready[0].size(), 2u);
    EXPECT_EQ(record.ready[0][0], keep);
    EXPECT_EQ(wxFileName(record.ready[0][1]).GetFullName(), "B.vsmp4");
    EXPECT_FALSE(dialog->IsConverting());
    EXPECT_TRUE(dialog->m_download->IsEnabled());
}

TEST_F(DlgTranscodeBase, ClosedWhileConverting)
{
    std::vector<wxString> files;
    for (const char* name : {"A", "B", "C"})
        files.push_back(Sample(wxString(name) + ".vsmp", kType1));
    // At once, and once the first file is converted.
    for (size_t reached : {1, 2}) {
        SRecord record;
        CScriptedQuestion question({kYes});
        CTestDialog* dialog = new CTestDialog(question, record);
        dialog->DownloadFiles(Collection(files));
        ASSERT_TRUE(dialog->IsConverting());
        ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return record.status.size() >= reached; }, OrvanneTest::kWaitMs));
        const size_t status = record.status.size();
        delete dialog;
        Settle();
        EXPECT_EQ(record.status.size(), status) << reached;
        EXPECT_TRUE(record.ready.empty()) << reached;
        EXPECT_EQ(record.enabled, std::vector<bool>{false}) << reached;
    }
}

TEST_F(DlgTranscodeBase, BrowsedFilesGoTheSameWay)
{
    const wxString a = Sample("A.vsmp", kType1);
    const wxString keep = Sample("Keep.vsmp4", kType4);
    FileManagerTest::CCommandStub command(1);
    command.SetLocalFolder(Folder());
    SRecord record;
    CScriptedQuestion question({kYes});
    question.files = {{}, {keep, a}};
    std::unique_ptr<CTestDialog> dialog(new CTestDialog(question, record, &command));

    // Cancel: nothing happens.
    dialog->BrowseFiles(false);
    ASSERT_EQ(question.fileChoices.size(), 1u);
    EXPECT_FALSE(question.fileChoices[0].multiple);
    EXPECT_EQ(question.fileChoices[0].folder, Folder());
    EXPECT_TRUE(question.asked.empty());
    EXPECT_TRUE(record.status.empty());

    // The chosen files are converted where needed, then downloaded.
    dialog->BrowseFiles(true);
    ASSERT_EQ(question.fileChoices.size(), 2u);
    EXPECT_TRUE(question.fileChoices[1].multiple);
    EXPECT_EQ(question.asked.size(), 1u);
    ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return !record.ready.empty(); }, 120000));
    ASSERT_EQ(record.ready[0].size(), 2u);
    EXPECT_EQ(record.ready[0][0], keep);
    EXPECT_EQ(wxFileName(record.ready[0][1]).GetFullName(), "A.vsmp4");
}
