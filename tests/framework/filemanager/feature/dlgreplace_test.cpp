// The dependency chooser and the replacement dialog on the simulated
// instrument's seeded store, through a file manager in-process; needs a
// display (xvfb-run -a).

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include "../util/util_fixture.h"
#include "framework/filemanager/featuredialog/dlgdepselect.h"
#include "framework/filemanager/featuredialog/dlgreplace.h"
#include "framework/filemanager/featuredialog/featuredialogs.h"
#include "framework/filemanager/feature/replace.h"
#include "framework/filemanager/feature/replacerequest.h"
#include "framework/filemanager/fmharness.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/filelistsimple.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "support/guiapp.h"
#include "recordingowner.h"
#include "support/scriptedquestion.h"
#include "view/guienv.h"

namespace {

namespace FM = Kolm::FileManager;
using FM::Feature::CDlgDepSelect;
using FM::Feature::CDlgReplace;
using FM::Feature::SReplaceRequest;
using FM::View::CFileListSimple;
using Kolm::Protocol::FileTransfer::SDepSpec;
using Kolm::Protocol::FileTransfer::SFileId;
using OrvanneTest::CModalAnswer;

// The seeded store: programs, pianos, samples; "Soft Ballad" uses a piano
// and "Strings Lush".
class ReplaceDialogs : public ::testing::Test
{
protected:
    // A fatal assertion here makes GoogleTest skip the test body but still run TearDown, so the
    // members must hold usable defaults until they are set.
    void SetUp() override
    {
        OrvanneTest::FailOnToolkitAsserts();
        ASSERT_TRUE(fm.Connect());
        ASSERT_EQ(fm.UseSimProduct(), 0);
        // Partition indexes are looked up by display name, so the tests do not depend on the order
        // of the partitions. A name that is not found leaves its index at -1, which the assertions
        // after the loop catch.
        for (int p = 0; p < fm.fm->GetPartitionCount(); ++p) {
            const wxString name = fm.fm->GetPartition(p)->GetName();
            if (name == "Program")
                programs = p;
            else if (name == "Piano")
                pianos = p;
            else if (name == "Samp Lib")
                samples = p;
        }
        ASSERT_GE(programs, 0);
        ASSERT_GE(pianos, 0);
        ASSERT_GE(samples, 0);
        frame = new wxFrame(nullptr, wxID_ANY, "replace", wxDefaultPosition, wxSize(600, 700));
        frame->Show();
    }
    void TearDown() override
    {
        // The frame is still null when an assertion in SetUp failed before creating it.
        if (frame)
            frame->Destroy();
        // Destroy on a top-level window puts off the deletion until idle time. Pumping until the
        // window list is empty lets the frame really go while fm still exists, because fixture
        // members are destroyed after TearDown; the wait is bounded by kWaitMs.
        OrvanneTest::GuiPumpIdleUntil([] { return wxTopLevelWindows.empty(); }, OrvanneTest::kWaitMs);
    }

    // Takes the same index as the file manager's GetPartition. The result is dereferenced
    // unchecked, so the index must be a valid one; -1 would wrap to a huge unsigned value.
    const Kolm::Product::SPartition& Descriptor(int partition) const
    {
        return *Kolm::Product::GetCurrentProduct()->GetPartitionByIndex(unsigned(partition));
    }

    static void Select(CFileListSimple& list, long row, bool on)
    {
        list.Select(row, on);
        // Reactions that the selection change has queued run here, so a check right after this
        // call sees the dialog's updated state.
        wxTheApp->ProcessPendingEvents();
    }

    // Stands in for a double click: the event is built by hand and handled synchronously, so its
    // handlers have run by the time this returns. The row travels in m_itemIndex.
    static void Activate(CFileListSimple& list, long row)
    {
        wxListEvent event(wxEVT_LIST_ITEM_ACTIVATED, list.GetId());
        event.SetEventObject(&list);
        event.m_itemIndex = row;
        list.GetEventHandler()->ProcessEvent(event);
    }

    // Builds the id from the bank and location found by name. A failed lookup is recorded with
    // EXPECT, since ASSERT cannot be used in a function that returns a value, and yields a default
    // id.
    SFileId Program(const wxString& name) const
    {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        EXPECT_EQ(fm.fm->GetPartition(programs)->GetFile(name, &file, true), 0);
        return file ? SFileId(programs, file->GetBank(), file->GetLocation()) : SFileId();
    }

    FmTest::CFm fm;
    // Owned by the toolkit once created: it is released through Destroy, not delete.
    wxFrame* frame = nullptr;
    int programs = -1;
    int pianos = -1;
    int samples = -1;
};

TEST_F(ReplaceDialogs, DependencyChooserAnswersTheEntryIndexOfTheChosenRow)
{
    // An empty first entry takes no row: the rows' positions are not the
    // entries' indexes.
    const SFileId ballad = Program("Soft Ballad");
    FM::CPartition* record = fm.fm->GetPartition(programs);
    Kolm::Protocol::FileTransfer::CFile* file = nullptr;
    ASSERT_EQ(record->GetFile(ballad, &file), 0);
    // This is a copy of the list, so the edit below reaches the record when SetFileDependencies
    // writes it back.
    Kolm::Protocol::FileTransfer::DepList deps = file->GetDependencies();
    ASSERT_EQ(deps.size(), 2u);
    SDepSpec none;
    none.status = 3;
    none.partition = -1;
    // The two real entries move from indexes 0 and 1 to 1 and 2, while the chooser still shows
    // them as rows 0 and 1.
    deps.insert(deps.begin(), none);
    record->SetFileDependencies(ballad, file->GetDependencyState(), deps);

    // The chooser is built after the dependencies are changed, so it lists the entry set just
    // stored.
    CDlgDepSelect dialog(frame, fm.fm.get(), ballad);
    EXPECT_EQ(dialog.GetTitle(), "Relink");
    const Kolm::Product::SPartition& p = Descriptor(programs);
    // The count in the prompt is 2 although the list now holds three entries: the blank one is not
    // counted either.
    EXPECT_EQ(dialog.GetPrompt()->GetLabel(),
              wxString::Format("This %s uses %d %s. Select which one to relink.", p.GetNoun(), 2,
                               p.GetDependencyNounPlural()));
    CFileListSimple& list = *dialog.GetList();
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_FALSE(dialog.GetOK()->IsEnabled());
    EXPECT_EQ(dialog.GetSelectedIndex(), -1);

    for (long row = 0; row < 2; ++row) {
        Select(list, row, true);
        EXPECT_TRUE(dialog.GetOK()->IsEnabled());
        const int index = dialog.GetSelectedIndex();
        EXPECT_EQ(index, list.GetRowDependencyIndex(row));
        // Row 0 must answer 1 and row 1 must answer 2. A chooser that returned the bare row number
        // would fail here.
        EXPECT_EQ(index, int(row) + 1) << "the row of entry " << index;
        // Clearing the row must disable OK again, which also gives the next pass a list with
        // nothing selected.
        Select(list, row, false);
        EXPECT_FALSE(dialog.GetOK()->IsEnabled());
    }
}

TEST_F(ReplaceDialogs, DependencyChooserForAMissingProgramStaysEmpty)
{
    // No program is stored at bank 30, location 30, so the prompt falls back to the wording
    // without a count or a dependency noun.
    CDlgDepSelect dialog(frame, fm.fm.get(), SFileId(programs, 30, 30));
    EXPECT_EQ(dialog.GetPrompt()->GetLabel(), "Select " + Descriptor(programs).GetNoun() + " to relink:");
    EXPECT_EQ(dialog.GetList()->GetItemCount(), 0);
    EXPECT_FALSE(dialog.GetOK()->IsEnabled());
}

TEST_F(ReplaceDialogs, SubstituteDialogAsksForAFileOfTheComputer)
{
    // With no file scripted, the first browse below comes back as cancelled, yet the request is
    // still recorded in fileChoices.
    TestSupport::CScriptedQuestion question;
    CDlgReplace dialog(frame, fm.fm.get(), question, samples, FM::Feature::ReplaceSubstitute, "Strings Lush",
                       wxString());
    const Kolm::Product::SPartition& p = Descriptor(samples);
    EXPECT_EQ(dialog.GetTitle(), "Substitute");
    EXPECT_EQ(dialog.GetOK()->GetLabel(), "Substitute");
    EXPECT_EQ(dialog.GetName(), "dialog");
    EXPECT_STREQ(dialog.GetClassInfo()->GetClassName(), L"CDlgReplace");
    wxString header = dialog.GetHeader()->GetLabel();
    // The label carries line breaks from wrapping; turning them into spaces keeps the comparison
    // independent of where the lines break.
    header.Replace("\n", " ");
    EXPECT_EQ(header,
              wxString::Format("This will delete \"Strings Lush\", download a replacement %s and relink the "
                               "affected %s to use the replacement instead.",
                               p.GetNoun(), p.GetUserNounPlural()));
    ASSERT_NE(dialog.GetStatus(), nullptr);
    EXPECT_EQ(dialog.GetStatus()->GetLabel(), "No file selected.");
    // Substituting takes a file from the computer, so the dialog has a browse button and a status
    // line, while the list and its caption are absent and their getters return null.
    EXPECT_NE(dialog.GetBrowse(), nullptr);
    EXPECT_EQ(dialog.GetList(), nullptr);
    EXPECT_EQ(dialog.GetChooseNew(), nullptr);
    EXPECT_FALSE(dialog.GetOK()->IsEnabled());

    // A cancelled file choice changes nothing.
    wxCommandEvent browse(wxEVT_BUTTON, CDlgReplace::IdBrowse);
    browse.SetEventObject(dialog.GetBrowse());
    dialog.GetBrowse()->GetEventHandler()->ProcessEvent(browse);
    EXPECT_EQ(question.fileChoices.size(), 1u);
    EXPECT_EQ(dialog.GetStatus()->GetLabel(), "No file selected.");
    EXPECT_FALSE(dialog.GetOK()->IsEnabled());
    EXPECT_FALSE(dialog.GetChoice().existing);
    // The choice carries the target partition even before a file has been picked.
    EXPECT_EQ(dialog.GetChoice().file.partition, samples);

    // A chosen sample file of the partition's own format is taken as it is.
    UtilTest::CTempDir dir;
    const wxString path = dir.File("Fresh Strings.vsmp3");
    ASSERT_TRUE(UtilTest::WriteContainer(path, "vsmp", -1, -1, UtilTest::SoundFile(0, 0), 1, -1, 350));
    // Scripts the answer for the next browse; the same event object can then be sent a second
    // time.
    question.files.push_back({path});
    dialog.GetBrowse()->GetEventHandler()->ProcessEvent(browse);
    // The status shows the file's name without its folder and extension.
    EXPECT_EQ(dialog.GetStatus()->GetLabel(), "Substitute with \"Fresh Strings\".");
    EXPECT_TRUE(dialog.GetOK()->IsEnabled());
    EXPECT_EQ(dialog.GetChoice().localFile->GetFullPath(), path);
    EXPECT_FALSE(dialog.GetChoice().existing);

    // Gone from the disk: OK is not offered again.
    ASSERT_TRUE(wxRemoveFile(path));
    // Nothing tells the dialog that the file was removed, so the state is recomputed by hand; the
    // remembered path is then found to be missing.
    dialog.UpdateState();
    EXPECT_EQ(dialog.GetStatus()->GetLabel(), "No file selected.");
    EXPECT_FALSE(dialog.GetOK()->IsEnabled());
}

TEST_F(ReplaceDialogs, RelinkDialogsOfferThePartitionsFiles)
{
    TestSupport::CScriptedQuestion question;
    const Kolm::Product::SPartition& p = Descriptor(samples);
    struct SCase
    {
        int type;
        wxString header;
    };
    // The two types differ in whom they affect: one header speaks of the partition's users in the
    // plural, the other of the selected program.
    const SCase cases[] = {
        {FM::Feature::ReplaceRelinkUsers,
         wxString::Format("This will relink all %s using \"Strings Lush\" to use the new %s.", p.GetUserNounPlural(),
                          p.GetNoun())},
        {FM::Feature::ReplaceRelinkProgram,
         wxString::Format("This will relink the selected program to use the new %s instead of the current %s "
                          "\"Strings Lush\".",
                          p.GetNoun(), p.GetNoun())},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.type);
        CDlgReplace dialog(frame, fm.fm.get(), question, samples, c.type, "Strings Lush",
                           Descriptor(programs).GetNoun());
        EXPECT_EQ(dialog.GetTitle(), "Relink");
        EXPECT_EQ(dialog.GetOK()->GetLabel(), "Relink");
        wxString header = dialog.GetHeader()->GetLabel();
        header.Replace("\n", " ");
        EXPECT_EQ(header, c.header);
        ASSERT_NE(dialog.GetChooseNew(), nullptr);
        EXPECT_EQ(dialog.GetChooseNew()->GetLabel(), "Choose new " + p.GetNoun() + ":");
        // The reverse of the substitute dialog: a list and its caption exist, while the browse
        // button and status line are null.
        EXPECT_EQ(dialog.GetBrowse(), nullptr);
        EXPECT_EQ(dialog.GetStatus(), nullptr);
        CFileListSimple& list = *dialog.GetList();
        EXPECT_EQ(size_t(list.GetItemCount()), fm.fm->GetPartition(samples)->GetFileCount());
        EXPECT_FALSE(dialog.GetOK()->IsEnabled());

        // Row 3 needs at least four files in the seeded sample partition.
        Select(list, 3, true);
        EXPECT_TRUE(dialog.GetOK()->IsEnabled());
        SFileId row;
        // The expected id comes from the list itself, so the check holds whatever order the rows
        // are sorted in.
        ASSERT_TRUE(list.GetRowFileId(3, &row));
        EXPECT_TRUE(dialog.GetChoice().existing);
        EXPECT_EQ(dialog.GetChoice().file, row);
        Select(list, 3, false);
        EXPECT_FALSE(dialog.GetOK()->IsEnabled());
    }
}

TEST_F(ReplaceDialogs, PartitionChoiceSwitchesTheList)
{
    TestSupport::CScriptedQuestion question;
    CDlgReplace dialog(frame, fm.fm.get(), question, samples, FM::Feature::ReplaceRelinkProgram, "Strings Lush",
                       Descriptor(programs).GetNoun());
    EXPECT_FALSE(dialog.GetPartitionBox()->IsShown());
    dialog.SetPartitionChoices({pianos, samples});
    wxComboBox& box = *dialog.GetPartitionBox();
    EXPECT_TRUE(box.IsShown());
    ASSERT_EQ(box.GetCount(), 2u);
    EXPECT_EQ(box.GetString(0), "Piano");
    // The dialog was opened on the samples, which stand second in the choices, so entry 1 is
    // preselected.
    EXPECT_EQ(box.GetSelection(), 1);

    // Setting the selection from code sends no event, so the combo box event that a user's choice
    // would cause is sent by hand, with the entry's index as its integer.
    box.SetSelection(0);
    wxCommandEvent choose(wxEVT_COMBOBOX, CDlgReplace::IdPartition);
    choose.SetEventObject(&box);
    choose.SetInt(0);
    box.GetEventHandler()->ProcessEvent(choose);
    EXPECT_EQ(dialog.GetCurrentPartition(), pianos);
    EXPECT_EQ(size_t(dialog.GetList()->GetItemCount()), fm.fm->GetPartition(pianos)->GetFileCount());
    EXPECT_EQ(dialog.GetChooseNew()->GetLabel(), "Choose new " + Descriptor(pianos).GetNoun() + ":");
    // Row 0 now belongs to the refilled list, so the choice must name the piano partition and not
    // the one the dialog was opened with.
    Select(*dialog.GetList(), 0, true);
    EXPECT_EQ(dialog.GetChoice().file.partition, pianos);
}

TEST_F(ReplaceDialogs, ShownThroughTheApplicationsDialogs)
{
    FM::Feature::CFeatureDialogs dialogs(frame);
    TestSupport::CScriptedQuestion question;

    // A double click on a row accepts it.
    SFileId expected;
    {
        CModalAnswer answer([&](wxDialog* shown) {
            auto* dialog = dynamic_cast<CDlgReplace*>(shown);
            ASSERT_NE(dialog, nullptr);
            // The id is read before the row is activated, because activating it ends the dialog.
            ASSERT_TRUE(dialog->GetList()->GetRowFileId(2, &expected));
            Select(*dialog->GetList(), 2, true);
            Activate(*dialog->GetList(), 2);
        });
        SReplaceRequest request;
        request.command = fm.fm.get();
        request.question = &question;
        request.partition = samples;
        request.type = FM::Feature::ReplaceRelinkUsers;
        request.oldName = "Strings Lush";
        // The call blocks until the dialog ends, so the answer has to be set up beforehand; its
        // callback runs while the window is open.
        EXPECT_TRUE(dialogs.ShowReplace(request));
        EXPECT_EQ(answer.GetCount(), 1);
        EXPECT_TRUE(request.choice.existing);
        EXPECT_EQ(request.choice.file, expected);
        EXPECT_FALSE(request.cancel) << "the window is gone";
    }

    // The feature ends an open window as cancelled.
    {
        // Declared before the answer, whose callback captures it by reference. The cancel function
        // is filled in by ShowReplace and can be called while the window is open.
        SReplaceRequest request;
        CModalAnswer answer([&](wxDialog*) {
            ASSERT_TRUE(request.cancel);
            request.cancel();
        });
        request.command = fm.fm.get();
        request.partition = samples;
        request.type = FM::Feature::ReplaceRelinkUsers;
        EXPECT_FALSE(dialogs.ShowReplace(request));
        EXPECT_EQ(answer.GetCount(), 1);
    }

    // The chooser: OK with the second row names that row's entry.
    {
        FM::Feature::SDependencyChoiceRequest request;
        request.command = fm.fm.get();
        request.program = Program("Soft Ballad");
        CModalAnswer answer([&](wxDialog* shown) {
            auto* dialog = dynamic_cast<CDlgDepSelect*>(shown);
            ASSERT_NE(dialog, nullptr);
            // No blank entry comes first here, so the second row is entry 1; with the blank entry
            // of the first chooser test it would have been 2.
            Select(*dialog->GetList(), 1, true);
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            ok.SetEventObject(dialog->GetOK());
            dialog->GetOK()->GetEventHandler()->ProcessEvent(ok);
        });
        EXPECT_TRUE(dialogs.ChooseDependency(request));
        EXPECT_EQ(request.dependency, 1);
    }
}

// What the user reads when the feature opens the window for a slot of two
// selected programs.
TEST_F(ReplaceDialogs, SlotRelinkHeaderAsTheFeatureShowsIt)
{
    FM::Feature::CFeatureDialogs dialogs(frame);
    TestSupport::CScriptedQuestion question;
    FeatureTest::CRecordingOwner owner;
    FM::Feature::CReplace feature(fm.fm.get(), &owner, &question, &dialogs);
    // The expected header below spells these nouns out, so a change in the product's wording shows
    // up here first.
    ASSERT_EQ(Descriptor(programs).GetNoun(), "program");
    ASSERT_EQ(Descriptor(samples).GetNoun(), "sample");
    wxString header;
    CModalAnswer answer([&](wxDialog* shown) {
        auto* dialog = dynamic_cast<CDlgReplace*>(shown);
        ASSERT_NE(dialog, nullptr);
        header = dialog->GetHeader()->GetLabel();
        // The text is copied before the dialog is cancelled; cancelling keeps the relink from
        // starting, which the empty list of owner calls confirms.
        dialog->EndModal(wxID_CANCEL);
    });
    // Slot 1 of "Soft Ballad" holds "Strings Lush", the name the header must quote. Two programs
    // are passed, but the header still speaks of one selected program.
    feature.RelinkDependency({Program("Soft Ballad"), SFileId(programs, 0, 2)}, 1);
    EXPECT_EQ(answer.GetCount(), 1);
    header.Replace("\n", " ");
    EXPECT_EQ(header,
              "This will relink the selected program to use the new sample instead of the current sample "
              "\"Strings Lush\".");
    EXPECT_TRUE(owner.calls.empty());
}

} // namespace
