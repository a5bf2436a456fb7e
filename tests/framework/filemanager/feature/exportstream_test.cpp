// The sound list's HTML writer and the texts of its cells.

#include <string>

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include "framework/filemanager/feature/export.h"
#include "framework/filemanager/feature/exportstreamhtml.h"
#include "framework/filemanager/feature/soundlisttable.h"
#include "exporthtml.h"

using namespace Kolm::FileManager::Feature;
using Kolm::FileManager::Feature::Export::CExportHTML;

namespace {

// Copies out all that the stream has stored so far; an empty stream gives an empty string without
// a copy.
std::string Bytes(wxMemoryOutputStream& out)
{
    std::string bytes(out.GetLength(), '\0');
    if (!bytes.empty())
        out.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

// A stream that stores at most `room` bytes in all.
class CShortStream : public wxOutputStream
{
public:
    explicit CShortStream(size_t room) : m_room(room) {}

protected:
    size_t OnSysWrite(const void*, size_t size) override
    {
        // Takes what still fits and sets the error just when something is left over. With 20 bytes
        // of room, a write of 7 succeeds and leaves 13; a following write of 30 stores 13 and
        // fails.
        const size_t taken = size < m_room ? size : m_room;
        m_room -= taken;
        if (taken < size)
            m_lasterror = wxSTREAM_WRITE_ERROR;
        return taken;
    }

private:
    size_t m_room;
};

} // namespace

// A header and three rows: th cells first, then odd rows shaded, every text
// escaped and written as UTF-8.
TEST(ExportStreamHTML, WritesTheTableWithAlternatingRowsAndEscapedText)
{
    wxMemoryOutputStream out;
    CExportHTML::CExportStreamHTML html(out);
    html.Begin();
    html.BeginRow();
    html.Cell(wxT("Name"));
    html.Cell(wxT("A&B"));
    html.EndRow();
    // The header counts as row 0, so these are rows 1 to 3: the first and third are shaded and the
    // second is plain. The empty name still gets its cell.
    for (const wxString& name : {wxString(wxT("<b>\"x\"</b>")), wxString::FromUTF8("Fl\xC3\xBCgel"), wxString()}) {
        html.BeginRow();
        html.Cell(name);
        html.EndRow();
    }
    html.End();

    const std::string expected = std::string(FeatureTest::kHtmlListHead) +
        "<tr>\n<th>Name</th>\n<th>A&amp;B</th>\n</tr>\n"
        "<tr>\n<td class=odd>&lt;b&gt;&quot;x&quot;&lt;/b&gt;</td>\n</tr>\n"
        "<tr>\n<td>Fl\xC3\xBCgel</td>\n</tr>\n"
        "<tr>\n<td class=odd></td>\n</tr>\n"
        "</table></html>\n";
    EXPECT_EQ(Bytes(out), expected);
    EXPECT_EQ(html.GetLastResult(), Export::ResultSuccess);

    // Begin starts the row count again: the next header is a header.
    wxMemoryOutputStream again;
    CExportHTML::CExportStreamHTML second(again);
    // This row uses up the header's place. If Begin() did not reset the count, the next cell would
    // come out as a shaded td instead of a th.
    second.BeginRow();
    second.EndRow();
    second.Begin();
    second.BeginRow();
    second.Cell(wxT("H"));
    EXPECT_NE(Bytes(again).find("<th>H</th>\n"), std::string::npos);
}

TEST(ExportStreamHTML, AShortWriteThrowsTheWriteFailure)
{
    // "<html>\n" takes 7 of the 20 bytes. The head that Begin() writes needs more than the 13
    // left, so the failure falls inside Begin().
    CShortStream out(20);
    CExportHTML::CExportStreamHTML html(out);
    EXPECT_NO_THROW(html.Write(wxT("<html>\n")));
    EXPECT_EQ(html.GetLastResult(), Export::ResultSuccess);
    try {
        html.Begin();
        FAIL() << "no exception";
    } catch (Export::EResult result) {
        EXPECT_EQ(result, Export::ResultWriteFailed);
    }
    // The result outlasts the exception, so a caller can still ask for it after the throw.
    EXPECT_EQ(html.GetLastResult(), Export::ResultWriteFailed);
}

TEST(ExportTexts, ResultVersionSizeAndStatusTexts)
{
    EXPECT_EQ(Export::ResultText(0), "Success");
    EXPECT_EQ(Export::ResultText(1), "Unable to open stream");
    EXPECT_EQ(Export::ResultText(2), "Unable to write to stream");
    // Codes on both sides of the known range 0 to 2 get the same fallback text.
    EXPECT_EQ(Export::ResultText(3), "Unknown error");
    EXPECT_EQ(Export::ResultText(-1), "Unknown error");

    // A negative version shows nothing, one below 100 shows as it is, and from 100 on the last two
    // digits follow a point: 1005 gives 10 and 05, so "10.05".
    const struct
    {
        int version;
        const char* shown;
    } versions[] = {{-1, ""},      {0, "0"},      {5, "5"},      {99, "99"},
                    {100, "1.00"}, {123, "1.23"}, {200, "2.00"}, {1005, "10.05"}};
    for (const auto& v : versions)
        EXPECT_EQ(CSoundListTable::VersionText(v.version), v.shown) << v.version;

    // Sizes are rounded up to whole blocks and shown in units of 1,048,576 bytes. One byte takes a
    // block of 65,536, which is 0.0625 and shows as 0.1. The last case rounds up to 2,147,483,648
    // bytes, one more than a signed 32-bit int holds, so the arithmetic must not be done in int.
    const struct
    {
        int size;
        uint32_t block;
        uint32_t overhead;
        const char* shown;
    } sizes[] = {
        {-1, 65536, 0, ""},
        {1000000, 65536, 0, "1.0 MB"}, // 16 blocks: 1,048,576 bytes
        {1048576, 65536, 1, "1.1 MB"}, // the overhead takes a 17th block
        {0, 65536, 0, "0.0 MB"},       // no bytes, no block
        {1, 65536, 0, "0.1 MB"},       // one byte takes a whole block
        {1000000, 0, 0, "0.0 MB"},     // no block size reported
        {int(0x7FFFFFFF), 1u << 20, 0, "2048.0 MB"},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(CSoundListTable::SizeText(s.size, s.block, s.overhead), s.shown) << s.size << "/" << s.block;

    // The position in the list is the status value. Status 0 shows no text, and both 5 and 6 fall
    // to the unknown state.
    const char* statuses[] = {"",
                              "Unknown file status",
                              "Invalid checksum",
                              "Unsupported version",
                              "Unsupported type",
                              "Unknown state",
                              "Unknown state"};
    for (int status = 0; status < 7; ++status)
        EXPECT_EQ(CSoundListTable::StatusText(status), statuses[status]) << status;
}

// Product, partition and date are joined by spaces. Slash, backslash, tab and the delete character
// each become an underscore, so an instrument's name cannot lead into another folder. Dots stay:
// ".." is harmless in the middle of a longer name.
TEST(ExportTexts, FileNamesTakeInstrumentNamesThroughTheSafeNameRule)
{
    const struct
    {
        const char* product;
        const char* partition;
        const char* name;
    } cases[] = {
        {"Vesk Tolvar 3", "Program", "Vesk Tolvar 3 Program 2024-03-02.html"},
        {"Vesk", "Samp/Lib", "Vesk Samp_Lib 2024-03-02.html"},
        {"Vesk", "..", "Vesk .. 2024-03-02.html"},
        {"Ve\\sk", "A\tB\x7F", "Ve_sk A_B_ 2024-03-02.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CExport::FileName(c.product, c.partition, wxT("2024-03-02")), c.name) << c.partition;
}
