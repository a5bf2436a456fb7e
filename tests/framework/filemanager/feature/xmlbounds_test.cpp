// Every XML file the program reads from outside (backup and bundle meta,
// the file-cache index, the known-name table) is refused before it reaches
// the toolkit's tree when it is larger than such a file can be, nests deeper
// than its format or declares a document type (entities of its own).

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/filemanager/cachedb.h"
#include "framework/filemanager/feature/backupmetadocument.h"
#include "framework/filemanager/feature/bundlemetadocument.h"
#include "framework/filemanager/util/knownnametable.h"
#include "framework/filemanager/util/xmlfile.h"
#include "framework/filesystem/cp1252.h"
#include "framework/filesystem/tempfolder.h"

using Kolm::FileManager::IsWithinXmlBounds;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string Repeat(const std::string& text, size_t times)
{
    std::string out;
    // Reserved in one go because some texts repeat a tag 200,000 times.
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// `inner` wrapped in `levels` further elements.
std::string Nested(size_t levels, const std::string& inner = std::string())
{
    // Nested(2, "x") gives "<n><n>x</n></n>"; zero levels give `inner` unchanged.
    return Repeat("<n>", levels) + inner + Repeat("</n>", levels);
}

void Write(const wxString& path, const std::string& bytes)
{
    // Binary mode keeps the file's length equal to bytes.size(), on which the cases at the size
    // bound depend. Opening also empties the file left by the case before.
    std::ofstream out(path.utf8_string(), std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// The root element's start tag and its end tag, split at the children.
struct SFormat
{
    const char* label;
    std::string open;  // root start tag
    std::string child; // one valid child (or empty)
    std::string close; // root end tag
    size_t maxBytes;   // the reader's size bound
    // Reads the file; true when it was taken as a valid document.
    std::function<bool(const wxString& path)> read;
};

// The start tag is left without its ">", which Formats adds. The content version of 3 is the value
// its reader looks for.
std::string BackupRoot()
{
    return "<backup file_version=\"1\" backup_format_version=\"1\" product_id=\"1\" product_version=\"1\" "
           "product_build=\"1\" product_content_version=\"3\" manager_version=\"1\" manager_build=\"1\"";
}

std::vector<SFormat> Formats()
{
    using namespace Kolm::FileManager;
    // Each reader has to show that the content arrived, not just that the call came back: an
    // attribute's value, one listed file or a known entry. For the known names the entry is the
    // sole sign, as the result of Load is not looked at. The two formats made of entries allow
    // 1024 bytes for each entry and 64 KB besides.
    return {
        {"backup meta", BackupRoot() + ">", "", "</backup>", 64 * 1024,
         [](const wxString& path) {
             Feature::BackupMetaDocument doc(path, true);
             return doc.Read() && doc.GetValue(Feature::BackupMetaDocument::ProductContentVersion) == 3;
         }},
        {"bundle meta", "<bundle version=\"1\" product=\"4\" source=\"2\">",
         "<file name=\"Program/A/One.vprg\" depCnt=\"0\"/>", "</bundle>", 16 * 1024 * 1024,
         [](const wxString& path) {
             Feature::BundleMetaDocument doc(path, Feature::BundleMetaDocument::ForReading);
             return doc.Load() && doc.GetFiles().size() == 1;
         }},
        {"cache index", "<root version=\"1\">", "<entry date=\"2024-03-05\" time=\"10:20:30\" name=\"Choir.vsmp\"/>",
         "</root>", CCacheDb::MaxEntries * 1024 + 64 * 1024,
         [](const wxString& path) {
             CCacheDb db(path);
             return db.Load() == 0 && db.Contains("Choir.vsmp");
         }},
        {"known names", "<root version=\"1\">", "<entry map=\"0\" name=\"Learned Grand\"/>", "</root>",
         KnownNameTable::MaxEntries * 1024 + 64 * 1024,
         [](const wxString& path) {
             KnownNameTable table(path);
             table.Load();
             return table.Contains(0, "Learned Grand");
         }},
    };
}

} // namespace

// The root counts as level 1, so "<a><b/></a>" needs a limit of 2. An end tag gives its level
// back, which is why 1000 siblings with one child each still fit within 3.
TEST(XmlBounds, ScanCountsElementsNotWhatLooksLikeThem)
{
    // Most texts refused for a reason other than depth get a limit of 10, so that depth cannot be
    // what refuses them. The UTF-16 text holds zero bytes and needs its length of 10 spelled out,
    // or the string would end at the first of them. Text without markup passes, because the scan
    // judges bounds and not whether a parser would accept the text.
    const struct
    {
        const char* label;
        std::string text;
        int depth;
        bool within;
    } cases[] = {
        {"one empty root", kDecl + "<a/>", 1, true},
        {"root with children", "<a><b/><b></b></a>", 2, true},
        {"children one level too deep", "<a><b><c/></b></a>", 2, false},
        {"siblings do not add up", "<a>" + Repeat("<b><c/></b>", 1000) + "</a>", 3, true},
        {"tags inside a comment", "<a><!-- <b><c><d> --></a>", 1, true},
        {"tags inside CDATA", "<a><![CDATA[<b><c><d>]]></a>", 1, true},
        {"tags inside a processing instruction", "<?pi <b><c>?><a/>", 1, true},
        {"'>' and '/>' inside quoted values", "<a x=\"/>\" y='>'><b z=\"<\"/></a>", 2, true},
        {"text with '>'", "<a>1 > 0</a>", 1, true},
        {"200,000 levels", Nested(200000), 2, false},
        {"document type", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", 10, false},
        {"external entity", "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", 10, false},
        {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10), 10, false},
        {"another encoding declared", "<?xml version=\"1.0\" encoding=\"IBM037\"?><a/>", 10, false},
        {"UTF-8 declared in lower case", "<?xml version=\"1.0\" encoding='utf-8'?><a/>", 1, true},
        {"unterminated comment", "<a><!-- <b>", 10, false},
        {"unterminated tag", "<a x=\">", 10, false},
        {"no markup at all", "just text", 1, true},
    };
    for (const auto& c : cases) {
        // Passed as pointer and length, since a text may contain zero bytes.
        EXPECT_EQ(IsWithinXmlBounds(c.text.data(), c.text.size(), c.depth), c.within) << c.label;
    }
}

TEST(XmlBounds, EveryReaderRefusesHostileFilesAndReadsItsOwn)
{
    Kolm::FileSystem::CTempFolder folder;
    // One file serves all cases; Write replaces its content each time.
    const wxString path = folder.GetPath() + "/file.xml";
    for (const SFormat& f : Formats()) {
        SCOPED_TRACE(f.label);
        const std::string valid = kDecl + f.open + f.child + f.close;
        // A file near its size bound, padded where padding is allowed.
        const std::string padded = kDecl + f.open + f.child + std::string(f.maxBytes - valid.size(), ' ') + f.close;
        // Confirms that the padding filled exactly the gap to the bound. The gap is an unsigned
        // difference, so the valid document has to be shorter than the bound.
        ASSERT_EQ(padded.size(), f.maxBytes);
        // At seven bytes a level, 200,000 levels make 1,400,000 bytes. That is over the backup
        // bound of 64 KB but far below the bundle's 16 MB, where the depth has to cause the
        // refusal. The entity case is a short file whose "&d;" would grow to 10,000 characters: 10
        // for a, 100 for b, 1000 for c and ten times that for d. Its size on disk is no reason to
        // refuse it, the document type is.
        const struct
        {
            const char* label;
            std::string text;
            bool read;
        } cases[] = {
            {"valid", valid, true},
            {"valid at the size bound", padded, true},
            {"one byte beyond the size bound", padded + "\n", false},
            {"one level deeper than the format", kDecl + f.open + Nested(1, f.child) + f.close, false},
            {"200,000 levels", kDecl + f.open + Nested(200000) + f.close, false},
            {"entity expansion",
             kDecl +
                 "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                 "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>" +
                 f.open + f.child + "&d;" + f.close,
             false},
            {"external entity",
             kDecl + "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + f.open + f.child + "&x;" + f.close,
             false},
            {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false},
            {"truncated", valid.substr(0, valid.size() / 2), false},
            {"empty", "", false},
        };
        for (const auto& c : cases) {
            Write(path, c.text);
            // Non-fatal, so one wrong answer does not hide the cases after it.
            EXPECT_EQ(f.read(path), c.read) << c.label;
        }
    }
}
