/*
 * Checks how the dependency lists and the info panel show a program with a missing sample, and
 * that they survive their records being read again. The fixture connects a file manager to the
 * simulated instrument, takes over its product and looks up the program and piano partitions. The
 * tests find the seeded program, show its links, then call Reread, which replaces the records
 * behind the rows, and force a repaint. File pointers are therefore looked up afresh with Find,
 * while ids and row numbers are what the tests keep.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "framework/filemanager/fmharness.h"
#include "framework/filemanager/view/filelistsimple.h"
#include "framework/filemanager/view/filelisttext.h"
#include "framework/filemanager/view/inspector.h"
#include "framework/filemanager/view/pnlinfo.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/filemanager/util/depinfo.h"
#include "guienv.h"

namespace {

using Kolm::FileManager::View::CFileListSimple;
using Kolm::FileManager::View::CInspector;
using Kolm::FileManager::View::SListColourScheme;
using Kolm::FileManager::View::SListSimpleStyle;
using Kolm::FileManager::View::SPartitionViewInfo;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SFileId;

// The row of the list for entry `index` of the file's dependency list; -1
// when there is none.
long RowOfDependency(const CFileListSimple& list, int index)
{
    for (long row = 0; row < list.GetItemCount(); ++row)
        if (list.GetRowDependencyIndex(row) == index)
            return row;
    return -1;
}

// The simulated instrument's seeded store (no old programs, so the pages are
// not in their restricted view) through a file manager in-process.
class LinksOnInstrument : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OrvanneTest::FailOnToolkitAsserts();
        // The connection comes first, because the product and the partition names are taken from
        // the connected instrument.
        ASSERT_TRUE(fm.Connect());
        ASSERT_EQ(fm.UseSimProduct(), 0);
        programs = fm.PartitionNamed("Program");
        pianos = fm.PartitionNamed("Piano");
        ASSERT_GE(programs, 0);
        ASSERT_GE(pianos, 0);
        frame = new wxFrame(nullptr, wxID_ANY, "links", wxDefaultPosition, wxSize(600, 700));
        frame->Show();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion has ended SetUp early, in which case no frame was
        // made.
        if (frame)
            frame->Destroy();
        OrvanneTest::GuiPumpIdleUntil([] { return wxTopLevelWindows.empty(); }, OrvanneTest::kWaitMs);
    }

    // The seeded program that uses a sample the instrument no longer has,
    // and the index of that entry in its dependency list.
    SFileId ProgramWithLostSample(int* index)
    {
        // Walks the files in record order and stops at the first dependency with that name.
        // Without a match *index is left untouched and a default id is returned, whose partition
        // the callers compare with -1.
        const Kolm::FileManager::CPartition* record = fm.fm->GetPartition(programs);
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it) {
            const auto& deps = it->second->GetDependencies();
            for (size_t k = 0; k < deps.size(); ++k)
                if (std::string(deps[k].name) == "Lost Sample") {
                    *index = int(k);
                    return it->first;
                }
        }
        return SFileId();
    }
    // The missing entry's row: highlighted, named as not found.
    void ExpectLostRow(const CFileListSimple& list, int index)
    {
        const long lost = RowOfDependency(list, index);
        // Fatal, because -1 is no row and must not reach the calls below. It ends this helper
        // alone; the calling test goes on.
        ASSERT_NE(lost, -1);
        EXPECT_TRUE(list.GetItemText(lost, CFileListSimple::ColName).StartsWith("Not found: "))
            << list.GetItemText(lost, CFileListSimple::ColName);
        EXPECT_EQ(list.GetItemBackgroundColour(lost), SListColourScheme::Get().missingDependency);
        // A missing entry has no file behind it, so the row yields no id although it does have a
        // text and a dependency index.
        EXPECT_FALSE(list.GetRowFileId(lost, nullptr));
    }
    CFile* Find(const SFileId& id)
    {
        // The pointer leads into the current record and may be used until that partition is read
        // again; null means the record has no such file.
        CFile* file = nullptr;
        return fm.fm->GetPartition(id.partition)->GetFile(id, &file) == 0 ? file : nullptr;
    }
    bool Reread(int partition)
    {
        // The mark precedes the request so that its end is not missed. A refused request gives
        // false at once, without a wait, and a finished one counts as success if the last status
        // text is "Ready".
        const size_t mark = fm.Mark();
        return fm.fm->GetPartitionStateAndFileListAsync(partition) == 0 && fm.WaitEnd(mark) &&
            fm.LastStatusText() == "Ready";
    }

    FmTest::CFm fm;
    int programs = -1;
    int pianos = -1;
    wxFrame* frame = nullptr;
};

// Looks at one missing and one present dependency of the same program, selects the present one,
// and expects row, selection and text to be the same after both partitions were re-read.
TEST_F(LinksOnInstrument, LostSampleIsHighlightedAndRowsOutliveAReread)
{
    int lostIndex = -1;
    const SFileId program = ProgramWithLostSample(&lostIndex);
    ASSERT_NE(program.partition, -1) << "the seeded store has no program with a lost sample";
    auto* list = new CFileListSimple(frame, wxID_ANY, wxSize(500, 300), SListSimpleStyle(2), frame->GetFont());
    list->ShowFileLinks(Find(program), fm.fm.get(), CFileListSimple::LinkDependencies);
    ExpectLostRow(*list, lostIndex);
    // The piano it uses is there, by name.
    long piano = -1;
    SFileId pianoId;
    // The loop stops at the first match, before another call could overwrite pianoId, so id and
    // row belong together afterwards.
    for (long row = 0; row < list->GetItemCount() && piano < 0; ++row)
        if (list->GetRowFileId(row, &pianoId) && pianoId.partition == pianos)
            piano = row;
    ASSERT_NE(piano, -1);
    EXPECT_NE(list->GetItemBackgroundColour(piano), SListColourScheme::Get().missingDependency);
    const wxString pianoName = Find(pianoId)->GetName();
    EXPECT_EQ(list->GetItemText(piano, CFileListSimple::ColName), pianoName);
    // Ties the row back to the program's own dependency list: the entry at this index must carry
    // the name the row shows. Row number and dependency index are separate numbers.
    const int pianoDependency = list->GetRowDependencyIndex(piano);
    EXPECT_EQ(Kolm::FileManager::Util::CDepInfo::NameOf(Find(program)->GetDependencies()[size_t(pianoDependency)]),
              pianoName);
    list->Select(piano);

    // The file manager replaces the records the rows were made from while
    // the list is shown; under AddressSanitizer any read of them would show.
    ASSERT_TRUE(Reread(pianos));
    ASSERT_TRUE(Reread(programs));
    list->Refresh();
    list->Update();
    // Drawing is what makes the list fetch its texts and colours again, so the checks below come
    // after a real paint.
    ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*list));
    SFileId selected;
    ASSERT_TRUE(list->GetSelectedItemData(&selected));
    EXPECT_EQ(selected, pianoId);
    // Selection is compared by file id and by dependency index, as one file could be used by more
    // than one entry.
    EXPECT_EQ(list->GetSelectedDependencyIndex(), pianoDependency);
    EXPECT_EQ(list->GetItemText(piano, CFileListSimple::ColName), pianoName);
}

TEST_F(LinksOnInstrument, InfoPanelShowsTheLostSampleAcrossARefresh)
{
    int lostIndex = -1;
    const SFileId program = ProgramWithLostSample(&lostIndex);
    ASSERT_NE(program.partition, -1);
    auto* inspector = new CInspector(frame, wxID_ANY);
    frame->SendSizeEvent();
    ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*inspector));
    inspector->SetCommandEx(fm.fm.get());
    SPartitionViewInfo view;
    const auto* descriptor = Kolm::Product::GetCurrentProduct()->GetPartitionByIndex(unsigned(programs));
    descriptor->GetViewOptions(fm.fm->GetPartition(programs)->GetInfo(), 10, view);

    // The first pass shows the selection from the records as first read, the second from those the
    // re-read at the end of the first pass put in their place.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        inspector->SetPartitionViewInfo(view);
        inspector->ShowSelection({program});
        EXPECT_EQ(inspector->GetSummaryText(), "1 program selected:");
        // Must hold before the first panel is used below.
        ASSERT_EQ(inspector->GetPanels().size(), 1u);
        const CFileListSimple* links = inspector->GetPanels()[0]->GetLinks();
        ExpectLostRow(*links, lostIndex);
        // The singular noun goes with a count of 0 or 1, the plural from 2 on.
        EXPECT_EQ(inspector->GetPanels()[0]->GetLinkText(),
                  wxString::Format("Using %d %s:", links->GetUserCount(),
                                   links->GetUserCount() < 2 ? view.linkNoun : view.linkNounPlural));
        // The instrument's partitions are read again while the panel shows.
        ASSERT_TRUE(Reread(programs));
        // Repaints the panel with its old contents after the records changed, before the next pass
        // shows the selection anew.
        inspector->Refresh();
        inspector->Update();
        ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*inspector));
    }
}

} // namespace
