// The librarian panel over the file manager on the simulated instrument.

#include <algorithm>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>

#include "../fmharness.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/filelisttext.h"
#include "guienv.h"
#include "librarianharness.h"

namespace {

using FmTest::CFm;
using Kolm::Protocol::FileTransfer::SFileId;
using Kolm::FileManager::View::CItem;
using LibrarianTest::CDialogScript;
using LibrarianTest::CProgressRecorder;
using LibrarianTest::CTestPanel;

// Fixture for a panel over a real file manager. It owns just the window side; each test makes its
// own CFm, connects it, and hands one partition of it to the panel through Show.
class LibrarianSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OrvanneTest::FailOnToolkitAsserts();
        frame = new wxFrame(nullptr, wxID_ANY, "harness", wxPoint(0, 0), wxSize(900, 500));
        panel = new CTestPanel(frame);
        frame->Show();
    }
    void TearDown() override
    {
        frame->Destroy();
        OrvanneTest::GuiPumpIdleUntil([] { return wxTopLevelWindows.empty(); }, OrvanneTest::kWaitMs);
    }

    // Returns the index of the first partition with exactly this name, or -1. Indexes without a
    // partition object are passed over.
    int PartitionNamed(CFm& f, const wxString& name)
    {
        for (int p = 0; p < f.fm->GetPartitionCount(); ++p)
            if (f.fm->GetPartition(p) && f.fm->GetPartition(p)->GetName() == name)
                return p;
        return -1;
    }
    // The panel set up on a partition of the file manager, as its page does,
    // and given the file manager's record.
    void Show(CFm& f, int p, const Kolm::FileManager::View::SPartitionViewInfo& info)
    {
        // SetCommand is not called here, so a test whose panel is to send requests, such as a
        // delete, has to call it after Show.
        panel->SetPartitionIndex(p);
        panel->SetCommandEx(f.fm.get());
        panel->SetProgress(&progress);
        panel->SetPartitionViewInfo(info);
        // The file manager has one listener, the harness's; the panel gets
        // the same reports by hand.
        Kolm::FileManager::CPartition* record = f.fm->GetPartition(p);
        // The 0 is the result of a successful update; the panel gets the file manager's own record
        // and file map, not hand-made ones.
        panel->OnPartitionUpdated(p, 0, record->GetInfo(), record->GetFileMap(), wxString(), false);
    }

    wxFrame* frame = nullptr;
    CTestPanel* panel = nullptr;
    CProgressRecorder progress;
};

// Runs the same delete twice, answered No and then Yes, and looks at the instrument's side as well
// as the panel's. The selection made once at the start serves both runs.
TEST_F(LibrarianSim, DeleteAnsweredNoSendsNothingAndYesDeletes)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int p = f.PartitionWithFiles(2);
    ASSERT_GE(p, 0);
    Kolm::FileManager::View::SPartitionViewInfo info;
    info.noun = "piano";
    Show(f, p, info);
    // The page's command interface passes these requests on unchanged.
    panel->SetCommand(f.fm.get());
    const auto ids = f.FilesOf(p, 1);
    panel->SelectFiles(ids);
    ASSERT_EQ(panel->GetSelectedFileIds(), ids);

    // This position in the wire log is used twice: as the count that must not change after No, and
    // as the start of the messages searched after Yes.
    const size_t wire = f.WireCount();
    std::vector<wxString> asked;
    {
        // The block bounds the life of the script, so its No answer has ended before the script
        // answering Yes is made.
        CDialogScript no([&](wxDialog* dialog) {
            asked.push_back(dialog->GetTitle());
            return int(wxID_NO);
        });
        panel->Delete();
    }
    EXPECT_EQ(asked, std::vector<wxString>{"Delete"});
    EXPECT_EQ(progress.LastStatus(), "Delete cancelled.");
    // Requests are asynchronous. Without letting the traffic settle first, a delete sent by
    // mistake could still be on its way when the wire is counted.
    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.WireCount(), wire) << "nothing reached the instrument";

    // Taken before the delete is issued, so that an end arriving quickly still lies after the
    // mark.
    const size_t mark = f.Mark();
    {
        CDialogScript yes([](wxDialog*) { return int(wxID_YES); });
        panel->Delete();
    }
    ASSERT_TRUE(f.WaitEnd(mark));
    const auto sent = f.Wire(wire);
    EXPECT_NE(std::find_if(sent.begin(), sent.end(),
                           [](const std::string& m) { return m.find("Delete") != std::string::npos; }),
              sent.end());
    // Reads the simulated instrument's files and not the file manager's record, which shows that
    // the delete took effect there.
    EXPECT_EQ(f.Part(p).files.count({ids[0].bank, ids[0].location}), 0u);
}

// Plants a broken dependency in the simulator's store, has the file manager read it, and then
// checks how the panel shows the program that owns it.
TEST_F(LibrarianSim, BankChoiceAndStatusOfAProgramWithALostSample)
{
    CFm f;
    ASSERT_TRUE(f.Connect());
    const int samples = PartitionNamed(f, "Samp Lib");
    ASSERT_GE(samples, 0) << "the seeded model has a sample library";
    // A program whose sample has gone: by name, reported missing, under a
    // name the known-name table does not hold.
    int programs = -1;
    SFileId program;
    for (int p = 0; p < f.fm->GetPartitionCount() && programs < 0; ++p) {
        if (!f.fm->GetPartition(p)->GetInfo().dependencyFlag || f.Part(p).files.empty())
            continue;
        programs = p;
        // A reference into the simulator's store, so the entry written below changes the
        // instrument itself. The file manager learns of it through the dependency request that
        // follows.
        auto& stored = f.Store().GetPartition(p)->files.begin()->second;
        program = SFileId(p, stored.bank, stored.location);
        Sim::SStoredDep dep;
        dep.status = 1;
        dep.partition = samples;
        dep.nameHash = 0x5eed0001;
        dep.name = "Gone Sample";
        dep.depType = 0;
        // Replaces whatever dependencies were seeded, so the missing count expected later is
        // exactly 1.
        stored.deps = {dep};
    }
    ASSERT_GE(programs, 0);
    const size_t mark = f.Mark();
    ASSERT_EQ(f.fm->GetDependencyAsync({program}), 0);
    ASSERT_TRUE(f.WaitEnd(mark));

    Kolm::FileManager::View::SPartitionViewInfo info;
    info.noun = "program";
    info.hasDependencies = true;
    Show(f, programs, info);

    const auto& rec = f.fm->GetPartition(programs)->GetInfo();
    wxChoice* choice = panel->GetBankChoice();
    if (rec.bankCount > 1) {
        // One entry more than there are banks: three banks give four entries, the last being the
        // one for all banks. That entry is the initial choice and is reported as -2, whereas a
        // single bank is reported as 0.
        ASSERT_EQ(int(choice->GetCount()), rec.bankCount + 1);
        EXPECT_TRUE(choice->GetString(choice->GetCount() - 1).StartsWith("All"));
        EXPECT_EQ(panel->GetSelectedBank(), -2);
    } else {
        EXPECT_EQ(panel->GetSelectedBank(), 0);
    }

    CItem* row = nullptr;
    long position = -1;
    // Both the row and its position are kept, since the status text is asked for by row and the
    // colours by position.
    for (int i = 0; i < panel->GetList()->GetRowCount(); ++i) {
        CItem* r = panel->GetList()->GetRow(i);
        if (!r->IsEmpty() && r->GetBank() == program.bank && r->GetLocation() == program.location) {
            row = r;
            position = i;
        }
    }
    ASSERT_TRUE(row);
    // The expected text names the sample library but not "Gone Sample", the name written to the
    // store.
    EXPECT_EQ(panel->GetList()->GetStatusText(*row), "Not found: Samp Lib - (Unknown)");
    EXPECT_EQ(row->GetMissingCount(), 1);
    const wxItemAttr* attr = panel->GetList()->OnGetItemAttr(position);
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->GetBackgroundColour(), Kolm::FileManager::View::SListColourScheme::Get().missingDependency);

    // A disconnect empties the panel.
    panel->OnStatus(Kolm::FileManager::kAllPartitions, Kolm::FileManager::StatusDisconnected, wxString());
    EXPECT_EQ(panel->GetList()->GetRowCount(), 0);
}

} // namespace
