/*
 * Exercises the making and unpacking of zip archives on real files in a temporary folder, and the
 * helper that runs work beside progress reports. Tests either build a source tree, archive it and
 * unpack it again, or craft an archive with CRawZip, whose entries can be made to lie, and try to
 * extract it. What happened is judged by result code, reason text, file bytes, modification times
 * and a listing of the whole folder tree, so that a stray or leftover file fails a test too.
 * Random-looking data comes from seeded generators, which makes each run repeat the last.
 */
#include "framework/zip/archive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "framework/filesystem/tempfolder.h"
#include "framework/zip/izip.h"
#include "framework/zip/writefault.h"
#include "rawzip.h"
#include "support/shell.h"

using Kolm::Zip::SArchive;

namespace {

// The int results of CreateArchive and ExtractArchive. Cancelled is kept apart from Failure
// because a cancel the caller asked for is no error.
enum : int {
    Success = 0,
    Failure = 1,
    Cancelled = 2,
};

// Records progress; asks to cancel at call number `cancelAt` (1-based).
class CProgress : public Kolm::Zip::IZip
{
public:
    // With the default 0 the object only records: the test for m_cancelAt > 0 comes first and
    // keeps it from asking for a cancel.
    explicit CProgress(int cancelAt = 0) : m_cancelAt(cancelAt) {}
    bool OnZipProgress(double percent) override
    {
        calls.push_back(percent);
        // True asks for the cancel. With >= instead of == the answer stays true if the work
        // reports again after being told to stop; the tests compare calls.size() to see that it
        // does not.
        return m_cancelAt > 0 && int(calls.size()) >= m_cancelAt;
    }
    std::vector<double> calls;

private:
    int m_cancelAt;
};

// Cancels at the first report of bytes written.
class CCancelAtFirstChunk : public Kolm::Zip::IZip
{
public:
    // Reports of 0 percent are let through, since checking the archive's directory reports before
    // any data is written. CProgress(1) would already stop there.
    bool OnZipProgress(double percent) override
    {
        calls.push_back(percent);
        return percent > 0;
    }
    std::vector<double> calls;
};

// A file that cannot be opened reads as an empty string, so comparing with "" does not prove that
// the file exists; Exists or Tree is needed for that.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream data;
    data << file.rdbuf();
    return data.str();
}

// An mtime of 0 means "leave the time of writing", so this helper cannot date a file to 1970-01-01
// 00:00:00 UTC.
void WriteFile(const std::string& path, const std::string& data, time_t mtime = 0)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data.data(), std::streamsize(data.size()));
    // Closed before utime: data still in the stream's buffer would be written later and move the
    // modification time to now.
    file.close();
    if (mtime != 0) {
        utimbuf times{mtime, mtime};
        utime(path.c_str(), &times);
    }
}

// Whole seconds are all that is compared. A missing file gives -1, which differs from the times
// expected by the callers here.
time_t MTime(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : time_t(-1);
}

// lstat looks at the name itself, so a link counts as existing even when its target does not.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Every file and folder below `root`, relative, folders with a final "/".
std::set<std::string> Tree(const std::string& root, const std::string& prefix = "")
{
    std::set<std::string> out;
    DIR* dir = opendir((root + "/" + prefix).c_str());
    // A folder that is missing gives the same empty set as one that is empty.
    if (dir == nullptr)
        return out;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string rel = prefix + name;
        struct stat st;
        // lstat keeps links from being followed: a link to a folder is listed by its bare name and
        // not descended into. The tests with links count on this to tell a link from a real
        // folder.
        lstat((root + "/" + rel).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out.insert(rel + "/");
            // The root stays the same and the prefix grows, so names from any depth are relative
            // to the first root: with prefix "sub/" the folder "deeper" comes out as
            // "sub/deeper/".
            for (const std::string& sub : Tree(root, rel + "/"))
                out.insert(sub);
        } else {
            out.insert(rel);
        }
    }
    closedir(dir);
    return out;
}

// Repeatable filler: the same size and seed give the same bytes, so a test can build the expected
// data again instead of keeping it. The products wrap modulo 2^32, which unsigned arithmetic
// defines.
std::string Pattern(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat quickly; its lowest
        // byte would run in a cycle of 256.
        c = char(x >> 24);
    }
    return data;
}

// The shell's "command -v" exits with 0 only when it finds the command. Tests use this to leave
// out checks with tools the machine lacks.
bool HaveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Error output is joined to the normal output, so a failing check can print all the tool said. The
// status is the exit code, or -1 when the command did not run or did not exit normally, for
// example when a signal ended it.
std::string RunTool(const std::string& command, int* status)
{
    int rc = -1;
    std::string output = OrvanneTest::ShellOutput(command + " 2>&1", &rc);
    *status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

// ORVANNE_TEST_DATA has to be set by the build as a string, the folder that holds the test data.
std::string Fixture(const char* name)
{
    return std::string(ORVANNE_TEST_DATA) + "/framework/zip/" + name;
}

// GoogleTest makes a new object of this class for each test, so m_temp and m_files start afresh
// and no test sees the files of another.
class ArchiveTest : public ::testing::Test
{
protected:
    // Joins with a slash in any case: Path("") is the temporary folder itself with a final slash,
    // which is how whole-folder listings are asked for.
    std::string Path(const std::string& rel) const { return std::string(m_temp.GetPath().utf8_str()) + "/" + rel; }

    // A source tree with an odd and an even modification second, a nested
    // folder, an empty file, a non-ASCII name and a file of several chunks.
    wxArrayString MakeSourceTree()
    {
        // mkdir makes one level at a time, so the parents come first.
        mkdir(Path("src").c_str(), 0777);
        mkdir(Path("src/sub").c_str(), 0777);
        mkdir(Path("src/sub/deeper").c_str(), 0777);
        // The order here is the order of the returned list and of the entries in the archive;
        // OtherReadersAcceptOurArchives compares against it line by line. The literals are split
        // after \x9F because a hex escape takes in every hex digit that follows, and the "e" of
        // the name is one.
        m_files = {
            {"odd.txt", "odd second\n", 1700000001},
            {"even.txt", "even second\n", 1700000002},
            {"sub/empty.dat", "", 1600000003},
            {"sub/Gr\xC3\xBC\xC3\x9F"
             "e.txt",
             "Gr\xC3\xBC\xC3\x9F"
             "e\n",
             1650000000},
            {std::string(Kolm::Zip::ArchiveMetaFileName), "<root/>\n", 1650000011},
            {"sub/deeper/big.bin", Pattern(200000, 1), 1690000005},
        };
        wxArrayString list;
        for (const SSource& f : m_files) {
            WriteFile(Path("src/" + f.name), f.data, f.mtime);
            list.Add(wxString::FromUTF8(Path("src/" + f.name)));
        }
        return list;
    }

    // Needs MakeSourceTree to have run, as it compares with m_files. The listing at the end is
    // compared as a whole, so a file too many fails as well as one missing.
    void ExpectSameTree(const std::string& folder)
    {
        // The two folders have no entries of their own in m_files; they are expected because files
        // lie in them.
        std::set<std::string> expected = {"sub/", "sub/deeper/"};
        for (const SSource& f : m_files) {
            expected.insert(f.name);
            EXPECT_EQ(ReadFile(Path(folder + "/" + f.name)), f.data) << f.name;
            EXPECT_EQ(MTime(Path(folder + "/" + f.name)), f.mtime) << f.name;
        }
        EXPECT_EQ(Tree(Path(folder)), expected);
    }

    // The same path as a wxString, decoded as UTF-8 so that non-ASCII names do not depend on the
    // locale.
    wxString W(const std::string& rel) const { return wxString::FromUTF8(Path(rel)); }

    // One source file: the name is relative to the source folder, with forward slashes, and is
    // also the name expected in the archive.
    struct SSource
    {
        std::string name;
        std::string data;
        time_t mtime;
    };
    std::vector<SSource> m_files;
    Kolm::FileSystem::CTempFolder m_temp;
};

} // namespace

TEST_F(ArchiveTest, RoundTripKeepsBytesAndTimesToTheSecond)
{
    const wxArrayString files = MakeSourceTree();
    CProgress created;
    ASSERT_EQ(SArchive(W("out.zip"), &created).CreateArchive(files, W("src")), Success);
    ASSERT_FALSE(created.calls.empty());
    // Starts at 1 to compare each report with the one before it; equal neighbours are allowed, a
    // step back is not.
    for (size_t i = 1; i < created.calls.size(); ++i)
        EXPECT_GE(created.calls[i], created.calls[i - 1]);
    EXPECT_DOUBLE_EQ(created.calls.back(), 100.0);

    // The least number of reports expected below comes from the source tree: 200000 bytes in
    // chunks of 65535 are three full chunks and a rest of 3395, so four, and the four other files
    // that are not empty need one each. The empty file adds none.
    CProgress extracted;
    ASSERT_EQ(SArchive(W("out.zip"), &extracted).ExtractArchive(W("dst/nested")), Success);
    ExpectSameTree("dst/nested");
    EXPECT_DOUBLE_EQ(extracted.calls.back(), 100.0);
    // Chunks of at most 65535 bytes while extracting: the big file alone
    // needs four.
    EXPECT_GE(extracted.calls.size(), 4u + 4u);

    // A second extraction over the first replaces the files.
    WriteFile(Path("dst/nested/odd.txt"), "changed");
    // The changed file has other bytes, another length and the current time, so the comparison
    // fails unless both content and date are restored.
    ASSERT_EQ(SArchive(W("out.zip"), nullptr).ExtractArchive(W("dst/nested")), Success);
    ExpectSameTree("dst/nested");
}

// A moment of the local day, as the zip date keeps it.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so June 2023 is year 123 and month 5.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time holds on that day; a fixed 0 would be
    // an hour off in summer in many zones.
    t.tm_isdst = -1;
    return mktime(&t);
}

// Instrument files are dated up to 2106 and a file may carry any time, the
// second before 1970 too: the archive takes each. The zip date holds local
// times from 1980 to 2107: those come back to the second, and other readers
// see them in both headers; a time outside becomes the nearest the zip date
// holds. (The zip stream's own date writing put every date outside
// 1980-2038 at 2097-12-31.)
TEST_F(ArchiveTest, FilesOfAnyDateAreArchived)
{
    mkdir(Path("src").c_str(), 0777);
    // Both limits are local times, since a zip date has no time zone. Their time_t values
    // therefore differ from machine to machine and are computed here rather than written as
    // numbers.
    const time_t earliest = LocalTime(1980, 1, 1, 0, 0, 0);
    const time_t latest = LocalTime(2107, 12, 31, 23, 59, 59);
    // "restored" is the time expected after extraction: equal to mtime inside the range of the zip
    // date, else the nearer limit. 4294967295 is 2^32 - 1, the last second an unsigned 32-bit time
    // can hold. The 2049 pair differs by one second, to cover an even and an odd one.
    const struct
    {
        const char* name;
        time_t mtime;
        time_t restored;
    } cases[] = {
        {"before1970", time_t(-1), earliest},
        {"in1975", LocalTime(1975, 6, 1, 12, 0, 1), earliest},
        {"first", earliest, earliest},
        {"in2038", time_t(2145961125), time_t(2145961125)},
        {"in2049", time_t(2500000001), time_t(2500000001)},
        {"in2049even", time_t(2500000000), time_t(2500000000)},
        {"last", time_t(4294967295), time_t(4294967295)},
        {"latest", latest, latest},
        {"in2200", LocalTime(2200, 1, 1, 0, 0, 0), latest},
    };
    wxArrayString files;
    std::string expectedDates;
    for (const auto& c : cases) {
        // The name doubles as the content, so mixed-up entries would show when the files are read
        // back.
        WriteFile(Path(std::string("src/") + c.name), c.name);
        // The first value is the access time, the second the modification time. The result is
        // asserted because a file system that cannot hold such a date would leave nothing to test.
        const struct timespec times[2] = {{c.mtime, 0}, {c.mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Path(std::string("src/") + c.name).c_str(), times, 0), 0);
        files.Add(W(std::string("src/") + c.name));
        // The expected line is built from the restored time, not the original one, as an
        // out-of-range date is already moved to the limit in the archive.
        struct tm t;
        ASSERT_NE(localtime_r(&c.restored, &t), nullptr);
        char line[80];
        // The zip date counts in steps of two seconds, so the lowest bit of the second is cleared:
        // 2500000001 falls on second 41 and other readers show 40. The odd second is kept
        // elsewhere, in the extra field.
        std::snprintf(line, sizeof line, "%s %04d-%02d-%02d %02d:%02d:%02d\n", c.name, t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec & ~1);
        expectedDates += line;
    }
    wxString reason;
    ASSERT_EQ(SArchive(W("out.zip"), nullptr).CreateArchive(files, W("src"), &reason), Success) << reason;
    ASSERT_EQ(SArchive(W("out.zip"), nullptr).ExtractArchive(W("dst")), Success);
    for (const auto& c : cases) {
        EXPECT_EQ(ReadFile(Path(std::string("dst/") + c.name)), c.name);
        EXPECT_EQ(MTime(Path(std::string("dst/") + c.name)), c.restored) << c.name;
    }

    // The date of each entry as another reader finds it in the central
    // directory, and the same in the local header.
    if (HaveTool("python3")) {
        // The local header has a fixed part of 30 bytes with time and date, two little-endian
        // 16-bit words, at offsets 10 to 13. The script decodes them by hand and compares them
        // with the date zipfile takes from the central directory. When they differ it adds " local
        // ..." to the line, which then no longer matches expectedDates.
        const std::string script =
            "import struct, sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "for i in z.infolist():\n"
            "    z.fp.seek(i.header_offset)\n"
            "    t, d = struct.unpack('<HH', z.fp.read(30)[10:14])\n"
            "    local = ((d >> 9) + 1980, (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63, (t & 31) * 2)\n"
            "    print(i.filename, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time,\n"
            "          end='\\n' if local == i.date_time else ' local %s\\n' % (local,))\n";
        WriteFile(Path("dates.py"), script);
        int status = 0;
        const std::string out = RunTool("python3 '" + Path("dates.py") + "' '" + Path("out.zip") + "'", &status);
        EXPECT_EQ(status, 0) << out;
        // Compared as one text, so the entries also have to come in the order in which the files
        // were listed.
        EXPECT_EQ(out, expectedDates);
    }
}

// What other zip readers see in our archives: a clean test, stored entries,
// the one-byte extra field marking odd seconds, and UTF-8 names.
TEST_F(ArchiveTest, OtherReadersAcceptOurArchives)
{
    const wxArrayString files = MakeSourceTree();
    ASSERT_EQ(SArchive(W("out.zip"), nullptr).CreateArchive(files, W("src")), Success);
    int status = 0;

    // Each tool is used only where it is installed, so the test proves as much as the machine
    // allows.
    if (HaveTool("unzip")) {
        const std::string out = RunTool("unzip -t '" + Path("out.zip") + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    }
    if (HaveTool("zipinfo")) {
        const std::string out = RunTool("zipinfo -v '" + Path("out.zip") + "'", &status);
        EXPECT_EQ(status, 0) << out;
        size_t stored = 0;
        // Walks through all places where the verbose listing names a method. The label is 19
        // characters long, so the search for the value starts right after it, and 13 is the length
        // of "none (stored)".
        for (size_t at = out.find("compression method:"); at != std::string::npos;
             at = out.find("compression method:", at + 1)) {
            EXPECT_EQ(out.compare(out.find_first_not_of(' ', at + 19), 13, "none (stored)"), 0);
            ++stored;
        }
        // Without the count, a listing in which the label was not found at all would pass the
        // loop.
        EXPECT_EQ(stored, m_files.size());
    }
    if (HaveTool("python3")) {
        // testzip reads every entry and returns None when all checksums hold. Each line then gives
        // name, method (0 is stored), extra field and the second modulo 2.
        const std::string script = "import sys, zipfile\n"
                                   "z = zipfile.ZipFile(sys.argv[1])\n"
                                   "assert z.testzip() is None\n"
                                   "for i in z.infolist():\n"
                                   "    print(i.filename, i.compress_type, i.extra.decode(), i.date_time[5] % 2)\n";
        WriteFile(Path("check.py"), script);
        const std::string out = RunTool("python3 '" + Path("check.py") + "' '" + Path("out.zip") + "'", &status);
        EXPECT_EQ(status, 0) << out;
        // The last column is 0 throughout, since a zip date holds even seconds; the third column
        // carries the odd one. odd.txt ends in ...001 and has mark 1, even.txt ends in ...002 and
        // has mark 0.
        const std::string expected = "odd.txt 0 1 0\n"
                                     "even.txt 0 0 0\n"
                                     "sub/empty.dat 0 1 0\n"
                                     "sub/Gr\xC3\xBC\xC3\x9F"
                                     "e.txt 0 0 0\n"
                                     "meta.xml 0 1 0\n"
                                     "sub/deeper/big.bin 0 1 0\n";
        EXPECT_EQ(out, expected);
    }
    // Reported as skipped only if neither of the two main readers was there; the checks made with
    // zipinfo alone are not counted as enough.
    if (!HaveTool("unzip") && !HaveTool("python3"))
        GTEST_SKIP() << "neither unzip nor python3 installed";
}

TEST_F(ArchiveTest, ExtractsArchivesOfOtherWriters)
{
    // The content the fixtures are expected to hold, rebuilt by formula: byte 35 is 245, byte 36
    // is 252 % 251 = 1. The text below is 200 times nine characters, 1800 in all. Fixtures made
    // anew must use the same formulas.
    std::string data(3000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 7) % 251);
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "la la la ";

    struct SCase
    {
        const char* fixture;
        bool hasEmptyFolder;
        bool hasUtf8Name;
    } const cases[] = {
        {"infozip-stored.zip", true, false},
        {"infozip-deflated.zip", true, false},
        {"python-mixed.zip", false, true},
    };
    for (const SCase& c : cases) {
        // Each fixture gets a destination of its own, or files of an earlier one would make up for
        // files missing here.
        const std::string dest = std::string("x-") + c.fixture;
        CProgress progress;
        ASSERT_EQ(SArchive(wxString::FromUTF8(Fixture(c.fixture)), &progress).ExtractArchive(W(dest)), Success)
            << c.fixture;
        // The common content of the fixtures. "sub/" appears because files lie in it.
        std::set<std::string> expected = {"hello.txt", "sub/", "sub/data.bin", "sub/text.txt"};
        if (c.hasUtf8Name) {
            expected.insert("Gr\xC3\xBC\xC3\x9F"
                            "e.txt");
            EXPECT_EQ(ReadFile(Path(dest +
                                    "/Gr\xC3\xBC\xC3\x9F"
                                    "e.txt")),
                      "Gr\xC3\xBC\xC3\x9F"
                      "e\n");
        }
        EXPECT_EQ(Tree(Path(dest)), expected) << c.fixture << ": empty folders are not created";
        EXPECT_EQ(ReadFile(Path(dest + "/hello.txt")), "Hello, archive!\n") << c.fixture;
        EXPECT_EQ(ReadFile(Path(dest + "/sub/data.bin")), data) << c.fixture;
        EXPECT_EQ(ReadFile(Path(dest + "/sub/text.txt")), text) << c.fixture;
        EXPECT_DOUBLE_EQ(progress.calls.back(), 100.0) << c.fixture;
    }
}

// Hostile names fail the whole archive before anything is written, inside
// or outside the destination.
TEST_F(ArchiveTest, RefusesNamesThatLeaveTheDestination)
{
    mkdir(Path("box").c_str(), 0777);
    // The leading slash is cut off here and put back in the list below, so the entry names a real
    // place inside the box, where the listing would show a file written there.
    const std::string absolute = Path("box/abs.txt").substr(1); // made absolute below
    const std::string names[] = {
        "../escape.txt",
        "a/../../escape.txt",
        "a/b/../../../escape.txt",
        "/" + absolute,
        "..\\escape.txt",
        "C:/escape.txt",
        "a/..",
        "../",
    };
    // The good entry stands first: had extraction started before all names were checked, good.txt
    // would already be on disk. The listing must show the archive alone, so not even the folders
    // of the destination may have been made. "a/.." is refused as well, although it leads back to
    // the destination and not out of it.
    for (const std::string& name : names) {
        CRawZip zip;
        zip.Add("good.txt", "fine");
        zip.Add(name, "evil");
        ASSERT_TRUE(zip.WriteTo(Path("box/evil.zip")));
        EXPECT_EQ(SArchive(W("box/evil.zip"), nullptr).ExtractArchive(W("box/dest/inner")), Failure) << name;
        EXPECT_EQ(Tree(Path("box")), std::set<std::string>{"evil.zip"}) << name;
    }
}

// Archivers that pack "." name every entry "./...", with "./" itself first:
// the same names as without the dots.
TEST_F(ArchiveTest, DotPartsAreReadAsTheSameNames)
{
    // "./" names the destination itself and must not be taken for an empty or refused name.
    // "./Program/./Bank 1/" and "Program/./Bank 1/b.txt" have to meet in the same folder, with the
    // dots dropped at the start and in the middle.
    CRawZip zip;
    for (const char* folder : {"./", "./Program/", "./Program/./Bank 1/"})
        zip.Add(folder, "");
    zip.Add("./Program/a.txt", "a");
    zip.Add("Program/./Bank 1/b.txt", "b");
    zip.Add("./c.txt", "c");
    ASSERT_TRUE(zip.WriteTo(Path("dots.zip")));
    wxString reason;
    ASSERT_EQ(SArchive(W("dots.zip"), nullptr).ExtractArchive(W("out"), &reason), Success) << reason;
    EXPECT_TRUE(reason.empty());
    EXPECT_EQ(Tree(Path("out")),
              (std::set<std::string>{"Program/", "Program/a.txt", "Program/Bank 1/", "Program/Bank 1/b.txt", "c.txt"}));
    EXPECT_EQ(ReadFile(Path("out/Program/Bank 1/b.txt")), "b");
}

TEST_F(ArchiveTest, BrokenArchivesFail)
{
    // Only the second entry is damaged, so the archive as a whole has to fail even though its
    // first entry is intact.
    CRawZip badCrc;
    badCrc.Add("first.txt", "intact");
    CRawZip::SEntry entry{"second.txt", Pattern(1000, 2), {}};
    entry.badCrc = true;
    badCrc.Add(entry);
    ASSERT_TRUE(badCrc.WriteTo(Path("badcrc.zip")));
    EXPECT_EQ(SArchive(W("badcrc.zip"), nullptr).ExtractArchive(W("d1")), Failure);

    // Cut into the data of the only entry.
    CRawZip whole;
    // The first 2000 bytes end inside the 5000 bytes of data. The directory, which a zip keeps at
    // its end, is cut off as well.
    whole.Add("data.bin", Pattern(5000, 3));
    WriteFile(Path("cut.zip"), whole.Bytes().substr(0, 2000));
    EXPECT_EQ(SArchive(W("cut.zip"), nullptr).ExtractArchive(W("d2")), Failure);

    WriteFile(Path("notzip.zip"), "this is not an archive at all");
    EXPECT_EQ(SArchive(W("notzip.zip"), nullptr).ExtractArchive(W("d3")), Failure);
    EXPECT_EQ(SArchive(W("missing.zip"), nullptr).ExtractArchive(W("d4")), Failure);
}

TEST_F(ArchiveTest, EmptyListAndFolderOnlyArchives)
{
    // An empty list makes a valid archive and succeeds, while extracting an archive without
    // entries counts as a failure.
    ASSERT_EQ(SArchive(W("empty.zip"), nullptr).CreateArchive(wxArrayString(), W("")), Success);
    ASSERT_TRUE(Exists(Path("empty.zip")));
    EXPECT_EQ(SArchive(W("empty.zip"), nullptr).ExtractArchive(W("d1")), Failure);

    CRawZip folders;
    folders.Add("one/", "");
    folders.Add("one/two/", "");
    ASSERT_TRUE(folders.WriteTo(Path("folders.zip")));
    // An archive that has entries, though folders only, succeeds. The folders are not created, as
    // a folder is made for the files in it.
    EXPECT_EQ(SArchive(W("folders.zip"), nullptr).ExtractArchive(W("d2")), Success);
    EXPECT_TRUE(Tree(Path("d2")).empty());
}

// The one-byte extra field "1" adds a second to the entry's even zip time;
// anything else leaves the time as stored.
TEST_F(ArchiveTest, OddSecondMarkOfForeignArchives)
{
    // The mark must be exactly one byte: "1x" begins with the right character and is still
    // ignored.
    struct SCase
    {
        std::string extra;
        int addedSeconds;
    } const cases[] = {
        {"1", 1}, {"0", 0}, {"", 0}, {"2", 0}, {"1x", 0},
    };
    for (const SCase& c : cases) {
        CRawZip zip;
        zip.Add(CRawZip::SEntry{"f.txt", "x", c.extra});
        ASSERT_TRUE(zip.WriteTo(Path("m.zip")));
        ASSERT_EQ(SArchive(W("m.zip"), nullptr).ExtractArchive(W("m")), Success) << c.extra;
        // Builds 2023-06-01 12:00:00 local time, the date expected for CRawZip's entries. It goes
        // through mktime, so the test holds in any time zone.
        struct tm local = {};
        local.tm_year = 2023 - 1900;
        local.tm_mon = 5;
        local.tm_mday = 1;
        local.tm_hour = 12;
        local.tm_isdst = -1;
        EXPECT_EQ(MTime(Path("m/f.txt")), mktime(&local) + c.addedSeconds) << "extra '" << c.extra << "'";
    }
}

TEST_F(ArchiveTest, CancelStopsAfterFirstChunk)
{
    const wxArrayString files = MakeSourceTree();
    ASSERT_EQ(SArchive(W("out.zip"), nullptr).CreateArchive(files, W("src")), Success);

    // Only the big file, so that the first chunk is one of its own.
    CRawZip zip;
    zip.Add("big.bin", Pattern(200000, 4));
    ASSERT_TRUE(zip.WriteTo(Path("big.zip")));
    // The callback asks for the cancel after the first chunk has been written, so exactly one
    // report above 0 is expected and the file holds 65535 of its 200000 bytes.
    CCancelAtFirstChunk cancel;
    EXPECT_EQ(SArchive(W("big.zip"), &cancel).ExtractArchive(W("part")), Cancelled);
    EXPECT_EQ(std::count_if(cancel.calls.begin(), cancel.calls.end(), [](double p) { return p > 0; }), 1);
    EXPECT_EQ(ReadFile(Path("part/big.bin")).size(), 65535u) << "the partly written file stays";
    // The directory is read and checked first, with reports of its own: a
    // cancel there stops before anything is written.
    CProgress early(1);
    EXPECT_EQ(SArchive(W("big.zip"), &early).ExtractArchive(W("early")), Cancelled);
    // One report, at 0.0: the cancel was heeded at once and no second report followed.
    EXPECT_EQ(early.calls, std::vector<double>{0.0});
    struct stat st;
    EXPECT_NE(::stat(Path("early/big.bin").c_str(), &st), 0) << "nothing is written";

    // A cancelled create leaves the previous archive exactly as it was and
    // no temporary file beside it.
    const std::string before = ReadFile(Path("out.zip"));
    // Taken after the extractions above, so that what they left behind belongs to the expected
    // state and only traces of the cancelled create would show.
    const std::set<std::string> treeBefore = Tree(Path(""));
    CProgress cancelCreate(1);
    wxArrayString other;
    // The list differs from the one the archive was made of; an archive replaced in spite of the
    // cancel would have other bytes.
    other.Add(W("src/sub/deeper/big.bin"));
    EXPECT_EQ(SArchive(W("out.zip"), &cancelCreate).CreateArchive(other, W("src")), Cancelled);
    EXPECT_EQ(cancelCreate.calls.size(), 1u);
    EXPECT_EQ(ReadFile(Path("out.zip")), before);
    EXPECT_EQ(Tree(Path("")), treeBefore);

    // Without a previous archive nothing is left behind.
    CProgress cancelNew(1);
    EXPECT_EQ(SArchive(W("new.zip"), &cancelNew).CreateArchive(other, W("src")), Cancelled);
    EXPECT_FALSE(Exists(Path("new.zip")));
    EXPECT_EQ(Tree(Path("")), treeBefore);
}

// The archive's end (its directory, the dates put right) runs beside the
// caller: it reports too, every byte done, and a cancel asked there leaves
// the previous archive as it was and nothing beside it.
TEST_F(ArchiveTest, TheArchivesEndReportsAndCanBeCancelled)
{
    const wxArrayString files = MakeSourceTree();
    ASSERT_EQ(SArchive(W("out.zip"), nullptr).CreateArchive(files, W("src")), Success);
    // Bytes and listing are both kept: the first shows that the old archive was not touched, the
    // second that no temporary file stayed beside it.
    const std::string before = ReadFile(Path("out.zip"));
    const std::set<std::string> treeBefore = Tree(Path(""));

    // Stops at the first report after the one of the last bytes.
    class CCancelAtEnd : public Kolm::Zip::IZip
    {
    public:
        bool OnZipProgress(double percent) override
        {
            calls.push_back(percent);
            // Thanks to the short-circuit, full counts only the reports of 100 percent. The first
            // comes with the last bytes written and is answered with false; the second belongs to
            // the end of the archive and asks for the cancel.
            return percent == 100.0 && ++full == 2;
        }
        std::vector<double> calls;
        int full = 0;
    } cancel;
    EXPECT_EQ(SArchive(W("out.zip"), &cancel).CreateArchive(files, W("src")), Cancelled);
    // Exactly 2 shows that the end phase did report, and that nothing was reported once the cancel
    // had been asked for.
    EXPECT_EQ(cancel.full, 2);
    EXPECT_EQ(cancel.calls.back(), 100.0) << "no report after the cancel";
    EXPECT_EQ(ReadFile(Path("out.zip")), before);
    EXPECT_EQ(Tree(Path("")), treeBefore);
}

// The caller reports for as long as the work runs, and a cancel reaches the
// work, which still ends before the call returns.
TEST(RunBesideReports, ReportsUntilTheWorkEndsAndPassesTheCancelOn)
{
    class CCount : public Kolm::Zip::IZip
    {
    public:
        explicit CCount(int cancelAt) : m_cancelAt(cancelAt) {}
        bool OnZipProgress(double percent) override
        {
            EXPECT_EQ(percent, 42.0);
            // The count after adding is compared, so the first report is number 1 and a cancelAt
            // of 0 is not met.
            return ++calls == m_cancelAt;
        }
        // Atomic because the work reads it on its own thread while the caller's thread is counting
        // up.
        std::atomic<int> calls{0};

    private:
        int m_cancelAt;
    };
    // Polls once a millisecond and gives up after 60 seconds, so a missing report or cancel fails
    // the test instead of hanging it. The condition is asked once more at the end, as it may have
    // come true just at the deadline.
    const auto waitFor = [](const std::function<bool()>& met) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!met() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return met();
    };

    const std::thread::id caller = std::this_thread::get_id();
    CCount reports(0);
    // Plain bools are enough here: the work sets them, and they are read after RunBesideReports
    // has returned, when the work is over.
    bool sawThree = false;
    bool ended = false;
    // The work holds out until three reports have come in, which proves that reporting goes on
    // while it runs. The return value tells whether a cancel was asked for, so it is false here.
    EXPECT_FALSE(Kolm::Zip::RunBesideReports(&reports, 42.0, [&](const std::atomic<bool>& cancel) {
        EXPECT_NE(std::this_thread::get_id(), caller);
        sawThree = waitFor([&] { return reports.calls >= 3; });
        EXPECT_FALSE(cancel);
        ended = true;
    }));
    EXPECT_TRUE(sawThree);
    EXPECT_TRUE(ended);

    // The second report asks for the cancel. The work does nothing but wait for the flag, so it
    // ends early only if the request is passed on to it.
    CCount cancelling(2);
    bool stopped = false;
    EXPECT_TRUE(Kolm::Zip::RunBesideReports(
        &cancelling, 42.0, [&](const std::atomic<bool>& cancel) { stopped = waitFor([&] { return cancel.load(); }); }));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(cancelling.calls, 2) << "no report after the cancel";

    // Without a callback the work runs on the calling thread.
    std::thread::id ran;
    // With nobody to report to, no second thread is needed; the noted thread id must be that of
    // the caller.
    EXPECT_FALSE(
        Kolm::Zip::RunBesideReports(nullptr, 0.0, [&](const std::atomic<bool>&) { ran = std::this_thread::get_id(); }));
    EXPECT_EQ(ran, caller);
}

// The latest percent the work put is what is reported, and the one it ends
// with is reported too, however soon after it the work ends.
TEST(RunBesideReports, ReportsTheLatestPercentAndTheLastOne)
{
    // The mutex guards m_calls because the reports add to it while the work looks through it from
    // its own thread.
    class CRecord : public Kolm::Zip::IZip
    {
    public:
        bool OnZipProgress(double percent) override
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(percent);
            return false;
        }
        bool Saw(double percent)
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            return std::find(m_calls.begin(), m_calls.end(), percent) != m_calls.end();
        }
        // Returns a copy made under the lock, so the caller can go through it without holding the
        // mutex.
        std::vector<double> Calls()
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            return m_calls;
        }

    private:
        std::mutex m_mutex;
        std::vector<double> m_calls;
    } record;
    const auto waitFor = [](const std::function<bool()>& met) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!met() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return met();
    };

    // Shared by both sides: the work stores into it and the reports read it. The atomic itself is
    // handed over, as a plain double would be fixed at 0.0 for the whole run.
    std::atomic<double> percent{0.0};
    bool sawTen = false;
    bool sawSixty = false;
    // Waiting after 10 and after 60 makes sure each was reported before it is overwritten. After
    // 100 the work ends without waiting, so that value arrives only if a last report is made once
    // the work is done.
    EXPECT_FALSE(Kolm::Zip::RunBesideReports(&record, percent, [&](const std::atomic<bool>&) {
        percent = 10.0;
        sawTen = waitFor([&] { return record.Saw(10.0); });
        percent = 60.0;
        sawSixty = waitFor([&] { return record.Saw(60.0); });
        percent = 100.0;
    }));
    EXPECT_TRUE(sawTen);
    EXPECT_TRUE(sawSixty);
    const std::vector<double> calls = record.Calls();
    ASSERT_FALSE(calls.empty());
    // Values may repeat, as reports go on while the percent stands still, but they must not go
    // back.
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
    EXPECT_EQ(calls.back(), 100.0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 100.0), 1) << "the last one once";
}

TEST_F(ArchiveTest, CreateFailuresKeepPreviousArchive)
{
    const wxArrayString files = MakeSourceTree();
    ASSERT_EQ(SArchive(W("out.zip"), nullptr).CreateArchive(files, W("src")), Success);
    // This file exists and is readable; what makes it wrong is that it lies beside the base folder
    // and so has no name relative to it.
    WriteFile(Path("outside.txt"), "not below the base");
    const std::string before = ReadFile(Path("out.zip"));
    const std::set<std::string> treeBefore = Tree(Path(""));

    // Two of the cases begin with a good file, so the failure has to undo or forestall work on an
    // archive that could have been started.
    struct SCase
    {
        std::vector<std::string> files;
        const char* label;
    } const cases[] = {
        {{"src/odd.txt", "src/missing.txt"}, "a file that does not exist"},
        {{"src/odd.txt", "outside.txt"}, "a file outside the base"},
        {{"src/sub"}, "a folder instead of a file"},
    };
    for (const SCase& c : cases) {
        wxArrayString list;
        for (const std::string& f : c.files)
            list.Add(W(f));
        EXPECT_EQ(SArchive(W("out.zip"), nullptr).CreateArchive(list, W("src")), Failure) << c.label;
        EXPECT_EQ(ReadFile(Path("out.zip")), before) << c.label;
        EXPECT_EQ(Tree(Path("")), treeBefore) << c.label;
    }

    // A source that cannot be read once writing has begun.
    WriteFile(Path("src/locked.txt"), "secret");
    chmod(Path("src/locked.txt").c_str(), 0);
    // Root may read a file whatever its mode, so the case cannot be brought about there and is
    // left out.
    if (geteuid() != 0) {
        wxArrayString list;
        list.Add(W("src/odd.txt"));
        list.Add(W("src/locked.txt"));
        EXPECT_EQ(SArchive(W("out.zip"), nullptr).CreateArchive(list, W("src")), Failure);
        EXPECT_EQ(ReadFile(Path("out.zip")), before);
    }
    // Mode back to normal, so the file no longer stands in the way of what follows.
    chmod(Path("src/locked.txt").c_str(), 0644);

    // An archive path in a folder that does not exist.
    EXPECT_EQ(SArchive(W("nowhere/out.zip"), nullptr).CreateArchive(files, W("src")), Failure);
}

TEST_F(ArchiveTest, DestinationThatCannotBeCreatedFailsBeforeWriting)
{
    const wxArrayString files = MakeSourceTree();
    ASSERT_EQ(SArchive(W("out.zip"), nullptr).CreateArchive(files, W("src")), Success);
    // A plain file in the middle of the path: no folder can be made below it, and extraction must
    // neither replace nor change it.
    WriteFile(Path("blocker"), "a file where a folder should be");
    EXPECT_EQ(SArchive(W("out.zip"), nullptr).ExtractArchive(W("blocker/dest")), Failure);
    EXPECT_EQ(ReadFile(Path("blocker")), "a file where a folder should be");
}

// A link already lying in the destination is not written through.
TEST_F(ArchiveTest, DoesNotWriteThroughLinksInDestination)
{
    // The target lies outside the destination, so writing through the link would change a file the
    // archive has no business with.
    WriteFile(Path("precious.txt"), "keep me");
    mkdir(Path("dest").c_str(), 0777);
    ASSERT_EQ(symlink(Path("precious.txt").c_str(), Path("dest/link.txt").c_str()), 0);
    CRawZip zip;
    zip.Add("link.txt", "overwritten");
    ASSERT_TRUE(zip.WriteTo(Path("link.zip")));
    // The link is refused, not replaced by a new file.
    EXPECT_EQ(SArchive(W("link.zip"), nullptr).ExtractArchive(W("dest")), Failure);
    EXPECT_EQ(ReadFile(Path("precious.txt")), "keep me");
}

// Crafted archives, each refused with result 1. The tree around the
// destination is listed afterwards: nothing lands outside it, and inside it
// only what came before the refused entry.
TEST_F(ArchiveTest, CraftedArchivesAreRefused)
{
    using SEntry = CRawZip::SEntry;
    const auto entry = [](const std::string& name, const std::string& data) { return SEntry{name, data, {}}; };
    // The directory at the end of a zip names "good2.txt", while the header before the data names
    // "../escape.txt". A check of the directory alone would miss the second name.
    SEntry localName = entry("good2.txt", "x");
    localName.localName = "../escape.txt";
    SEntry centralCrc = entry("second.txt", "data");
    centralCrc.badCentralCrc = true;
    SEntry localSize = entry("second.txt", "data");
    localSize.badLocalSize = true;
    SEntry badCrc = entry("second.txt", Pattern(1000, 5));
    badCrc.badCrc = true;
    // 16 MiB of zeros in about 16 KiB, declared as 1000 bytes.
    SEntry bomb = entry("bomb.bin", std::string(16 << 20, '\0'));
    // The data really unpacks to 16777216 bytes, so a declared size of 1000 has to stop the
    // unpacking rather than be trusted.
    bomb.deflate = true;
    bomb.declaredSize = 1000;
    SEntry huge = entry("huge.bin", "small");
    // In a zip directory 0xFFFFFFFF is also the mark for "see the zip64 field", so it is not
    // simply a large size.
    huge.declaredSize = 0xFFFFFFFF;
    SEntry zip64LocalSize = entry("second.txt", "data");
    zip64LocalSize.badZip64LocalSize = true;
    // The zip stream cannot read the 64-bit sizes that follow zip64 data.
    SEntry zip64Descriptor = entry("second.txt", "data");
    zip64Descriptor.zip64Descriptor = true;
    SEntry zip64Missing = entry("second.txt", "data");
    zip64Missing.missingZip64Field = true;
    SEntry zip64Huge = entry("huge.bin", "small");
    // 0x80000000 is 2147483648, exactly 2 GiB. It lies above what an archive entry may hold,
    // though the headers agree, so this case gets a reason of its own.
    zip64Huge.declaredSize = 0x80000000;
    SEntry zip64LocalName = localName;

    // The last two fields have defaults, so the cases without them can stop at "written".
    struct SCase
    {
        const char* label;
        std::string reason; // as the refusal tells it
        std::vector<SEntry> entries;
        // Links made in the destination before extracting: {link, target}.
        std::vector<std::pair<std::string, std::string>> links;
        // Extracted before the refused entry is met.
        std::set<std::string> written;
        // How many entries the archive's end record claims beyond those present.
        uint16_t overCount = 0;
        bool zip64 = false;
    };
    // Tied to the order of the cases: "absolute" is the fourth, and the loop numbers the boxes
    // from 0, so it runs in "c3". A case put in before it needs a new number here, or the target
    // would lie outside the box that is listed.
    const std::string absolute = Path("c3/outside/abs.txt");
    // "written" shows when a refusal comes. Bad names, disagreeing headers and a damaged directory
    // are found before any output, so it is empty there. Links in the way, a wrong checksum and
    // the deflate bomb are found at the entry itself, after the good entry has been extracted. The
    // name with a NUL is built with its length, 15, as the literal would otherwise end at the NUL.
    const SCase cases[] = {
        {"parent part",
         "\"../escape.txt\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry("../escape.txt", "evil")},
         {},
         {}},
        {"parent part deeper",
         "\"a/b/../../../escape.txt\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry("a/b/../../../escape.txt", "evil")},
         {},
         {}},
        {"parent part alone",
         "\"a/..\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry("a/..", "evil")},
         {},
         {}},
        {"absolute",
         "\"" + absolute + "\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry(absolute, "evil")},
         {},
         {}},
        {"backslash parent",
         "\"..\\escape.txt\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry("..\\escape.txt", "evil")},
         {},
         {}},
        {"backslash absolute",
         "\"\\escape.txt\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry("\\escape.txt", "evil")},
         {},
         {}},
        {"drive",
         "\"C:/escape.txt\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry("C:/escape.txt", "evil")},
         {},
         {}},
        {"drive relative",
         "\"C:escape.txt\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry("C:escape.txt", "evil")},
         {},
         {}},
        {"link at the first level",
         "\"dirlink/x.txt\": a link, or something other than a folder or file, stands in its way",
         {entry("good.txt", "ok"), entry("dirlink/x.txt", "evil")},
         {{"dirlink", "../outside"}},
         {"good.txt"}},
        {"link at the first level, folders below",
         "\"dirlink/new/deeper/x.txt\": a link, or something other than a folder or file, stands in its way",
         {entry("good.txt", "ok"), entry("dirlink/new/deeper/x.txt", "evil")},
         {{"dirlink", "../outside"}},
         {"good.txt"}},
        {"link at a deeper level",
         "\"sub/link/x.txt\": a link, or something other than a folder or file, stands in its way",
         {entry("sub/good.txt", "ok"), entry("sub/link/x.txt", "evil")},
         {{"sub/link", "../../outside"}},
         {"sub/", "sub/good.txt"}},
        {"link as the file",
         "\"file.txt\": a link, or something other than a folder or file, stands in its way",
         {entry("good.txt", "ok"), entry("file.txt", "evil")},
         {{"file.txt", "../outside/keep.txt"}},
         {"good.txt"}},
        {"NUL in a name",
         "\"Program/a\\x00b.txt\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry(std::string("Program/a\0b.txt", 15), "evil")},
         {},
         {}},
        {"control character in a name",
         "\"a\\x0Ab.txt\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry("a\nb.txt", "evil")},
         {},
         {}},
        {"names disagree", "\"good2.txt\": its headers disagree", {entry("good.txt", "ok"), localName}, {}, {}},
        {"checksums disagree", "\"second.txt\": its headers disagree", {entry("good.txt", "ok"), centralCrc}, {}, {}},
        {"sizes disagree", "\"second.txt\": its headers disagree", {entry("good.txt", "ok"), localSize}, {}, {}},
        {"directory over-counted",
         "not a zip archive, or its directory is damaged",
         {entry("good.txt", "ok")},
         {},
         {},
         1},
        {"bad checksum",
         "\"second.txt\": damaged (its data does not match its size and checksum)",
         {entry("good.txt", "ok"), badCrc},
         {},
         {"good.txt"}},
        {"deflate bomb",
         "\"bomb.bin\": damaged (its data does not match its size and checksum)",
         {entry("good.txt", "ok"), bomb},
         {},
         {"good.txt"}},
        {"declares 4 GB", "\"huge.bin\": its headers disagree", {entry("good.txt", "ok"), huge}, {}, {}},
        {"zip64: parent part",
         "\"../escape.txt\": unsafe name (absolute, with \"..\" or a control character)",
         {entry("good.txt", "ok"), entry("../escape.txt", "evil")},
         {},
         {},
         0,
         true},
        {"zip64: names disagree",
         "\"good2.txt\": its headers disagree",
         {entry("good.txt", "ok"), zip64LocalName},
         {},
         {},
         0,
         true},
        {"zip64: local size disagrees",
         "\"second.txt\": its headers disagree",
         {entry("good.txt", "ok"), zip64LocalSize},
         {},
         {},
         0,
         true},
        {"zip64: sizes in a descriptor",
         "\"second.txt\": its headers disagree",
         {entry("good.txt", "ok"), zip64Descriptor},
         {},
         {},
         0,
         true},
        {"zip64: saturated fields, no zip64 field",
         "\"second.txt\": its headers disagree",
         {entry("good.txt", "ok"), zip64Missing},
         {},
         {},
         0,
         true},
        {"zip64: declares 2 GiB",
         "\"huge.bin\": 2 GiB or larger, more than an archive can hold",
         {entry("good.txt", "ok"), zip64Huge},
         {},
         {},
         0,
         true},
        {"zip64: directory over-counted",
         "not a zip archive, or its directory is damaged",
         {entry("good.txt", "ok")},
         {},
         {},
         1,
         true},
    };
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh box for each case, with the destination and an "outside" folder side by side, so
        // that both what is written and what escapes shows in one listing.
        const std::string box = "c" + std::to_string(n++);
        ASSERT_EQ(mkdir(Path(box).c_str(), 0777), 0);
        ASSERT_EQ(mkdir(Path(box + "/outside").c_str(), 0777), 0);
        ASSERT_EQ(mkdir(Path(box + "/dest").c_str(), 0777), 0);
        WriteFile(Path(box + "/outside/keep.txt"), "keep me");
        std::set<std::string> expected = {"evil.zip", "outside/", "outside/keep.txt", "dest/"};
        for (const auto& link : c.links) {
            // A link below a folder needs that folder first: for "sub/link" the slash is at 3, so
            // "dest/sub" is made and "dest/sub/" is expected.
            const size_t slash = link.first.rfind('/');
            if (slash != std::string::npos) {
                mkdir(Path(box + "/dest/" + link.first.substr(0, slash)).c_str(), 0777);
                expected.insert("dest/" + link.first.substr(0, slash + 1));
            }
            // A relative target is resolved from the folder the link stands in, which is why
            // "dirlink" uses "../outside" and "sub/link" needs "../../outside".
            ASSERT_EQ(symlink(link.second.c_str(), Path(box + "/dest/" + link.first).c_str()), 0);
            // Expected without a final slash, as Tree does not follow links. The link itself must
            // still be there afterwards.
            expected.insert("dest/" + link.first);
        }
        for (const std::string& w : c.written)
            expected.insert("dest/" + w);

        CRawZip zip;
        for (const SEntry& e : c.entries)
            zip.Add(e);
        // Both settings change how the archive is written out, so they come before WriteTo.
        zip.OverCount(c.overCount);
        zip.Zip64(c.zip64);
        ASSERT_TRUE(zip.WriteTo(Path(box + "/evil.zip")));
        wxString reason;
        EXPECT_EQ(SArchive(W(box + "/evil.zip"), nullptr).ExtractArchive(W(box + "/dest"), &reason), Failure);
        // The whole text is compared, which also fixes how names are shown: control characters
        // appear as \x00 or \x0A and not raw.
        EXPECT_EQ(reason.utf8_string(), c.reason);
        EXPECT_EQ(Tree(Path(box)), expected);
        EXPECT_EQ(ReadFile(Path(box + "/outside/keep.txt")), "keep me");
        // One level above the box, which the listing of the box cannot see.
        EXPECT_FALSE(Exists(Path("escape.txt")));
    }
}

// Archives beyond 4 GiB keep sizes, offsets and counts in zip64 records and
// fields. A hole before the first entry puts the entries beyond 4 GiB at no
// cost in disk space; the odd-second mark stands after the zip64 field.
TEST_F(ArchiveTest, ExtractsZip64Archives)
{
    // 4294967296 + 12345 = 4294979641, too large for a 32-bit offset. The cast comes before the
    // shift because 4 << 30 does not fit in an int.
    constexpr uint64_t Beyond4GiB = (uint64_t(4) << 30) + 12345;
    struct SCase
    {
        const char* label;
        uint64_t hole;
    } const cases[] = {
        {"zip64 fields, small offsets", 0},
        {"entries beyond 4 GiB", Beyond4GiB},
    };
    const std::string big = Pattern(150000, 7);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        CRawZip zip;
        zip.Zip64(true);
        // The third value is the extra field: "1" adds the odd second, "0" does not. It has to be
        // found although a zip64 field stands before it.
        zip.Add(CRawZip::SEntry{"odd.txt", "odd second", "1"});
        zip.Add(CRawZip::SEntry{"sub/", "", {}});
        zip.Add(CRawZip::SEntry{"sub/big.bin", big, "0"});
        zip.Add(CRawZip::SEntry{"sub/empty.dat", "", "0"});
        ASSERT_TRUE(zip.WriteTo(Path("z64.zip"), c.hole));
        struct stat st;
        ASSERT_EQ(stat(Path("z64.zip").c_str(), &st), 0);
        // Shows that the hole really is in the file, or the second case would repeat the first
        // with small offsets.
        ASSERT_GE(uint64_t(st.st_size), c.hole);

        CProgress progress;
        ASSERT_EQ(SArchive(W("z64.zip"), &progress).ExtractArchive(W("out")), Success);
        EXPECT_EQ(Tree(Path("out")), (std::set<std::string>{"odd.txt", "sub/", "sub/big.bin", "sub/empty.dat"}));
        EXPECT_EQ(ReadFile(Path("out/odd.txt")), "odd second");
        EXPECT_EQ(ReadFile(Path("out/sub/big.bin")), big);
        // The difference is compared because the entries share the same stored date; only the mark
        // can make them differ, and the time zone drops out.
        EXPECT_EQ(MTime(Path("out/odd.txt")) - MTime(Path("out/sub/big.bin")), 1) << "the odd-second mark";
        EXPECT_DOUBLE_EQ(progress.calls.back(), 100.0);
        ::unlink(Path("z64.zip").c_str());
    }
}

// Whatever CreateArchive writes, ExtractArchive reads back byte for byte,
// with its times: trees of seeded random names (nested, non-ASCII, dotted),
// sizes (empty, around the chunk size, several chunks) and times.
TEST_F(ArchiveTest, WhatCreateWritesExtractReadsBack)
{
    const std::vector<std::string> parts = {"a",
                                            "Bank 01",
                                            "x.y",
                                            "Gr\xC3\xBC\xC3\x9F"
                                            "e",
                                            ".hidden",
                                            "n-_()",
                                            "\xE2\x82\xAC"};
    // The chunk size and its neighbours: 65535 bytes fill one chunk, 65536 need a second one for a
    // single byte, and 200001 take three full chunks and a rest. The number of sizes has to match
    // the next(6) below.
    const size_t sizes[] = {0, 1, 65535, 65536, 65537, 200001};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The seed alone decides names, sizes and times, so a failure can be repeated from the
        // number in the trace.
        uint32_t x = seed;
        // Gives a value from 0 to below - 1, so below must not be 0. The lowest eight bits are
        // dropped because they repeat after few steps.
        const auto next = [&x](uint32_t below) {
            x = x * 1103515245u + 12345u;
            return (x >> 8) % below;
        };
        const std::string root = "p" + std::to_string(seed);
        mkdir(Path(root).c_str(), 0777);
        mkdir(Path(root + "/src").c_str(), 0777);
        std::map<std::string, std::pair<std::string, time_t>> expected;
        wxArrayString list;
        const uint32_t count = 1 + next(12);
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            // Depth 0, 1 or 2; at 0 the file lies directly in the source folder.
            const uint32_t depth = next(3);
            for (uint32_t d = 0; d < depth; ++d) {
                name += parts[next(uint32_t(parts.size()))] + std::to_string(d) + "/";
                // The result is not looked at: two files may draw the same folder, and the second
                // mkdir then finds it there.
                mkdir(Path(root + "/src/" + name).c_str(), 0777);
            }
            // The running number makes each file name unique, so no file overwrites another and
            // the map holds them all. With parts "a" and "x.y" a name may be "a0/x.y-3.bin".
            name += parts[next(uint32_t(parts.size()))] + "-" + std::to_string(i) + ".bin";
            // About half the files take one of the edge sizes, the others any size up to 299999.
            const size_t size = next(2) == 0 ? sizes[next(6)] : next(300000);
            // From 1500000000 to 1699999999, odd and even; not 0, which WriteFile would take as
            // "no time given".
            const time_t mtime = 1500000000 + time_t(next(200000000));
            // There are at most 12 files in a tree, so seed * 100 + i differs for every file of
            // every tree, and swapped contents would show.
            expected[name] = {Pattern(size, seed * 100 + i), mtime};
            WriteFile(Path(root + "/src/" + name), expected[name].first, mtime);
            list.Add(W(root + "/src/" + name));
        }
        ASSERT_EQ(SArchive(W(root + "/a.zip"), nullptr).CreateArchive(list, W(root + "/src")), Success);
        ASSERT_EQ(SArchive(W(root + "/a.zip"), nullptr).ExtractArchive(W(root + "/out")), Success);
        std::set<std::string> files;
        // Folders are left out by their final slash. Files are compared as a set of names, so that
        // extra ones are noticed too.
        for (const std::string& path : Tree(Path(root + "/out"))) {
            if (path.back() != '/')
                files.insert(path);
        }
        std::set<std::string> names;
        for (const auto& e : expected) {
            names.insert(e.first);
            EXPECT_EQ(ReadFile(Path(root + "/out/" + e.first)), e.second.first) << e.first;
            EXPECT_EQ(MTime(Path(root + "/out/" + e.first)), e.second.second) << e.first;
        }
        EXPECT_EQ(files, names);
    }
}

// A full disk or a folder that may not be written, at each point of the
// writing: the job fails with the folder and the cause, the previous archive
// stays as it was, nothing is left beside it, and no toolkit assertion goes
// off (a toolkit built with its checks would show each as a dialog).
TEST_F(ArchiveTest, WriteFailuresNameTheFolderAndTheCause)
{
    const wxArrayString files = MakeSourceTree();
    // The archive gets a folder of its own, where any temporary file left beside it is easy to
    // see.
    mkdir(Path("box").c_str(), 0777);
    ASSERT_EQ(SArchive(W("box/out.zip"), nullptr).CreateArchive(files, W("src")), Success);
    const std::string before = ReadFile(Path("box/out.zip"));
    // Static, so that the handler can use it without a capture; wxSetAssertHandler takes a plain
    // function pointer, and a lambda with captures does not convert to one.
    static int assertions = 0;
    wxAssertHandler_t previous = wxSetAssertHandler(
        [](const wxString&, int, const wxString&, const wxString&, const wxString&) { ++assertions; });

    using Kolm::Zip::SWriteFault;
    struct SCase
    {
        const char* label;
        // As the cases use it: the first value is the error for a folder that may not be written,
        // the second the error when writing, the third how many bytes go through before it.
        SWriteFault fault;
        const char* cause;
        // CheckWritable writes too little to meet a late fault: it fails with room for 0 or 10
        // bytes and passes with 100000. The last case leaves out the final 100 bytes of an archive
        // like the first one, which falls in its directory, after all file data.
        bool probeFails;
    } const cases[] = {
        {"folder may not be written", {EACCES, 0, 0}, "Permission denied", true},
        {"read-only file system", {EROFS, 0, 0}, "Read-only file system", true},
        {"disk full from the start", {0, ENOSPC, 0}, "No space left on device", true},
        {"disk full in the first header", {0, ENOSPC, 10}, "No space left on device", true},
        {"disk full inside the big file", {0, ENOSPC, 100000}, "No space left on device", false},
        {"disk full at the directory", {0, ENOSPC, before.size() - 100}, "No space left on device", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        assertions = 0;
        // The fault stays set until it is replaced, so it covers both CreateArchive and the probe
        // below. It is cleared after them, before the next case or test writes an archive.
        Kolm::Zip::SetWriteFaultForTest(c.fault);
        wxString reason;
        EXPECT_EQ(SArchive(W("box/out.zip"), nullptr).CreateArchive(files, W("src"), &reason), Failure);
        EXPECT_EQ(reason, W("box") + ": " + c.cause);
        wxString probe;
        EXPECT_EQ(SArchive(W("box/out.zip"), nullptr).CheckWritable(&probe), !c.probeFails);
        // When the probe passes, the reason must be empty.
        EXPECT_EQ(probe, c.probeFails ? W("box") + ": " + c.cause : wxString());
        Kolm::Zip::SetWriteFaultForTest(SWriteFault());
        EXPECT_EQ(assertions, 0);
        EXPECT_EQ(ReadFile(Path("box/out.zip")), before);
        EXPECT_EQ(Tree(Path("box")), std::set<std::string>{"out.zip"});
    }
    // Put back, or assertions in later tests would only be counted here and not reported.
    wxSetAssertHandler(previous);

    // Starts with a text so that the check below proves that success clears the reason, rather
    // than leaving it alone.
    wxString reason = "unchanged";
    EXPECT_TRUE(SArchive(W("box/new.zip"), nullptr).CheckWritable(&reason));
    EXPECT_EQ(reason, wxString());
    // The probe for an archive that does not exist yet must not leave one behind, nor a trial
    // file.
    EXPECT_EQ(Tree(Path("box")), std::set<std::string>{"out.zip"});
}

// A file of 2 GiB is named before anything is written.
TEST_F(ArchiveTest, FileTooLargeForAnArchiveIsNamed)
{
    const wxArrayString files = MakeSourceTree();
    const std::string large = Path("src/sub/large.bin");
    {
        // Creates the file empty; the block closes it before its size is changed.
        std::ofstream file(large, std::ios::binary);
    }
    // One byte more than the largest entry allowed, the smallest size that has to be refused.
    ASSERT_EQ(truncate(large.c_str(), off_t(Kolm::Zip::MaxEntrySize) + 1), 0); // sparse
    wxArrayString list = files;
    // Second in the list, after a good file, so the sizes must all be looked at before writing
    // starts for no archive to be left.
    list.Insert(W("src/sub/large.bin"), 1);
    wxString reason;
    EXPECT_EQ(SArchive(W("out.zip"), nullptr).CreateArchive(list, W("src"), &reason), Failure);
    EXPECT_EQ(reason, W("src/sub/large.bin") + ": 2 GiB or larger, more than an archive can hold");
    EXPECT_FALSE(Exists(Path("out.zip")));
}
