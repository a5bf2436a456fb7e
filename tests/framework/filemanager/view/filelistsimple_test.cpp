/*
 * Fills a real list control inside a panel and reads back its cells, icons, colours, ids and
 * sizes. The control is filled in one of three ways: with the dependencies of a file, with its
 * users, or with the files of a partition. Records reach it through the fixture's command object,
 * which can be told to lose a partition's file after a number of hand-outs; that has to be set up
 * before the list is filled. Several tests refill the same control, which also checks that earlier
 * rows are gone.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "framework/filemanager/view/filelistsimple.h"
#include "framework/filemanager/view/filelisttext.h"
#include "linksfixture.h"

namespace {

using namespace LinksTest;
using Kolm::FileManager::View::SListColourScheme;
using Kolm::FileManager::View::SListSimpleStyle;
using C = CFileListSimple;

// Gives each test a panel as the parent of its lists. The default arguments choose the model with
// labelled slots; a derived fixture passes another model and OS.
class FileListSimple : public LinksFixture
{
protected:
    explicit FileListSimple(int model = kSlottedModel, int os = kSlottedOS) : LinksFixture(model, os)
    {
        panel = new wxPanel(frame);
        // A distinctive colour, so the info layout test can tell that rows have taken on the
        // panel's background.
        panel->SetBackgroundColour(wxColour(10, 20, 30));
    }

    // The list becomes a child of the panel, and wxWidgets destroys children with their parent, so
    // tests never delete it. A height of -1 leaves the height to the control.
    C* MakeList(const SListSimpleStyle& style, wxSize size = wxSize(400, -1))
    {
        return new C(panel, wxID_ANY, size, style, panel->GetFont());
    }

    struct SRow
    {
        std::string slot, bank, location, name;
        int dependencyIndex;
        bool highlighted;
    };
    // Copies the visible state of all rows into plain values. A row counts as highlighted when its
    // background equals the scheme's missing-dependency colour.
    std::vector<SRow> Rows(const C& list)
    {
        std::vector<SRow> rows;
        for (long row = 0; row < list.GetItemCount(); ++row)
            rows.push_back({Text(list, row, C::ColSlot), Text(list, row, C::ColBank), Text(list, row, C::ColLocation),
                            Text(list, row, C::ColName), list.GetRowDependencyIndex(row),
                            list.GetItemBackgroundColour(row) == SListColourScheme::Get().missingDependency});
        return rows;
    }

    wxPanel* panel = nullptr;
};

class FileListSimplePlain : public FileListSimple
{
protected:
    FileListSimplePlain() : FileListSimple(kPlainModel, kPlainOS) {}
};

TEST_F(FileListSimple, DependenciesInListOrderWithSlotsMissingAndEmptyEntries)
{
    C* list = MakeList(SListSimpleStyle(2));
    list->ShowFileLinks(Find(kConcert), &command, C::LinkDependencies);

    const auto& piano = Descriptor(Pianos);
    const auto& samples = Descriptor(Samples);
    const std::vector<SRow> rows = Rows(*list);
    ASSERT_EQ(rows.size(), 4u); // the entry of partition -1 has no row
    // dependencyIndex is the position in the file's dependency list, not the row number. The
    // skipped entry keeps its number 3, so the fourth row answers 4. Row 1 shows that a file that
    // was found can be highlighted too, with the reason appended to its name.
    struct
    {
        std::string slot, bank, location, name;
        int dependencyIndex;
        bool highlighted;
    } expected[] = {
        {"A", "Piano bank 1", " " + piano.FormatLocation(0).ToStdString(), "Grand A", 0, false},
        {"A", "Samp Lib bank 1", " " + samples.FormatLocation(3).ToStdString(), "Strings missing piano/sample", 1,
         true},
        {"B", "", "", "(No piano)", 2, false},
        // A missing name is known only through the learned-name table.
        {"", "", "", "Not found: (Unknown)", 4, true},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].slot, expected[i].slot);
        EXPECT_EQ(rows[i].bank, expected[i].bank);
        EXPECT_EQ(rows[i].location, expected[i].location);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].dependencyIndex, expected[i].dependencyIndex);
        EXPECT_EQ(rows[i].highlighted, expected[i].highlighted);
    }
    // The empty entry is shown but not counted.
    EXPECT_EQ(list->GetUserCount(), 3);
    EXPECT_FALSE(list->HasLookupError());
    EXPECT_TRUE(list->IsFilled());

    // Found targets carry their ids; the empty and the missing entry none.
    SFileId id;
    ASSERT_TRUE(list->GetRowFileId(0, &id));
    EXPECT_EQ(id, kGrandA);
    ASSERT_TRUE(list->GetRowFileId(1, &id));
    EXPECT_EQ(id, kStrings);
    EXPECT_FALSE(list->GetRowFileId(2, &id));
    EXPECT_FALSE(list->GetRowFileId(3, &id));

    // Icons of the entries' partitions.
    wxListItem item;
    item.SetId(1);
    // GetItem fills in just the fields named by the mask, so the mask and the row id must be set
    // before the call.
    item.SetMask(wxLIST_MASK_IMAGE);
    ASSERT_TRUE(list->GetItem(item));
    EXPECT_EQ(item.GetImage(), samples.GetIconIndex());
    item.SetId(0);
    ASSERT_TRUE(list->GetItem(item));
    EXPECT_EQ(item.GetImage(), piano.GetIconIndex());

    // The Slot column, under the layout's prefix.
    EXPECT_TRUE(list->IsSlotShown());
    // A hidden column has width 0 and is not removed, so the column numbers stay the same in every
    // layout.
    EXPECT_GT(list->GetColumnWidth(C::ColSlot), 0);
    wxListItem heading;
    heading.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(list->GetColumn(C::ColSlot, heading));
    EXPECT_EQ(heading.GetText(), "Slot");
    // Size, Category and Info stay hidden.
    EXPECT_EQ(list->GetColumnWidth(C::ColSize), 0);
    EXPECT_EQ(list->GetColumnWidth(C::ColCategory), 0);
    EXPECT_EQ(list->GetColumnWidth(C::ColInfo), 0);
}

TEST_F(FileListSimplePlain, UnlabelledLayoutHasNoSlotColumn)
{
    C* list = MakeList(SListSimpleStyle(2));
    list->ShowFileLinks(Find(kConcert), &command, C::LinkDependencies);
    // The same file gives the same number of rows as with the slotted model; the difference is the
    // Slot column, which is both hidden and empty.
    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_FALSE(list->IsSlotShown());
    EXPECT_EQ(list->GetColumnWidth(C::ColSlot), 0);
    for (long row = 0; row < list->GetItemCount(); ++row)
        EXPECT_EQ(Text(*list, row, C::ColSlot), "") << row;
}

TEST_F(FileListSimple, UsersInTheOrderOfTheUsersList)
{
    C* list = MakeList(SListSimpleStyle(2));
    list->ShowFileLinks(Find(kGrandA), &command, C::LinkUsers);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetUserCount(), 3);
    // Users can lie in different partitions: Pad is a sample, the others are programs. The
    // location below is therefore formatted with the descriptor of each user's own partition.
    const SFileId ids[] = {kConcert, kBallad, kPad};
    const char* names[] = {"Concert", "Ballad", "Pad"};
    for (long row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Text(*list, row, C::ColName), names[row]);
        SFileId id;
        ASSERT_TRUE(list->GetRowFileId(row, &id));
        EXPECT_EQ(id, ids[row]);
        // User rows do not stand for a dependency, so they answer -1.
        EXPECT_EQ(list->GetRowDependencyIndex(row), -1);
        EXPECT_EQ(Text(*list, row, C::ColLocation),
                  " " + Descriptor(ids[row].partition).FormatLocation(ids[row].location).ToStdString());
    }
    EXPECT_EQ(Text(*list, 1, C::ColBank), "Program bank 2");
    EXPECT_EQ(list->GetColumnWidth(C::ColSlot), 0);

    // Nobody uses the spinet.
    list->ShowFileLinks(Find(kSpinet), &command, C::LinkUsers);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->GetUserCount(), 0);
    EXPECT_FALSE(list->HasLookupError());

    // Any other link mode: no rows, but filled.
    list->ShowFileLinks(Find(kConcert), &command, 2);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_TRUE(list->IsFilled());
}

TEST_F(FileListSimple, UserMissingFromItsRecordGivesTheErrorRow)
{
    // The walk finds Ballad, then the program record no longer holds it.
    command.flakyPartition = Programs;
    // One hand-out still holds the file, which is enough for the walk; the next lookup, made to
    // fill the row, fails.
    command.handOutsBeforeLoss = 1;
    C* list = MakeList(SListSimpleStyle(2));
    list->ShowFileLinks(Find(kUpright), &command, C::LinkUsers);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(Text(*list, 0, C::ColName), "ERROR: refPart.GetFile failed");
    EXPECT_EQ(Text(*list, 0, C::ColBank), "");
    EXPECT_EQ(Text(*list, 0, C::ColLocation), "");
    wxListItem item;
    item.SetId(0);
    item.SetMask(wxLIST_MASK_IMAGE);
    ASSERT_TRUE(list->GetItem(item));
    EXPECT_EQ(item.GetImage(), 2);
    // The error row has no file id, and the call is made without an output pointer.
    EXPECT_FALSE(list->GetRowFileId(0, nullptr));
    // The failed user still counts, unlike the empty dependency entry, which is shown but left out
    // of the count.
    EXPECT_EQ(list->GetUserCount(), 1);
}

TEST_F(FileListSimple, FailedUsersLookupIsReported)
{
    // The file is not in its own record any more when the walk starts.
    command.flakyPartition = Pianos;
    command.handOutsBeforeLoss = 0;
    CFile* upright = Find(kUpright);
    C* list = MakeList(SListSimpleStyle(1));
    list->ShowFileLinks(upright, &command, C::LinkUsers);
    // The flag is what tells a failed lookup from a file without users, since both leave the list
    // with no rows.
    EXPECT_TRUE(list->HasLookupError());
    EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(FileListSimple, SelectionIsReadByValueAfterTheRecordsAreReplaced)
{
    C* list = MakeList(SListSimpleStyle(2));
    list->ShowFileLinks(Find(kConcert), &command, C::LinkDependencies);
    ASSERT_EQ(list->GetItemCount(), 4);

    SFileId id;
    EXPECT_FALSE(list->HasSelection());
    EXPECT_FALSE(list->GetSelectedItemData(&id));
    EXPECT_EQ(list->GetSelectedDependencyIndex(), -1);

    list->Select(1);
    // A re-read replaces every record the rows were made from.
    for (int p = 0; p < 3; ++p)
        Record(p).ClearFiles();
    Pump(*list);
    ASSERT_TRUE(list->HasSelection());
    ASSERT_TRUE(list->GetSelectedItemData(&id));
    EXPECT_EQ(id, kStrings);
    EXPECT_EQ(list->GetSelectedDependencyIndex(), 1);

    // A row without a file answers its dependency index, not a file.
    list->Select(1, false);
    list->Select(3);
    EXPECT_FALSE(list->GetSelectedItemData(&id));
    EXPECT_EQ(list->GetSelectedDependencyIndex(), 4);
}

TEST_F(FileListSimple, PartitionFilesInIdOrderWithSizeOnInstrumentAndUnusedInfo)
{
    // Size and Info are switched on one by one here, on top of the style made from 0.
    SListSimpleStyle style(0);
    style.showSize = true;
    style.showInfo = true;
    C* list = MakeList(style);
    list->ShowPartitionFiles(&command, Samples);
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(Text(*list, 0, C::ColName), "Strings");
    EXPECT_EQ(Text(*list, 1, C::ColName), "Pad");
    const auto& format = Descriptor(Samples);
    // 2000 bytes + 100 overhead in units of 1024; 1 byte + 100 in one unit.
    EXPECT_EQ(Text(*list, 0, C::ColSize), " " + format.FormatSize(3072).ToStdString());
    EXPECT_EQ(Text(*list, 1, C::ColSize), " " + format.FormatSize(1024).ToStdString());
    // Concert uses Strings; nobody uses Pad.
    EXPECT_EQ(Text(*list, 0, C::ColInfo), "");
    EXPECT_EQ(Text(*list, 1, C::ColInfo), "Not used by any program");
    EXPECT_GT(list->GetColumnWidth(C::ColInfo), 0);
    // The user count belongs to the link modes and stays 0 here, even though two files are listed.
    EXPECT_EQ(list->GetUserCount(), 0);
    SFileId id;
    ASSERT_TRUE(list->GetRowFileId(1, &id));
    EXPECT_EQ(id, kPad);

    // Only the sample library answers who uses its files.
    list->ShowPartitionFiles(&command, Pianos);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(Text(*list, 0, C::ColName), "Grand A");
    EXPECT_EQ(Text(*list, 2, C::ColName), "Spinet");
    // The spinet has no users, as the users test shows, yet its Info stays empty because the
    // partition is Pianos.
    EXPECT_EQ(Text(*list, 2, C::ColInfo), "");
}

TEST_F(FileListSimple, InfoLayoutIsHiddenEmptyAndExactlyAsHighAsItsRows)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    C* list = MakeList(SListSimpleStyle(1));
    // Proportion 0 keeps the sizer from stretching the list vertically, so its height comes from
    // the minimum size that the list sets for itself.
    sizer->Add(list, 0, 0, 0);
    panel->SetSizer(sizer);
    frame->Layout();

    list->ShowFileLinks(Find(kSpinet), &command, C::LinkUsers);
    EXPECT_FALSE(list->IsShown());

    // Gives three rows, then one, then three again, so the list has to shrink as well as grow
    // back.
    for (const SFileId& file : {kGrandA, kUpright, kGrandA}) {
        list->ShowFileLinks(Find(file), &command, C::LinkUsers);
        // The sizer applies the new minimum size only when the panel is laid out again, so this
        // has to follow the fill and precede the measurements.
        panel->Layout();
        Pump(*list);
        const int rows = list->GetItemCount();
        SCOPED_TRACE(rows);
        // Stops here on an empty list, since rows - 1 below would otherwise be -1.
        ASSERT_GT(rows, 0);
        EXPECT_TRUE(list->IsShown());
        EXPECT_FALSE(list->IsEnabled());
        EXPECT_EQ(list->GetItemBackgroundColour(0), panel->GetBackgroundColour());
        EXPECT_EQ(list->GetCountPerPage(), rows);
        wxRect last;
        ASSERT_TRUE(list->GetItemRect(rows - 1, last));
        // GetBottom is the last pixel inside the row, so one more gives the height. The last row
        // must end exactly at the client edge, with no gap and nothing cut off.
        EXPECT_EQ(last.GetBottom() + 1, list->GetClientSize().y);
        EXPECT_EQ(list->GetMinSize(), list->GetSize());
        // The Name column takes the rest of the width.
        int total = 0;
        for (int column = 0; column <= C::ColName; ++column)
            total += list->GetColumnWidth(column);
        EXPECT_EQ(total, list->GetClientSize().x);
    }
}

TEST_F(FileListSimple, InfoLayoutNameColumnKeepsFiftyPixels)
{
    // At 60 pixels the other columns leave the Name column no more than its minimum, so its width
    // stops at kMinNameWidth and doesn't shrink further.
    C* list = MakeList(SListSimpleStyle(1), wxSize(60, -1));
    list->ShowFileLinks(Find(kGrandA), &command, C::LinkUsers);
    EXPECT_EQ(list->GetColumnWidth(C::ColName), C::kMinNameWidth);
}

} // namespace
