/*
 * Tests the panel area that describes the selected files: a summary line and one info panel per
 * file, up to ten. Each test sets the view info of a partition and then a selection, and reads
 * back the texts, the link rows and the icons. Panels are kept by the inspector for its whole life
 * here: a smaller selection hides the surplus ones and a later one fills them again. GetPanels
 * therefore includes hidden panels, and the tests count the shown ones separately.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/statbmp.h>

#include "framework/filemanager/view/inspector.h"
#include "framework/filemanager/view/pnlinfo.h"
#include "linksfixture.h"

namespace {

using namespace LinksTest;
using Kolm::FileManager::View::CInspector;
using Kolm::FileManager::View::CPnlInfo;
using Kolm::FileManager::View::SPartitionViewInfo;

class Inspector : public LinksFixture
{
protected:
    Inspector()
    {
        // The frame is the parent window and deletes the inspector with itself, so the fixture
        // holds a plain pointer.
        inspector = new CInspector(frame, wxID_ANY);
        // The inspector looks files up through this command, so it is set before the first
        // selection.
        inspector->SetCommandEx(&command);
        frame->SendSizeEvent();
        Pump(*inspector);
        // Eight more programs, for selections of up to eleven.
        for (int location = 0; location < 8; ++location)
            Record(Programs).AddFile(File(SFileId(Programs, 2, location), wxString::Format("Extra %d", location)));
    }

    SPartitionViewInfo ViewOf(int partition)
    {
        SPartitionViewInfo info;
        Descriptor(partition).GetViewOptions(Record(partition).GetInfo(), 10, info);
        return info;
    }
    // The view info goes first, so that the selection is shown with the nouns and link settings of
    // its own partition.
    void Show(int partition, const std::vector<SFileId>& ids)
    {
        inspector->SetPartitionViewInfo(ViewOf(partition));
        inspector->ShowSelection(ids);
    }
    // Gives the first ids in the record's order, and fewer than count if the record runs out.
    std::vector<SFileId> ProgramIds(size_t count)
    {
        std::vector<SFileId> ids;
        for (auto it = Record(LinksTest::Programs).FilesBegin();
             it != Record(LinksTest::Programs).FilesEnd() && ids.size() < count; ++it)
            ids.push_back(it->first);
        return ids;
    }
    size_t Shown() const
    {
        size_t shown = 0;
        for (const CPnlInfo* panel : inspector->GetPanels())
            shown += panel->IsShown() ? 1 : 0;
        return shown;
    }

    CInspector* inspector = nullptr;
};

TEST_F(Inspector, SummaryCountsTheSelection)
{
    // No partition was set yet, so the default noun "sound" appears.
    EXPECT_EQ(inspector->GetSummaryText(), "No sound selected.");
    // The cases run on one inspector, and the order matters: eleven files show the limit of ten
    // panels, and the empty selection after it has ten panels to hide.
    struct
    {
        size_t count;
        std::string summary;
        size_t panels;
    } cases[] = {
        {1, "1 program selected:", 1},
        {2, "2 programs selected:", 2},
        {11, "Showing 10 out of 11 selected programs:", 10},
        {0, "No program selected.", 0},
    };
    for (const auto& c : cases) {
        Show(LinksTest::Programs, ProgramIds(c.count));
        EXPECT_EQ(inspector->GetSummaryText(), c.summary);
        EXPECT_EQ(Shown(), c.panels) << c.summary;
    }
    // Nothing is shown after the last case, but the ten panels still exist.
    EXPECT_EQ(inspector->GetPanels().size(), 10u);
}

TEST_F(Inspector, LinkLines)
{
    // The number in the line and the rows in the list are separate values: kConcert says 3 and
    // lists 4 rows. Without rows the list itself is hidden.
    struct
    {
        int page;
        SFileId file;
        std::string line;
        int rows;
    } cases[] = {
        {LinksTest::Programs, kConcert, "Using 3 pianos/samples:", 4},
        {LinksTest::Programs, kLoner, "Not using any pianos/samples.", 0},
        {Pianos, kGrandA, "Used by 3 programs:", 3},
        {Pianos, kUpright, "Used by 1 program:", 1},
        {Pianos, kSpinet, "Not used by any programs.", 0},
    };
    for (const auto& c : cases) {
        Show(c.page, {c.file});
        ASSERT_EQ(Shown(), 1u);
        const CPnlInfo* panel = inspector->GetPanels()[0];
        EXPECT_EQ(panel->GetLinkText(), c.line);
        EXPECT_EQ(panel->GetLinks()->GetItemCount(), c.rows) << c.line;
        EXPECT_EQ(panel->GetLinks()->IsShown(), c.rows > 0) << c.line;
        EXPECT_EQ(panel->GetNameText(), Find(c.file)->GetName());
    }

    // A page whose files have no links at all.
    SPartitionViewInfo none;
    // Only the noun is set, so neither direction of links applies and the text must not claim that
    // there are none.
    none.noun = "program";
    inspector->SetPartitionViewInfo(none);
    inspector->ShowSelection({kConcert});
    EXPECT_EQ(inspector->GetPanels()[0]->GetLinkText(), "No information available.");
}

TEST_F(Inspector, FailedLookupHasNoCount)
{
    // The piano record loses its files after the Info panel found the piano.
    command.flakyPartition = Pianos;
    // The first request for the piano record still succeeds, which gets the panel shown, and the
    // link lookup after it fails.
    command.handOutsBeforeLoss = 1;
    Show(Pianos, {kGrandA});
    ASSERT_EQ(Shown(), 1u);
    // "Not used by any programs." would present a failed lookup as a result.
    EXPECT_EQ(inspector->GetPanels()[0]->GetLinkText(), "No information available.");
}

TEST_F(Inspector, UnknownFileEndsThePanelsButIsCounted)
{
    // The middle id does not exist. The panels stop there, so kBallad gets none although it could
    // be found, while the summary counts all three ids.
    Show(LinksTest::Programs, {kConcert, SFileId(LinksTest::Programs, 9, 9), kBallad});
    EXPECT_EQ(inspector->GetSummaryText(), "3 programs selected:");
    EXPECT_EQ(Shown(), 1u);
}

TEST_F(Inspector, PanelsAreHiddenAndReusedNotDestroyed)
{
    const std::vector<SFileId> five = ProgramIds(5);
    Show(LinksTest::Programs, five);
    ASSERT_EQ(inspector->GetPanels().size(), 5u);
    // A copy of the pointers, so the comparisons below test that the panels are the same objects
    // and in the same order.
    const std::vector<CPnlInfo*> panels = inspector->GetPanels();

    Show(LinksTest::Programs, {five[3], five[4]});
    EXPECT_EQ(inspector->GetPanels(), panels);
    EXPECT_EQ(Shown(), 2u);
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_FALSE(panels[i]->IsShown()) << i;
        EXPECT_EQ(panels[i]->GetParent(), inspector) << i;
    }
    // Panels are refilled from the front: the first one showed five[0] and now shows five[3].
    EXPECT_EQ(panels[0]->GetNameText(), Find(five[3])->GetName());

    // Back to five: the same panels with the new files.
    const std::vector<SFileId> other = {five[4], five[3], five[2], five[1], five[0]};
    Show(LinksTest::Programs, other);
    EXPECT_EQ(inspector->GetPanels(), panels);
    EXPECT_EQ(Shown(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(panels[i]->GetNameText(), Find(other[i])->GetName()) << i;
}

TEST_F(Inspector, ReusedPanelTakesTheIconOfTheNewPartition)
{
    Show(LinksTest::Programs, {kConcert});
    const CPnlInfo* panel = inspector->GetPanels()[0];
    EXPECT_EQ(panel->GetIconPartition(), LinksTest::Programs);
    const auto programIcon = Pixels(CFileListSimple::GetPartitionBitmap(LinksTest::Programs));
    const auto pianoIcon = Pixels(CFileListSimple::GetPartitionBitmap(Pianos));
    // If both partitions had the same picture, the last check would pass with a stale icon.
    ASSERT_NE(programIcon, pianoIcon);
    EXPECT_EQ(Pixels(panel->GetIcon()->GetBitmap()), programIcon);

    Show(Pianos, {kGrandA});
    ASSERT_EQ(inspector->GetPanels().size(), 1u);
    EXPECT_EQ(panel->GetIconPartition(), Pianos);
    EXPECT_EQ(Pixels(panel->GetIcon()->GetBitmap()), pianoIcon);
}

} // namespace
