/*
 * Tests how one list row becomes cell texts, a status text and a row style. The fixture wires a
 * CFileListText to a fake owner, a view info and options, and the tests change those in place
 * between calls. A status text asked for with transfers enabled is stored in the row together with
 * the missing count, and later calls reuse both until ClearStatusText. Checks that change a status
 * source on the same row therefore clear the stored text first.
 */
#include <gtest/gtest.h>
#include <wx/datetime.h>

#include "fakeowner.h"
#include "framework/filemanager/view/filelisttext.h"
#include "framework/filemanager/view/itemsorter.h"

namespace {

using Kolm::FileManager::View::CFileListText;
using Kolm::FileManager::View::CItem;
using Kolm::FileManager::View::CItemSorter;
using Kolm::FileManager::View::ERowStyle;
using Kolm::FileManager::View::IFormatter;
using Kolm::FileManager::View::SFileListOptions;
using Kolm::FileManager::View::SListColourScheme;
using Kolm::FileManager::View::SPartitionViewInfo;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SFileId;

// Marks each text with the operation that made it.
class CTagFormatter : public IFormatter
{
public:
    // Adds one, so zero-based location 4 reads "L5" and a cell shows whether the conversion went
    // through the formatter.
    wxString FormatLocation(int location) const override { return wxString::Format("L%d", location + 1); }
    wxString FormatCategory(int category) const override { return wxString::Format("C%d", category); }
    wxString FormatName(const wxString& name) const override { return "N:" + name; }
    wxString FormatInfo(const wxString& name) const override { return "I:" + name; }
    wxString FormatVersion(uint32_t version) const override { return wxString::Format("V%u", version); }
    // Receives the size after the owner's overhead was added, so a record of 1000 with overhead 24
    // arrives as 1024.
    wxString FormatSize(uint32_t size) const override { return wxString::Format("S%u", size); }
};

class FileListText : public ::testing::Test
{
protected:
    // The settings below are made after text has taken info and options, so the tests work only
    // because text looks at these very members and not at copies.
    FileListText() : text(&owner, info, options)
    {
        info.formatter = &formatter;
        info.showCategory = true;
        options.datesAllowed = true;
        info.showDates = true;
    }

    // Builds a row in partition 2, bank 1 with every column filled, so that an empty cell in a
    // test comes from the setting or state under test and not from a bare record. The row keeps a
    // pointer to the fixture's sorter.
    CItem File(int location, const wxString& name = "Organ")
    {
        CFile record(SFileId(2, 1, location));
        record.SetName(name);
        record.SetSize(1000);
        record.SetVersion(120);
        record.SetCategory(4);
        record.SetDate(wxDateTime(5, wxDateTime::Jun, 2023, 14, 30, 0));
        return CItem(record, &sorter, nullptr);
    }

    CTagFormatter formatter;
    OrvanneTest::CFakeOwner owner;
    SPartitionViewInfo info;
    SFileListOptions options;
    CItemSorter sorter;
    // Declared last on purpose: members are initialised in declaration order, so owner, info and
    // options exist before text takes them.
    CFileListText text;
};

// A file row fills every column but the status. A free row keeps just its bank and location, and a
// continuation row drops the version, category, size and date that would repeat those of its file.
TEST_F(FileListText, CellsOfFileFreeAndContinuationRows)
{
    owner.overhead = 24;
    CItem file = File(4);
    // Formatted here with the same "%c" because that pattern follows the locale, and a fixed
    // string would fail on another machine.
    const wxString date = file.GetDate().Format("%c");
    CItem free(SFileId(2, 1, 6), &sorter, nullptr);
    CItem extra = File(5);
    extra.SetContinuation(true);
    // Columns run from 0 to 9: bank, location, name, info, version, category, size, date, status,
    // and one index past the last column, which gives "err col" instead of failing.
    const wxString expected[][10] = {
        {"Bank 1", "L5", "N:Organ", "I:Organ", "V120", "C4", "S1024", date, "", "err col"},
        {"Bank 1", "L7", "", "", "", "", "", "", "", "err col"},
        {"Bank 1", "L6", "N:Organ", "I:Organ", "", "", "", "", "", "err col"},
    };
    CItem* rows[] = {&file, &free, &extra};
    for (int r = 0; r < 3; ++r)
        for (int column = 0; column < 10; ++column)
            EXPECT_EQ(text.GetCellText(*rows[r], column, true), expected[r][column])
                << "row " << r << " col " << column;
}

TEST_F(FileListText, SwitchedOffColumnsStayEmpty)
{
    CItem file = File(0);
    // The changes capture the fixture and the local row by reference, so they act on the objects
    // that text reads.
    struct SCase
    {
        const char* label;
        std::function<void()> change;
        int column;
    } const cases[] = {
        {"bank hidden", [&] { options.hideBank = true; }, 0},
        {"one bank shown", [&] { owner.allBanks = false; }, 0},
        {"no version", [&] { info.showVersion = false; }, 4},
        {"no category", [&] { info.showCategory = false; }, 5},
        {"size hidden", [&] { options.hideSize = true; }, 6},
        {"size unknown", [&] { file.SetSize(-1); }, 6},
        {"dates not allowed", [&] { options.datesAllowed = false; }, 7},
        {"dates not shown", [&] { info.showDates = false; }, 7},
        {"invalid date", [&] { file.SetDate(wxDateTime()); }, 7},
    };
    for (const auto& c : cases) {
        // Proves that the cell had a text before the change. Without it a cell that is empty
        // anyway would pass.
        ASSERT_FALSE(text.GetCellText(file, c.column, true).empty()) << c.label;
        // Each case starts from the full settings again. If a change were left in place, a later
        // case on the same column would find its cell already empty and stop at the assertion
        // above.
        const SPartitionViewInfo savedInfo = info;
        const SFileListOptions savedOptions = options;
        const CFile savedFile = file;
        const auto savedOwner = owner.allBanks;
        c.change();
        EXPECT_EQ(text.GetCellText(file, c.column, true), "") << c.label;
        info = savedInfo;
        options = savedOptions;
        // Assigns the CFile part alone, which brings back the size and date while the row keeps
        // its own state, such as the sorter pointer.
        static_cast<CFile&>(file) = savedFile;
        owner.allBanks = savedOwner;
    }
}

TEST_F(FileListText, StatusTextByFileStatus)
{
    // The index is the file status. Status 0 has no text, 1 to 7 have their own, and 8 is the
    // first value past the known ones.
    const char* expected[] = {"",
                              "Unknown file status",
                              "Broken - Invalid checksum",
                              "Unsupported version",
                              "Unsupported type",
                              "Unsupported format",
                              "Name error",
                              "Memory pool is exhausted",
                              "Unknown state"};
    for (int status = 0; status <= 8; ++status) {
        CItem file = File(0);
        file.SetFileStatus(status);
        EXPECT_EQ(text.GetStatusText(file, true), expected[status]) << status;
        // Holds for status 0 as well: an empty text counts as stored, so the row is not worked out
        // again on the next call.
        EXPECT_TRUE(file.HasStatusText());
    }
    // A negative status must end in the fallback text too and never index a table.
    CItem odd = File(0);
    odd.SetFileStatus(-3);
    EXPECT_EQ(text.GetStatusText(odd, true), "Unknown state");
}

TEST_F(FileListText, TransferTextsOnlyWhileEnabledAndStoredThen)
{
    CItem queued = File(0);
    queued.SetFileStatus(2);
    queued.SetTransferState(1);
    // With transfers disabled the file status decides although a transfer is queued, and nothing
    // is stored. A stored text would hide the "Queued" that the next enabled call must give.
    EXPECT_EQ(text.GetStatusText(queued, false), "Broken - Invalid checksum");
    EXPECT_FALSE(queued.HasStatusText());
    EXPECT_EQ(text.GetStatusText(queued, true), "Queued");
    EXPECT_TRUE(queued.HasStatusText());
    queued.SetTransferState(3);
    EXPECT_EQ(text.GetStatusText(queued, true), "Queued"); // stored until cleared
    queued.ClearStatusText();
    // The transfer state wins over the broken file status 2, which the row still has.
    EXPECT_EQ(text.GetStatusText(queued, true), "Completed");

    CItem loading = File(1);
    loading.SetTransferState(2);
    loading.SetTransferProgress(42);
    // Column 8 is the status text, so a cell request stores it in the row just as GetStatusText
    // does.
    EXPECT_EQ(text.GetCellText(loading, 8, true), "Downloading... (42%)");
}

TEST_F(FileListText, MissingAndUsedByTextsComeFromTheOwner)
{
    // The fake owner's answers are keyed by location and pair a text with a count.
    owner.missing[0] = {"Missing: Grand", 1};
    owner.usedBy[0] = {"Used by 3 programs", 3};
    CItem file = File(0);
    EXPECT_EQ(text.GetStatusText(file, true), "");
    // The empty answer above was stored, so without this the flag set next would have no effect.
    file.ClearStatusText();
    info.hasUsers = true;
    EXPECT_EQ(text.GetStatusText(file, true), "Used by 3 programs");
    file.ClearStatusText();
    // Both flags are on now, and the missing files take precedence over the users.
    info.hasDependencies = true;
    EXPECT_EQ(text.GetStatusText(file, true), "Missing: Grand");
}

TEST_F(FileListText, NonAsciiNamesGetTheAdviceAndNamesAreNeverFormats)
{
    const wxString advice = "Please Substitute this file with a new one from the Vesk web site.";
    EXPECT_EQ(CFileListText::NonAsciiAdvice(), advice);
    // The bytes C3 A9 are one non-ASCII letter. The percent sequences would make a formatting call
    // read arguments that are not there if the name were ever passed as the format.
    CItem broken = File(0, wxString::FromUTF8("Caf\xC3\xA9 %s %d %n"));
    broken.SetFileStatus(2);
    EXPECT_EQ(text.GetStatusText(broken, true), "Broken - Invalid checksum, " + advice);
    EXPECT_EQ(text.GetCellText(broken, 2, true), wxString::FromUTF8("N:Caf\xC3\xA9 %s %d %n"));
    CItem good = File(1, wxString::FromUTF8("\xC3\x9C"));
    // With no status text in front, the advice stands alone without the ", " that joins the two
    // above.
    EXPECT_EQ(text.GetStatusText(good, true), advice);
    CItem plain = File(2, "100% %s");
    EXPECT_EQ(text.GetStatusText(plain, true), "");
}

// The rows of the table set several conditions at once to pin the precedence: disabled, then drop
// highlight, then free location, then the states of the file. Broken file 0 inside a highlight of
// two rows gives DropHighlight, for example.
TEST_F(FileListText, StyleChoiceFollowsTheRowState)
{
    owner.missing[3] = {"Missing: Grand", 2};
    struct SCase
    {
        const char* label;
        int location;
        int fileStatus;
        int transfer;
        bool free;
        bool enabled;
        bool queue;
        bool deps;
        // The highlight is a first row and a count. The row tested has index 0, so first 1 with
        // count 2 covers rows 1 and 2 and misses it, while -1 with 0 means no highlight.
        int highlightFirst;
        int highlightCount;
        ERowStyle expected;
    } const cases[] = {
        {"disabled beats all", 0, 2, 0, false, false, false, false, 0, 1, ERowStyle::Disabled},
        {"drop highlight", 0, 2, 0, false, true, false, false, 0, 2, ERowStyle::DropHighlight},
        {"outside the highlight", 0, 0, 0, false, true, false, false, 1, 2, ERowStyle::Normal},
        {"free location", 0, 0, 0, true, true, true, true, -1, 0, ERowStyle::Normal},
        {"broken", 0, 5, 0, false, true, false, true, -1, 0, ERowStyle::Broken},
        {"missing dependency", 3, 0, 0, false, true, false, true, -1, 0, ERowStyle::MissingDependency},
        {"missing but no dependency flag", 3, 0, 0, false, true, false, false, -1, 0, ERowStyle::Normal},
        {"plain list ignores transfers", 0, 0, 2, false, true, false, false, -1, 0, ERowStyle::Normal},
        {"queue: downloading", 0, 0, 2, false, true, true, false, -1, 0, ERowStyle::Transferring},
        {"queue: queued", 0, 0, 1, false, true, true, false, -1, 0, ERowStyle::Transferring},
        {"queue: completed", 0, 0, 3, false, true, true, false, -1, 0, ERowStyle::Transferring},
        {"queue: idle", 0, 0, 0, false, true, true, false, -1, 0, ERowStyle::QueueIdle},
    };
    for (const auto& c : cases) {
        info.hasDependencies = c.deps;
        CItem file = File(c.location);
        // Both kinds of row are built for the location and c.free picks one, because a row is made
        // free by its constructor and not by a setter.
        CItem free(SFileId(2, 1, c.location), &sorter, nullptr);
        CItem& row = c.free ? free : file;
        row.SetFileStatus(c.fileStatus);
        row.SetTransferState(c.transfer);
        // No status text was requested before, so ChooseStyle has to get the missing count from
        // the owner by itself.
        EXPECT_EQ(text.ChooseStyle(row, 0, c.enabled, c.queue, c.highlightFirst, c.highlightCount), c.expected)
            << c.label;
    }
}

// Painting asks for a style very often, so the owner's lookup must run once per stored text and
// not once per paint.
TEST_F(FileListText, MissingCountIsKeptWithTheStoredStatusText)
{
    info.hasDependencies = true;
    owner.missing[3] = {"Missing: Grand", 2};
    CItem file = File(3);
    EXPECT_EQ(text.GetCellText(file, 8, true), "Missing: Grand");
    // The cell text above has already asked the owner, and this remembers the number of calls up
    // to there.
    const int calls = owner.missingCalls;
    for (int paint = 0; paint < 5; ++paint)
        EXPECT_EQ(text.ChooseStyle(file, 0, true, false, -1, 0), ERowStyle::MissingDependency);
    EXPECT_EQ(owner.missingCalls, calls);
    // A cleared status text clears the count too: the next paint asks again.
    file.ClearStatusText();
    owner.missing.clear();
    EXPECT_EQ(text.ChooseStyle(file, 0, true, false, -1, 0), ERowStyle::Normal);
    EXPECT_EQ(owner.missingCalls, calls + 1);
}

// The dark grounds are held to a brightness limit, not to exact values: the three channels must
// sum to less than 384, a mean below 128. The light broken colour sums to 491 and would fail it.
TEST(ListColourScheme, ColoursAndDarkText)
{
    const auto light = SListColourScheme::Make(false);
    const auto dark = SListColourScheme::Make(true);
    EXPECT_EQ(light.text, wxColour(0, 0, 0));
    EXPECT_EQ(dark.text, wxColour(200, 200, 200));
    EXPECT_EQ(light.broken, wxColour(255, 118, 118));
    EXPECT_EQ(light.missingDependency, wxColour(255, 224, 139));
    EXPECT_EQ(light.dropHighlight, wxColour(220, 220, 220));
    // Dark grounds under a dark theme's light text.
    for (const wxColour& ground : {dark.broken, dark.missingDependency, dark.dropHighlight})
        EXPECT_LT(ground.Red() + ground.Green() + ground.Blue(), 3 * 128) << ground.GetAsString();
}

// Uses a view info with no formatter set by the test. The record has a name and a size, yet
// columns 0 to 7 must come out empty, which shows that the default formatter can be called without
// a null check.
TEST(FormatDummy, DefaultSettingsFormatEveryCellEmpty)
{
    OrvanneTest::CFakeOwner owner;
    owner.allBanks = false;
    SPartitionViewInfo info;
    SFileListOptions options;
    options.datesAllowed = true;
    info.showDates = true;
    CFileListText text(&owner, info, options);
    CItemSorter sorter;
    CFile record(SFileId(0, 0, 0));
    record.SetName("Piano");
    record.SetSize(10);
    CItem row(record, &sorter, nullptr);
    for (int column = 0; column < 8; ++column)
        EXPECT_EQ(text.GetCellText(row, column, true), "") << column;
    EXPECT_EQ(info.noun, "sound");
    EXPECT_EQ(info.linkNounPlural, "sounds");
}

} // namespace
