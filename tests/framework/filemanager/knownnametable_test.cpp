/*
 * Tests the table that maps a partition name to a map index and a name's hash back to the name.
 * Some tests call the table directly; those about the names file start a probe program for each
 * step, so that what one process learned can reach the next only through the file on disk. Both
 * file tests first ask the probe for the file's path, then remove or overwrite that file, so
 * earlier contents do not count.
 */
#include <cstdio>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "framework/filemanager/cache_fixture.h"
#include "framework/filemanager/util/knownnametable.h"
#include "framework/filemanager/util/util_fixture.h"
#include "framework/filesystem/stringhash.h"

using Kolm::FileManager::KnownNameTable;
using Kolm::FileSystem::StringHash;

namespace {

// Runs the probe with the arguments and returns what it printed.
std::string Probe(const std::vector<std::string>& args)
{
    std::string command = ORVANNE_PROBE;
    // Single quotes keep spaces and non-ASCII bytes of an argument together in the shell. An
    // argument must not contain a single quote itself.
    for (const std::string& a : args)
        command += " '" + a + "'";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[256];
    // A line longer than 255 characters arrives in pieces, which the appending joins again.
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    return out;
}

std::string ReadFile(const wxString& path)
{
    const std::vector<uint8_t> bytes = UtilTest::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(KnownNameTable, MapIndexByExactPartitionName)
{
    struct
    {
        const char* name;
        bool found;
        int index;
    } cases[] = {
        {"Piano", true, 0}, {"Samp Lib", true, 1}, {"piano", false, -1}, {"Samp lib", false, -1}, {"", false, -1}};
    for (const auto& c : cases) {
        // Set anew for each case, so an index found for one name cannot pass for the result of the
        // next.
        int index = -1;
        EXPECT_EQ(KnownNameTable::GetMapIndex(c.name, &index), c.found) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
}

TEST(KnownNameTable, NamesByHash)
{
    UtilTest::CTempDir dir;
    KnownNameTable table(dir.File("names.xml"));
    // Only 0 and 1 are used as valid map indexes here; the values just outside, -1 and 2, are
    // refused.
    EXPECT_FALSE(table.AddName(2, "Grand"));
    EXPECT_FALSE(table.AddName(-1, "Grand"));
    EXPECT_TRUE(table.AddName(0, "Night Grand"));
    EXPECT_TRUE(table.AddName(0, "Night Grand")); // known already
    EXPECT_TRUE(table.Contains(0, "Night Grand"));
    EXPECT_FALSE(table.Contains(1, "Night Grand"));
    EXPECT_EQ(table.GetName(0, StringHash("Night Grand")), "Night Grand");
    // An unknown hash gives an empty name, as does a known hash asked for in the other map.
    EXPECT_EQ(table.GetName(0, 12345), "");
    EXPECT_EQ(table.GetName(1, StringHash("Night Grand")), "");

    // Non-ASCII names are stored in the instruments' code page and usable.
    EXPECT_TRUE(table.AddName(1, wxString::FromUTF8("Fl\xc3\xbcgel")));
    // The name went in with a two-byte UTF-8 letter but is hashed and returned with the single
    // byte fc.
    EXPECT_EQ(table.GetName(1, StringHash("Fl\xfcgel")), "Fl\xfcgel");

    // Of two names with one hash the first stays.
    std::unordered_map<uint32_t, std::string> seen;
    std::string first, second;
    // Tries n0, n1, n2 and so on until two names share a hash. With 32-bit keys and an even spread
    // that takes some 80,000 names on average, so no colliding pair need be written down.
    for (int i = 0; first.empty(); ++i) {
        const std::string name = "n" + std::to_string(i);
        // emplace leaves an existing entry alone, so on a collision the iterator points at the
        // earlier name.
        const auto [it, added] = seen.emplace(StringHash(name), name);
        if (!added) {
            first = it->second;
            second = name;
        }
    }
    EXPECT_TRUE(table.AddName(1, first));
    // Adding reports success although the first name keeps the place.
    EXPECT_TRUE(table.AddName(1, second));
    EXPECT_EQ(table.GetName(1, StringHash(second)), first);
    EXPECT_TRUE(table.Contains(1, second)); // by hash
}

TEST(KnownNameTable, LearnedNamesLastAcrossProcesses)
{
    const std::string printed = Probe({"path"});
    // Keeps the first printed line without its line break.
    const std::string path = printed.substr(0, printed.find('\n'));
    ASSERT_FALSE(path.empty());
    // Starts without learned names; the file may not exist yet, so the result is not checked.
    std::remove(path.c_str());
    // One character over the longest name that is written, and exactly that length.
    const std::string long129(129, 'L');
    const std::string long128(128, 'K');

    EXPECT_EQ(Probe({"names", "add", "0", "First Grand", "add", "1", "Strings A", "add", "0", "Fl\xc3\xbcgel", "add",
                     "0", long129, "add", "0", long128}),
              "");
    ASSERT_TRUE(wxFileName::FileExists(path));
    EXPECT_EQ(CacheTest::XmlLint(path), 0);
    const std::string xml = ReadFile(path);
    // Newest first; the non-ASCII and the over-long name are not written.
    const size_t k = xml.find(long128), s = xml.find("Strings A"), f = xml.find("First Grand");
    // Checked before comparing: npos is the largest position, so a missing name could otherwise
    // satisfy an order check.
    ASSERT_NE(k, std::string::npos);
    ASSERT_NE(s, std::string::npos);
    ASSERT_NE(f, std::string::npos);
    EXPECT_LT(k, s);
    EXPECT_LT(s, f);
    EXPECT_NE(xml.find("map=\"1\" name=\"Strings A\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find(long129), std::string::npos);
    EXPECT_EQ(xml.find("Fl"), std::string::npos);

    // The next run knows them all; the long name did not end its reading.
    EXPECT_EQ(Probe({"names", "has", "0", "First Grand", "has", "1", "Strings A", "has", "0", long128, "has", "0",
                     "Fl\xc3\xbcgel"}),
              "1\n1\n1\n0\n");
}

TEST(KnownNameTable, ABadEntryEndsTheReading)
{
    const std::string printed = Probe({"path"});
    const std::string path = printed.substr(0, printed.find('\n'));
    ASSERT_FALSE(path.empty());
    // The test writes the file itself, so the folder must exist first; the full flag also accepts
    // one that is already there.
    ASSERT_TRUE(wxFileName::Mkdir(wxFileName(path).GetPath(), 0700, wxPATH_MKDIR_FULL));
    struct
    {
        const char* label;
        std::string bad;
    } cases[] = {
        {"map 2", "<entry map=\"2\" name=\"Two\"/>"},
        {"129 characters", "<entry map=\"0\" name=\"" + std::string(129, 'x') + "\"/>"},
        {"no name", "<entry map=\"1\"/>"},
        {"map not a number", "<entry map=\"one\" name=\"One\"/>"},
    };
    for (const auto& c : cases) {
        // The bad entry stands between two good ones: "Before" must be known and "After" not,
        // which shows that reading stopped there rather than skipping one entry or dropping the
        // whole file.
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"1\">\n"
                                "  <entry map=\"0\" name=\"Before\"/>\n  " +
            c.bad + "\n  <any map=\"1\" name=\"After\"/>\n</root>\n";
        // The temporary file object closes at the end of the statement, so the contents are on
        // disk before the probe starts.
        wxFFile(path, "wb").Write(xml.data(), xml.size());
        EXPECT_EQ(Probe({"names", "has", "0", "Before", "has", "1", "After"}), "1\n0\n") << c.label;
    }
    // Any element name is read.
    const std::string good = "<root version=\"1\"><x map=\"0\" name=\"Before\"/><y map=\"1\" name=\"After\"/></root>";
    wxFFile(path, "wb").Write(good.data(), good.size());
    // With no bad entry between them both names are found, so the element name was not what hid
    // "After" above.
    EXPECT_EQ(Probe({"names", "has", "0", "Before", "has", "1", "After"}), "1\n1\n");
}
