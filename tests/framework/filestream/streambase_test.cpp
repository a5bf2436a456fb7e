/*
 * Checks the text given for each numeric stream result, and how the file input stream base opens,
 * reads, seeks, closes and reopens. The base is driven through a minimal subclass, over a
 * temporary file with known bytes. Both halves share the same numbers: the stream tests expect 14
 * at the end of the file and 10 for a failed open, as listed in the table of texts.
 */
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/ffile.h>

#include <string>

#include "framework/filestream/streambase.h"
#include "framework/filestream/streamresult.h"

using namespace Kolm::FileStream;

TEST(StreamResult, Texts)
{
    struct Case
    {
        int code;
        const char* text;
    };
    // Numbers outside the known range, such as 19 and -1, fall back to the text that 12 has.
    const Case cases[] = {
        {0, "Success"},
        {1, "Error"},
        {2, "Header error"},
        {3, "Checksum error (File seems broken)"},
        {5, "File error"},
        {6, "Internal error"},
        {7, "Tag error"},
        {8, "Unsupported version"},
        {10, "Stream open error"},
        {11, "Stream read error"},
        {12, "Undefined error"},
        {13, "Stream seek error"},
        {14, "Stream EOF error"},
        {15, "Stream error"},
        {16, "Stream close error"},
        {17, "File is too small"},
        {18, "Stream type error"},
        {19, "Undefined error"},
        {-1, "Undefined error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StreamResultText(c.code), c.text) << c.code;
}

namespace {

class CTestStream : public CVeskFileInputStreamBase
{
public:
    using CVeskFileInputStreamBase::CVeskFileInputStreamBase;
    int GetKind() const override { return KindPlain; }
};

wxString WriteTemp(const std::string& bytes)
{
    const wxString path = wxFileName::CreateTempFileName("orvanne-base");
    // Binary mode and the explicit length keep the bytes exactly as given. The file stays on disk
    // until the caller removes it.
    wxFFile f(path, "wb");
    f.Write(bytes.data(), bytes.size());
    f.Close();
    return path;
}

} // namespace

TEST(StreamBase, MissingFileIsNotOk)
{
    CMetaData meta;
    CTestStream s("/nonexistent/orvanne/file.bin", &meta);
    EXPECT_FALSE(s.IsOk());
    EXPECT_FALSE(s.IsFileOpen());
    char c;
    EXPECT_EQ(s.Read(&c, 1).LastRead(), 0u);
    EXPECT_EQ(s.SeekI(0), -1);
}

TEST(StreamBase, CloseAndReopenKeepThePosition)
{
    const wxString path = WriteTemp("0123456789");
    CMetaData meta;
    CTestStream s(path, &meta);
    ASSERT_TRUE(s.IsOk());
    EXPECT_EQ(s.GetLength(), 10);
    char buf[4] = {};
    s.Read(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "012");

    EXPECT_EQ(s.CloseFile(), 0);
    EXPECT_FALSE(s.IsFileOpen());
    EXPECT_EQ(s.CloseFile(), 0); // already closed
    EXPECT_EQ(s.ReopenFile(), 0);
    EXPECT_TRUE(s.IsFileOpen());
    s.Read(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "345");
    // Three bytes before the close and three after the reopen: the position counts on from where
    // it was.
    EXPECT_EQ(s.TellI(), 6);

    // Reading past the end shows as the end-of-file code.
    s.Read(buf, 4);
    // The read before took the last four bytes, 6 to 9; only this one finds nothing left.
    s.Read(buf, 4);
    EXPECT_EQ(s.StreamError(), 14);
    // A seek back clears it and reads from there.
    EXPECT_EQ(s.SeekI(2), 2);
    EXPECT_EQ(s.StreamError(), 0);
    EXPECT_TRUE(s.IsOk());
    s.Read(buf, 2);
    EXPECT_EQ(std::string(buf, 2), "23");
    EXPECT_EQ(s.TellI(), 4);

    // A file that vanished while closed cannot be reopened.
    EXPECT_EQ(s.CloseFile(), 0);
    // Also cleans up the temporary file.
    wxRemoveFile(path);
    EXPECT_EQ(s.ReopenFile(), 10);
}
