/*
 * Drives the librarian panel's file commands (delete, duplicate, rename, download, upload,
 * dependencies and focus) and checks what the user is told and what is sent on. A test feeds a
 * partition layout through the fixture, selects files, and sets up the answer to a dialog or
 * command before it calls the panel. The results are then read from two recorders: command holds
 * the requests with their targets, and progress holds the status texts and message boxes. The
 * panel, viewInfo, info and files are shared through the fixture, so a change to viewInfo has to
 * be passed to the panel again, and a change to info or files has to be reported again before the
 * panel is used. Rename dialogs are answered by CRenames or by a script written in the test.
 */
#include <algorithm>

#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "framework/filemodel/partition.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/widget/dlgmsg.h"
#include "framework/filemanager/view/dlgrename.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/filelistevents.h"
#include "guienv.h"
#include "support/scriptedquestion.h"
#include "librarianharness.h"
#include "support/product.h"

namespace LibrarianTest {
namespace {

using Kolm::FileManager::View::CDlgRename;
using Kolm::Protocol::FileTransfer::FileMapFind;
using Kolm::Protocol::FileTransfer::SDepSpec;

using OrvanneTest::CQuestions;

// A program in partition 2 that uses the given file by location.
void AddUser(CRecordingCommand& command, const SFileId& used, int location)
{
    // Partition 2 is given its info on the first call; later calls find the index already set and
    // just add another program to it.
    auto& programs = command.Records()[2];
    if (programs.GetIndex() != 2) {
        SPartInfo programInfo = MakeInfo(2, "Program", {64});
        programInfo.dependencyFlag = true;
        programs.SetInfo(programInfo);
    }
    std::unique_ptr<CFile> program(MakeFile({2, 0, location}, wxString::Format("Program %d", location)));
    SDepSpec dep(used);
    dep.status = 0;
    dep.partition = used.partition;
    // The lookup result is dereferenced at once, so the used file must already be in the command's
    // records. That is why Feed has to come before AddUser.
    dep.SetName(FileMapFind(command.Records()[used.partition].GetFileMap(), used)->GetName().utf8_str());
    program->SetDependencies({dep});
    program->SetDependencyState(0);
    programs.AddFile(*program);
}

TEST_F(Librarian, DeleteAsksWithNoAsDefaultAndNoSendsNothing)
{
    viewInfo.noun = "piano";
    viewInfo.hasUsers = true;
    panel->SetPartitionViewInfo(viewInfo);
    Feed({8}, {{kPartition, 0, 0}}, {"Grand"});
    Select({{kPartition, 0, 0}});
    // Stands in for the user: it answers No and keeps the question it was asked, with its text,
    // caption and style.
    CQuestions questions(wxID_NO);
    panel->Delete();
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0].message, "Are you sure you want to delete the piano \"Grand\"?");
    EXPECT_EQ(questions.asked[0].caption, "Delete");
    EXPECT_TRUE(questions.asked[0].ownBox);
    const long style = questions.asked[0].style;
    EXPECT_TRUE(style & wxNO_DEFAULT);
    EXPECT_TRUE(style & wxICON_QUESTION);
    // The partition can have users, but no program refers to this piano, so the plain question
    // icon is expected and not the warning one.
    EXPECT_FALSE(style & wxICON_EXCLAMATION);
    EXPECT_EQ(progress.LastStatus(), "Delete cancelled.");
    EXPECT_TRUE(command.calls.empty());
}

TEST_F(Librarian, DeleteOfAUsedFileWarnsAndPointsToSubstitute)
{
    viewInfo.noun = "piano";
    viewInfo.hasUsers = true;
    panel->SetPartitionViewInfo(viewInfo);
    Feed({8}, {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 2}}, {"Grand", "Upright", "Honky"});
    // Two programs at different locations use the same piano, which gives the "2 programs" in the
    // warning below.
    AddUser(command, {kPartition, 0, 0}, 0);
    AddUser(command, {kPartition, 0, 0}, 1);

    Select({{kPartition, 0, 0}});
    CQuestions yes(wxID_YES);
    panel->Delete();
    ASSERT_EQ(yes.asked.size(), 1u);
    EXPECT_EQ(yes.asked[0].message,
              "Are you sure you want to delete the piano \"Grand\"?\n\n"
              "This piano is in use. If you proceed, the 2 programs using this piano will be incomplete.\n\n"
              "Tip: If you want to replace a piano with another, and relink the programs using the old piano to use "
              "the new piano, please use the \"Substitute\" command from the toolbar.");
    EXPECT_TRUE(yes.asked[0].style & wxICON_EXCLAMATION);
    // A Yes lets the request through, and it names the selected file alone, not the programs that
    // use it.
    ASSERT_EQ(Calls(), std::vector<std::string>{"delete"});
    EXPECT_EQ(command.calls[0].first, (FileIdList{{kPartition, 0, 0}}));

    // Three pianos, of which two are used by three programs in all.
    AddUser(command, {kPartition, 0, 1}, 2);
    // Piano 0:0 is used by programs 0 and 1, 0:1 by program 2, and 0:2 by none: 2 used pianos and
    // 3 programs. The first piano can be selected again because the recorded delete has not taken
    // it out of the list.
    Select({{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 2}});
    panel->Delete();
    ASSERT_EQ(yes.asked.size(), 2u);
    // Only the start is compared, so the text after the counts is left open here. The space before
    // "2 of these" is part of the expected message.
    EXPECT_TRUE(yes.asked[1].message.StartsWith("Are you sure you want to delete these 3 pianos?\n\n"
                                                " 2 of these pianos are in use. If you proceed, the 3 programs using "
                                                "these pianos will be incomplete."))
        << yes.asked[1].message;
}

TEST_F(Librarian, DeleteFromTheQueueListSaysSoOnlyWhenEveryFileIsQueued)
{
    viewInfo.noun = "piano";
    panel->SetPartitionViewInfo(viewInfo);
    panel->SetQueueList(true);
    info = MakeInfo(kPartition, "Piano", {8});
    for (int location = 0; location < 3; ++location) {
        CFile* file = MakeFile({kPartition, 0, location}, "Q");
        // State 1 is the one this test treats as queued; all three files start with it, so the
        // first question names the download queue.
        file->SetTransferState(1);
        Kolm::Protocol::FileTransfer::FileMapInsert(files, file);
    }
    Report();
    const std::vector<SFileId> all = {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 2}};
    panel->SelectFiles(all);
    // Makes sure that the selection took hold, since the wording depends on the state of all three
    // selected files.
    ASSERT_EQ(panel->GetSelectedFileIds().size(), 3u);
    CQuestions no(wxID_NO);
    panel->Delete();

    // One file out of three leaves the queued state. The change is made in the fixture's map, so
    // it needs a new Report to reach the panel, and the files are then selected again.
    FileMapFind(files, {kPartition, 0, 1})->SetTransferState(2);
    Report();
    panel->SelectFiles(all);
    panel->Delete();
    // Both answers were No, so the same three files could be asked about twice; the two messages
    // are compared together.
    ASSERT_EQ(no.asked.size(), 2u);
    EXPECT_EQ(no.asked[0].message, "Are you sure you want to delete these 3 pianos from download queue?");
    EXPECT_EQ(no.asked[1].message, "Are you sure you want to delete these 3 pianos?");
}

TEST_F(Librarian, RefusedDeleteReportsInTheStatusBarAndABox)
{
    Feed({8}, {{kPartition, 0, 0}});
    Select({{kPartition, 0, 0}});
    // The refusal comes from the command after the user has said Yes, so this is a different path
    // from a cancelled delete.
    command.answer = Kolm::FileManager::ICommand::NotConnected;
    command.lastError = "The instrument went away.";
    CQuestions yes(wxID_YES);
    panel->Delete();
    // The two places show different texts: the status bar gets the text for the error code, while
    // the box gets the command's own lastError.
    EXPECT_EQ(progress.LastStatus(),
              "Delete failed: " +
                  Kolm::FileManager::ErrorText(Kolm::FileManager::ICommand::NotConnected).ToStdString());
    ASSERT_EQ(progress.messages.size(), 1u);
    EXPECT_EQ(progress.messages[0],
              std::make_pair(std::string("The instrument went away."), std::string("Delete Failed")));
}

TEST_F(Librarian, DuplicateTakesTheFirstFreeLocationsAfterTheLastSelectedFile)
{
    // Taken are 0:0, 0:1, 0:3 and 1:1. Scanning on from the last selected file, 0:1, the first
    // free locations are 0:2 and, past the taken 0:3, 1:0.
    Feed({4, 4}, {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 3}, {kPartition, 1, 1}});
    // Starts with bank 0 alone in view, so that the copy landing in bank 1 has a visible effect on
    // the bank choice.
    panel->SelectBank(0);
    Select({{kPartition, 0, 0}, {kPartition, 0, 1}});
    panel->Duplicate();
    ASSERT_EQ(Calls(), std::vector<std::string>{"copy"});
    EXPECT_EQ(command.calls[0].first, (FileIdList{{kPartition, 0, 0}, {kPartition, 0, 1}}));
    EXPECT_EQ(command.calls[0].second, (FileIdList{{kPartition, 0, 2}, {kPartition, 1, 0}}));
    EXPECT_TRUE(panel->IsAllBanks()) << "a copy landed in another bank";
    // With two banks, the entry for all banks sits at index 2.
    EXPECT_EQ(panel->GetBankChoice()->GetSelection(), 2);
}

TEST_F(Librarian, DuplicateWrapsAndSkipsEmptyBanks)
{
    // The last location of the last bank: the scan goes on from bank 0 and
    // passes the bank without locations.
    Feed({2, 0, 2}, {{kPartition, 0, 0}, {kPartition, 2, 1}});
    // 2:0 is free as well, but it lies before the selected 2:1, so the scan reaches bank 0 first.
    // There 0:0 is taken and 0:1 is the answer.
    Select({{kPartition, 2, 1}});
    panel->Duplicate();
    ASSERT_EQ(Calls(), std::vector<std::string>{"copy"});
    EXPECT_EQ(command.calls[0].second, (FileIdList{{kPartition, 0, 1}}));
}

TEST_F(Librarian, DuplicateWithoutRoomSendsNothing)
{
    // In the first case one location, 0:2, is free for two copies, and nothing is sent rather than
    // one copy out of two. In the second, bank 0 is full and bank 1 has no locations at all.
    struct
    {
        std::vector<int> banks;
        std::vector<SFileId> files;
        std::vector<SFileId> selected;
    } cases[] = {
        {{3}, {{kPartition, 0, 0}, {kPartition, 0, 1}}, {{kPartition, 0, 0}, {kPartition, 0, 1}}},
        {{2, 0}, {{kPartition, 0, 0}, {kPartition, 0, 1}}, {{kPartition, 0, 1}}},
    };
    for (const auto& c : cases) {
        // The recorders keep their entries between cases, so they are emptied for the counts below
        // to belong to one case.
        command.calls.clear();
        progress.messages.clear();
        Feed(c.banks, c.files);
        Select(c.selected);
        panel->Duplicate(); // must end, also with a bank of no locations
        EXPECT_TRUE(command.calls.empty());
        EXPECT_EQ(progress.LastStatus(), "Duplicate failed: Piano partition does not contain enough empty locations");
        ASSERT_EQ(progress.messages.size(), 1u);
        EXPECT_EQ(progress.messages[0].first,
                  "Duplicate failed since Piano partition does not contain enough empty locations.");
        EXPECT_EQ(progress.messages[0].second, "Duplicate Failed");
    }
}

TEST_F(Librarian, DuplicateOfAFourLocationFileNeedsFourFreeLocationsInOneBank)
{
    // Lets files take up more than one location; the setting has to reach the panel before the
    // layout is reported.
    viewInfo.multiLocation = true;
    panel->SetPartitionViewInfo(viewInfo);
    info = MakeInfo(kPartition, "Piano", {8, 8});
    CFile* big = MakeFile({kPartition, 0, 0}, "Big");
    big->SetExtent(4);
    Kolm::Protocol::FileTransfer::FileMapInsert(files, big);
    // With 0:0 to 0:3 covered by the big file and 0:6 by this one, bank 0 has just 0:4, 0:5 and
    // 0:7 left, which is less than four.
    Kolm::Protocol::FileTransfer::FileMapInsert(files, MakeFile({kPartition, 0, 6}, "Small"));
    Kolm::Protocol::FileTransfer::FileMapInsert(files, MakeFile({kPartition, 1, 2}, "Small 2"));
    Report();
    Select({{kPartition, 0, 0}});
    panel->Duplicate();
    // The request gives the first location of the copy: from 1:3 the run 1:3 to 1:6 is free and
    // ends inside the bank of eight.
    ASSERT_EQ(Calls(), std::vector<std::string>{"copy"});
    // 0:1-0:3 belong to the file itself, 0:4-0:7 are cut by 0:6, 1:0-1:3 by 1:2.
    EXPECT_EQ(command.calls[0].second, (FileIdList{{kPartition, 1, 3}}));
}

TEST_F(Librarian, RefusedDuplicateShowsTheError)
{
    Feed({4}, {{kPartition, 0, 0}});
    Select({{kPartition, 0, 0}});
    // There is room for the copy in this layout, so the request is sent and the failure is the
    // command's answer. No lastError is set, and the box repeats the status text.
    command.answer = Kolm::FileManager::ICommand::NotAllowed;
    panel->Duplicate();
    const std::string text =
        "Duplicate failed: " + Kolm::FileManager::ErrorText(Kolm::FileManager::ICommand::NotAllowed).ToStdString();
    EXPECT_EQ(progress.LastStatus(), text);
    ASSERT_EQ(progress.messages.size(), 1u);
    EXPECT_EQ(progress.messages[0], std::make_pair(text, std::string("Duplicate Failed")));
}

// Answers each rename dialog with the next name; an empty name cancels.
class CRenames : public CDialogScript
{
public:
    // The base class is constructed before the members below, so the script must not run until the
    // constructor is done. It also holds this, so the object has to stay where it was built while
    // dialogs can open.
    explicit CRenames(std::vector<wxString> names)
        : CDialogScript([this](wxDialog* dialog) {
              auto* rename = dynamic_cast<CDlgRename*>(dialog);
              // Another kind of dialog, or one more than there are answers, is cancelled and
              // leaves no entry in the lists.
              if (!rename || next >= answers.size())
                  return int(wxID_CANCEL);
              // Recorded before the answer is looked at, so a dialog cancelled by an empty name
              // still counts in offered but has no entry in okEnabled or warned.
              offered.push_back(rename->GetName());
              const wxString answer = answers[next++];
              if (answer.empty())
                  return int(wxID_CANCEL);
              // SetValue sends a text event as typing does, so the dialog can react to the new
              // name before the OK button and the warning are read.
              rename->GetNameField()->SetValue(answer);
              okEnabled.push_back(rename->FindWindow(wxID_OK)->IsEnabled());
              warned.push_back(rename->IsWarningShown());
              // A disabled OK button cannot be pressed by a user, so a name the dialog rejects
              // ends in a cancel.
              return okEnabled.back() ? int(wxID_OK) : int(wxID_CANCEL);
          }),
          answers(std::move(names))
    {}
    std::vector<wxString> answers;
    size_t next = 0;
    std::vector<wxString> offered;
    std::vector<bool> okEnabled;
    std::vector<bool> warned;
};

TEST_F(Librarian, RenameSendsEveryAnswerInOneRequest)
{
    // The number in brackets is not offered: "Warm Pad (2)" appears in the dialog as "Warm Pad",
    // while "Organ" appears as it is.
    Feed({8}, {{kPartition, 0, 0}, {kPartition, 0, 1}}, {"Warm Pad (2)", "Organ"});
    Select({{kPartition, 0, 0}, {kPartition, 0, 1}});
    CRenames renames({"Soft Pad", "Organ"});
    panel->Rename();
    EXPECT_EQ(renames.offered, (std::vector<wxString>{"Warm Pad", "Organ"}));
    ASSERT_EQ(Calls(), std::vector<std::string>{"props"});
    const auto& call = command.calls[0];
    // Mode 1 goes with a rename where categories cannot be edited; the test with editCategory
    // expects 3.
    EXPECT_EQ(call.mode, 1);
    EXPECT_EQ(call.first, (FileIdList{{kPartition, 0, 0}, {kPartition, 0, 1}}));
    EXPECT_EQ(Texts(call.names), (std::vector<wxString>{"Soft Pad", "Organ"})) << "unchanged names are sent too";
    EXPECT_EQ(call.categories, (std::vector<int>{0, 0}));
}

TEST_F(Librarian, CancellingOneRenameDialogSendsNothing)
{
    Feed({8}, {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 2}}, {"A", "B", "C"});
    Select({{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 2}});
    // The empty second name cancels that dialog, so "Z" is never used and the "X" already given is
    // dropped with the rest.
    CRenames renames({"X", "", "Z"});
    panel->Rename();
    EXPECT_EQ(renames.count, 2) << "no dialog after the cancelled one";
    EXPECT_TRUE(command.calls.empty());
    EXPECT_EQ(progress.LastStatus(), "Rename cancelled.");
}

TEST_F(Librarian, RenameChecksNamesAgainstTheAnswersSoFar)
{
    // Turns the name check on: a name that another file holds now brings up the warning.
    viewInfo.duplicateNames = false;
    panel->SetPartitionViewInfo(viewInfo);
    Feed({8}, {{kPartition, 0, 0}, {kPartition, 0, 1}, {kPartition, 0, 2}}, {"Alpha", "Beta", "Gamma"});
    Select({{kPartition, 0, 0}, {kPartition, 0, 1}});
    // The second file cannot take the first file's new name (in any case),
    // but may take its old one; a third file's name stays taken.
    CRenames taken({"Delta", "delta"});
    panel->Rename();
    // "delta" differs from the first answer in case alone and is still refused. CRenames then
    // cancels, so the accepted "Delta" is not sent either.
    EXPECT_EQ(taken.warned, (std::vector<bool>{false, true}));
    EXPECT_TRUE(command.calls.empty());

    // The earlier script is still in scope; the newest one is expected to receive the dialogs.
    // "Alpha" is free here because the first file gave it up in the same round.
    CRenames freed({"Delta", "Alpha"});
    panel->Rename();
    EXPECT_EQ(freed.warned, (std::vector<bool>{false, false}));
    ASSERT_EQ(Calls(), std::vector<std::string>{"props"});
    EXPECT_EQ(Texts(command.calls[0].names), (std::vector<wxString>{"Delta", "Alpha"}));

    command.calls.clear();
    // Gamma is not selected, yet its name stays taken, again without regard to case.
    CRenames third({"GAMMA"});
    Select({{kPartition, 0, 0}});
    panel->Rename();
    EXPECT_EQ(third.warned, std::vector<bool>{true});
    // A request with "Delta" for this file went out above, but the name in the command's records
    // has not changed.
    EXPECT_EQ(command.Records()[kPartition].GetFileMap().begin()->second->GetName(), "Alpha")
        << "the dialogs rename only a private copy";
}

TEST_F(Librarian, RenameWithoutTheNameCheckTakesAnyName)
{
    // The check is left off here, so "Beta" may be used twice and the request goes out without a
    // warning.
    Feed({8}, {{kPartition, 0, 0}, {kPartition, 0, 1}}, {"Alpha", "Beta"});
    Select({{kPartition, 0, 0}});
    CRenames renames({"Beta"});
    panel->Rename();
    EXPECT_EQ(renames.warned, std::vector<bool>{false});
    EXPECT_EQ(Calls(), std::vector<std::string>{"props"});
}

TEST_F(Librarian, RenameWithCategoriesOffersEveryFilesCategory)
{
    viewInfo.editCategory = true;
    panel->SetPartitionViewInfo(viewInfo);
    info = MakeInfo(kPartition, "Piano", {8});
    // The files are made by hand to give them the categories 7 and 3, which the calls to Feed do
    // not set.
    Kolm::Protocol::FileTransfer::FileMapInsert(files, MakeFile({kPartition, 0, 0}, "A", 7));
    Kolm::Protocol::FileTransfer::FileMapInsert(files, MakeFile({kPartition, 0, 1}, "B", 3));
    Report();
    Select({{kPartition, 0, 0}});
    std::vector<wxString> choices;
    CDialogScript script([&](wxDialog* dialog) {
        auto* rename = dynamic_cast<CDlgRename*>(dialog);
        for (const auto& s : rename->GetCategoryChoice()->GetStrings())
            choices.push_back(s);
        // Entry 1 is category 3, so the entries follow the files and not the numbers: 7 from file
        // A, then 3 from file B. Both are offered although only A is selected.
        rename->GetCategoryChoice()->SetSelection(1);
        return int(wxID_OK);
    });
    panel->Rename();
    ASSERT_EQ(choices.size(), 2u);
    ASSERT_EQ(Calls(), std::vector<std::string>{"props"});
    // With categories editable the mode is 3, and the chosen category goes along with the name in
    // a single request.
    EXPECT_EQ(command.calls[0].mode, 3);
    EXPECT_EQ(command.calls[0].categories, std::vector<int>{3});

    // The selection and the script are still in place, so the second Rename goes the same way up
    // to the refusal. The status then speaks of SetCategory and not of a rename.
    command.answer = Kolm::FileManager::ICommand::NotConnected;
    panel->Rename();
    EXPECT_EQ(progress.LastStatus(),
              "SetCategory failed: " +
                  Kolm::FileManager::ErrorText(Kolm::FileManager::ICommand::NotConnected).ToStdString());
}

TEST_F(Librarian, RenameCategoriesComeFromTheProductThenFromTheFiles)
{
    ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(40, 122, 1)), 0);
    // Other tests start without a product, whatever happens here.
    struct SReset
    {
        // The destructor also runs when an ASSERT below returns early from the test.
        ~SReset() { OrvanneTest::DropProduct(); }
    } reset;
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    // The instrument lists its programs third.
    const int p = 2;
    // The records must be filled before OrderPartitions, which takes the instrument's order from
    // the command; index 2 then leads to the program partition.
    command.Records()[0].SetInfo(MakeInfo(0, "Piano", {8}));
    command.Records()[1].SetInfo(MakeInfo(1, "Samp Lib", {8}));
    command.Records()[2].SetInfo(MakeInfo(2, "Program", {8}));
    product->OrderPartitions(command);
    const auto& table = product->GetPartitionByIndex(unsigned(p))->GetCategories();
    // Entry 1 of the table is used below, both as a category id and as an expected selection.
    ASSERT_GE(table.size(), 2u);

    viewInfo.editCategory = true;
    panel->SetPartitionViewInfo(viewInfo);
    // The other tests stay on kPartition; here the panel has to follow the partition that has a
    // category table.
    panel->SetPartitionIndex(p);
    info = MakeInfo(p, "Program", {8});
    // The test relies on 999 not being in the table, so that file A needs an entry of its own,
    // while file B has a category that the table knows.
    Kolm::Protocol::FileTransfer::FileMapInsert(files, MakeFile({p, 0, 0}, "A", 999));
    Kolm::Protocol::FileTransfer::FileMapInsert(files, MakeFile({p, 0, 1}, "B", table[1].id));
    // The command's records and the panel are given the same info and files, since the panel works
    // with both.
    command.Records()[size_t(p)].SetInfo(info);
    command.Records()[size_t(p)].ReplaceFiles(files);
    panel->OnPartitionUpdated(p, 0, info, files, wxString(), false);
    panel->SelectFiles({{p, 0, 1}, {p, 0, 0}});
    ASSERT_EQ(panel->GetSelectedFileIds().size(), 2u);

    std::vector<std::vector<wxString>> choices;
    std::vector<int> selected;
    CDialogScript script([&](wxDialog* dialog) {
        auto* choice = dynamic_cast<CDlgRename*>(dialog)->GetCategoryChoice();
        const wxArrayString strings = choice->GetStrings();
        choices.emplace_back(strings.begin(), strings.end());
        // The dialog is confirmed without a change, so this is the entry that the file's own
        // category led to.
        selected.push_back(choice->GetSelection());
        return int(wxID_OK);
    });
    panel->Rename();

    std::vector<wxString> expected;
    for (const auto& entry : table)
        expected.push_back(entry.name);
    expected.push_back("Undefined"); // the category no table knows comes last
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0], expected);
    // Selection order is the list's display order.
    std::vector<int> sortedSelected = selected;
    std::sort(sortedSelected.begin(), sortedSelected.end());
    // File B stands at entry 1 of the table. File A's extra entry comes after all table entries,
    // so its index equals the table's size.
    EXPECT_EQ(sortedSelected, (std::vector<int>{1, int(table.size())}));
    ASSERT_EQ(Calls(), std::vector<std::string>{"props"});
    std::vector<int> categories = command.calls[0].categories;
    // Sorted as well, because the order of the files is not what is tested; min and max put the
    // expected ids in the same order.
    std::sort(categories.begin(), categories.end());
    EXPECT_EQ(categories, (std::vector<int>{std::min(999, table[1].id), std::max(999, table[1].id)}))
        << "each file keeps the category it was shown with";
}

TEST_F(Librarian, DownloadResultTexts)
{
    Feed({4, 4}, {});
    struct
    {
        // What the command answers; Download is expected to hand it back unchanged, while the
        // status text and the box depend on it.
        int result;
        std::string status;
        bool box;
    } cases[] = {
        {0, "<none>", false},
        {2, "All files already downloaded.", false},
        {3, "Download cancelled.", false},
        {Kolm::FileManager::ICommand::FileSystemFull,
         "Download failed: " + Kolm::FileManager::ErrorText(Kolm::FileManager::ICommand::FileSystemFull).ToStdString(),
         true},
    };
    // Set for all the cases, so that the missing box for 0, 2 and 3 is due to the result and not
    // to an empty error text.
    command.lastError = "No room.";
    for (const auto& c : cases) {
        progress.statusTexts.clear();
        progress.messages.clear();
        command.answer = c.result;
        Kolm::FileManager::CLocalFileCollection collection;
        EXPECT_EQ(panel->Download({kPartition, 0, -1}, collection, 3), c.result);
        EXPECT_EQ(progress.LastStatus(), c.status);
        EXPECT_EQ(progress.messages.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(progress.messages[0], std::make_pair(std::string("No room."), std::string("Download Failed")));
        }
    }

    // With this flag off the download is turned down by the panel itself: it returns its own code,
    // and the command receives no call.
    info.flags[1] = false;
    Report();
    command.calls.clear();
    Kolm::FileManager::CLocalFileCollection collection;
    EXPECT_EQ(panel->Download({kPartition, 0, -1}, collection, 3),
              Kolm::FileManager::View::CLibrarianCtrl::kDownloadNotSupported);
    EXPECT_EQ(progress.LastStatus(), "Download is not supported by this file system.");
    EXPECT_TRUE(command.calls.empty());
}

TEST_F(Librarian, BrowseAndDownloadTargets)
{
    Feed({4, 4}, {{kPartition, 0, 0}});
    // Runs one download and returns the target it was sent with. The calls are cleared first, so
    // entry 0 belongs to this run.
    const auto target = [&] {
        command.calls.clear();
        panel->BrowseAndDownload();
        EXPECT_EQ(Calls(), std::vector<std::string>{"download"});
        EXPECT_EQ(command.calls.at(0).mode, 3);
        EXPECT_EQ(command.calls.at(0).fileCount, 1u);
        const SLocation& t = command.calls.at(0).target;
        return std::vector<int>{t.partition, t.bank, t.location, t.allowOtherBank};
    };
    // A bank of -2 goes with the view of all banks, and a location of -1 with no location chosen.
    EXPECT_EQ(target(), (std::vector<int>{kPartition, -2, -1, 0})) << "all banks shown";
    panel->SelectBank(1);
    EXPECT_EQ(target(), (std::vector<int>{kPartition, 1, -1, 0}));

    // In organize mode a free location can be selected too, and it becomes the target: 0:2 holds
    // no file in this layout.
    panel->SetOrganizeMode(true);
    panel->SelectBank(0);
    panel->GetList()->SelectFileIds({{kPartition, 0, 2}});
    ASSERT_EQ(panel->GetList()->GetSelectedLocations().size(), 1u);
    EXPECT_EQ(target(), (std::vector<int>{kPartition, 0, 2, 0})) << "the chosen free location";

    // The new layout has one bank, and the target's bank becomes -1, neither 0 nor the -2 of the
    // view of all banks. The location chosen before no longer counts.
    Feed({8}, {});
    EXPECT_EQ(target(), (std::vector<int>{kPartition, -1, -1, 0})) << "a single bank";

    panel->chooserAnswer = wxID_CANCEL;
    command.calls.clear();
    panel->BrowseAndDownload();
    EXPECT_TRUE(command.calls.empty());
}

TEST_F(Librarian, DownloadChoosesFilesThroughTheQuestionInterface)
{
    Feed({4, 4}, {});
    panel->SelectBank(1);
    // Switches off the harness's own file chooser, so the panel has to ask through the question
    // interface.
    panel->scriptedChooser = false;
    panel->BrowseAndDownload();
    EXPECT_TRUE(command.calls.empty()) << "no question interface: nothing to ask with";

    TestSupport::CScriptedQuestion question(std::vector<int>{});
    // The answers are used up in order: the first download gets two files, the second an empty
    // list.
    question.files.push_back({"/tmp/one.sound", "/tmp/two.sound"});
    question.files.push_back({}); // cancelled
    panel->SetQuestion(&question);
    EXPECT_NE(panel->GetTranscoder(), nullptr);
    // The file choice is expected to open in the command's local folder.
    command.SetLocalFolder("/tmp/sounds");
    panel->BrowseAndDownload();
    ASSERT_EQ(question.fileChoices.size(), 1u);
    EXPECT_EQ(question.fileChoices[0].message, "Sound Download");
    EXPECT_TRUE(question.fileChoices[0].multiple);
    EXPECT_EQ(question.fileChoices[0].folder, "/tmp/sounds");
    ASSERT_EQ(Calls(), std::vector<std::string>{"download"});
    EXPECT_EQ(command.calls[0].fileCount, 2u);
    EXPECT_EQ(command.calls[0].target.bank, 1);

    panel->BrowseAndDownload();
    EXPECT_EQ(command.calls.size(), 1u) << "a cancelled choice downloads nothing";
    // The question is a local object and the panel outlives it, so the pointer is taken back
    // before the object is destroyed.
    panel->SetQuestion(nullptr);
}

TEST_F(Librarian, UploadDependenciesAndFocusTexts)
{
    using Kolm::FileManager::ICommand;
    Feed({8}, {{kPartition, 0, 0}, {kPartition, 0, 1}});
    Select({{kPartition, 0, 0}});
    const std::string refused = Kolm::FileManager::ErrorText(ICommand::NotConnected).ToStdString();
    // One refusal serves three commands, so the status texts differ only in their opening words.
    command.answer = ICommand::NotConnected;

    panel->Upload();
    EXPECT_EQ(progress.LastStatus(), "Upload failed: " + refused);
    EXPECT_EQ(command.calls.back().mode, 0);
    EXPECT_TRUE(command.calls.back().folder.empty());
    panel->RequestDependencies();
    EXPECT_EQ(progress.LastStatus(), "Unable get dependencies: " + refused);
    panel->SelectInInstrument();
    EXPECT_EQ(progress.LastStatus(), "Focus failed: " + refused);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"upload", "deps", "focus"}));

    // Emptied because the texts of the refusals above would hide whether the cancelled upload adds
    // one.
    progress.statusTexts.clear();
    command.answer = ICommand::Cancelled;
    panel->Upload();
    EXPECT_TRUE(progress.statusTexts.empty()) << "a cancelled folder choice says nothing";

    command.calls.clear();
    Select({{kPartition, 0, 0}, {kPartition, 0, 1}});
    panel->SelectInInstrument();
    EXPECT_TRUE(command.calls.empty()) << "one file only";
}

TEST_F(Librarian, SampleConversionReports)
{
    Feed({8}, {});
    // Puts the panel in the disabled state that it must leave when the conversion reports its end,
    // even if that end is a failure.
    panel->Enable(false);
    panel->OnConversionProgress(40);
    EXPECT_EQ(progress.percents, std::vector<double>{40.0});
    panel->ShowStatus("Conversion failed");
    Kolm::FileManager::CLocalFileCollection none;
    // A result of 4 with no files is reported as a failed conversion, after the text already shown
    // and without replacing it.
    panel->OnConversionDone(4, none);
    EXPECT_TRUE(panel->IsEnabled());
    EXPECT_TRUE(panel->GetList()->IsEnabled());
    EXPECT_EQ(progress.statusTexts,
              (std::vector<std::string>{"Conversion failed", "An error occured: File convert failed!"}));
}

TEST_F(Librarian, ListEventsStartTheCommands)
{
    Feed({8}, {{kPartition, 0, 0}});
    Select({{kPartition, 0, 0}});
    // Needed for the delete event at the end of the list, which asks before it sends anything.
    CQuestions no(wxID_NO);
    for (const auto type :
         {Kolm::FileManager::View::EVT_FILELIST_FOCUS, Kolm::FileManager::View::EVT_FILELIST_UPLOAD,
          Kolm::FileManager::View::EVT_FILELIST_GET_DEPENDENCIES, Kolm::FileManager::View::EVT_FILELIST_DUPLICATE,
          Kolm::FileManager::View::EVT_FILELIST_DELETE}) {
        wxCommandEvent event(type, Kolm::FileManager::View::CFileListCtrl::kListId);
        event.SetEventObject(panel->GetList());
        // The event starts at the list and, being a command event, travels up to its parents.
        // ProcessEvent returns after the handlers have run, so the calls are complete when the
        // loop ends.
        panel->GetList()->GetEventHandler()->ProcessEvent(event);
    }
    // Four calls for five events: the delete was answered No and shows up as the one question
    // instead.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"focus", "upload", "deps", "copy"}));
    EXPECT_EQ(no.asked.size(), 1u);
}

} // namespace
} // namespace LibrarianTest
