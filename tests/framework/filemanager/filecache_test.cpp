/*
 * Tests a cache of sample files on disk, kept as a Data folder with an XML index that gives each
 * name a date and time. AddFile brings files in, Lookup and CopyFromCacheAsync find them by name
 * and CRC-32, and a size limit drops the oldest. Copying out runs in a thread whose result reaches
 * the receiver once the test runs its event loop, so the tests pump that loop before they count
 * callbacks. Thread classes that stall or cannot start make the timing certain. The index is also
 * tested by itself, including a process killed while it saves.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "framework/filemanager/cachedb.h"
#include "framework/filemanager/filecache.h"
#include "framework/filemanager/cache_fixture.h"
#include "framework/filemanager/util/util_fixture.h"
#include "framework/filestream/metadata.h"
#include "support/threadloop.h"

using Kolm::FileManager::CCacheDb;
using Kolm::FileManager::CCopyThread;
using Kolm::FileManager::CFileCache;
using Kolm::FileManager::CLocalFile;
using Kolm::FileManager::CLocalFilePtr;
using Kolm::FileManager::ICacheCopy;
using Kolm::FileManager::SCacheKey;
using UtilTest::CTempDir;

namespace {

// Counts the calls instead of setting a flag, so that a second callback for one copy would be
// noticed.
struct CReceiver : ICacheCopy
{
    void OnCacheCopyDone(bool ok) override
    {
        ++calls;
        success = ok;
    }
    int calls = 0;
    bool success = false;
};

// Byte i is i * 31 + seed, cut to eight bits: seed 1 gives 1, 32, 63 and so on. Another seed
// changes each byte, so files with different seeds differ in content even at equal size.
std::vector<uint8_t> Payload(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + seed);
    return bytes;
}

// A sample container with a version-1 header (its CRC-32 is in the header).
wxString MakeSample(const CTempDir& dir, const wxString& name, size_t size = 4096, uint8_t seed = 1)
{
    const wxString path = dir.File(name);
    // A fatal check cannot stand in a function that returns a value; on failure the path is
    // returned all the same.
    EXPECT_TRUE(UtilTest::WriteContainer(path, "vsmp", 0, 0, Payload(size, seed)));
    return path;
}

// Reads the file anew at each call, so the value belongs to the content on disk at that moment.
uint32_t CrcOf(const wxString& path)
{
    return CLocalFile::Create(path)->GetMetaData()->GetCRC();
}

// A cache_db.xml with the given entries {name, "date time"}.
void WriteDb(const wxString& path, const std::vector<std::pair<std::string, std::string>>& entries,
             const std::string& version = "1")
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"" + version + "\">\n";
    for (const auto& [name, when] : entries) {
        // `when` must have the form "2021-02-03 04:05:06": ten characters of date, a blank that is
        // skipped, then the time. Nothing is checked or escaped, which lets a test write
        // impossible dates but rules out names with XML's special characters.
        xml +=
            "  <entry date=\"" + when.substr(0, 10) + "\" time=\"" + when.substr(11) + "\" name=\"" + name + "\"/>\n";
    }
    xml += "</root>\n";
    // The temporary file object is closed at the end of this statement, so the index is complete
    // on disk before a cache reads it.
    wxFFile(path, "wb").Write(xml.data(), xml.size());
}

wxString ReadText(const wxString& path)
{
    const std::vector<uint8_t> bytes = UtilTest::ReadBytes(path);
    return wxString::FromUTF8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace

TEST(FileCache, AddLookUpCopyOutAndReloadAfterRestart)
{
    CTempDir dir;
    const wxString folder = dir.File("cache");
    const wxString source = MakeSample(dir, "Grand.vsmp", 300000, 7);
    const uint32_t crc = CrcOf(source);
    // The key needs a real CRC-32; without one the lookups below would mean nothing.
    ASSERT_NE(crc, Kolm::FileStream::CMetaData::NoCRC);
    const SCacheKey key{"Grand.vsmp", crc};
    const wxString out = dir.File("out.vsmp");
    {
        // Lives in its own block so that it is gone before the index on disk is examined and a
        // second cache opens the same folder.
        CFileCache cache(folder, 100);
        EXPECT_EQ(cache.GetFolder(), folder);
        EXPECT_EQ(cache.AddFile(CLocalFile::Create(source)), 0);
        EXPECT_EQ(UtilTest::ReadBytes(folder + "/Data/Grand.vsmp"), UtilTest::ReadBytes(source));

        bool valid = false;
        // The return value tells whether the lookup itself worked, the flag whether the cache has
        // that file. A wrong CRC-32 and an unknown name are therefore both 0 with false.
        EXPECT_EQ(cache.Lookup(key, &valid), 0);
        EXPECT_TRUE(valid);
        EXPECT_EQ(cache.Lookup(SCacheKey{"Grand.vsmp", crc + 1}, &valid), 0);
        EXPECT_FALSE(valid);
        EXPECT_EQ(cache.Lookup(SCacheKey{"Other.vsmp", crc}, &valid), 0);
        EXPECT_FALSE(valid);

        CReceiver receiver;
        ASSERT_EQ(cache.CopyFromCacheAsync(key, CLocalFile::Create(out), &receiver), 0);
        EXPECT_EQ(receiver.calls, 0); // never from inside the call
        // The result is delivered through the event loop, so it cannot arrive before the loop
        // runs.
        ASSERT_TRUE(TestLoop::RunUntil([&] { return receiver.calls > 0; }));
        EXPECT_TRUE(receiver.success);
        EXPECT_EQ(UtilTest::ReadBytes(out), UtilTest::ReadBytes(source));

        // A key that does not match is refused by the return value at once, and no callback
        // follows.
        EXPECT_EQ(cache.CopyFromCacheAsync(SCacheKey{"Grand.vsmp", crc ^ 1}, CLocalFile::Create(out), &receiver), 1);
        EXPECT_EQ(cache.CopyFromCacheAsync(SCacheKey{"Missing.vsmp", crc}, CLocalFile::Create(out), &receiver), 1);
        // Gives a stray callback of the refused copies the chance to arrive before the calls are
        // counted.
        ASSERT_TRUE(TestLoop::RunUntilWorkersEnded());
        EXPECT_EQ(receiver.calls, 1);
    }
    const wxString db = folder + "/cache_db.xml";
    ASSERT_TRUE(wxFileName::FileExists(db));
    EXPECT_EQ(CacheTest::XmlLint(db), 0);
    EXPECT_TRUE(ReadText(db).Contains("name=\"Grand.vsmp\""));

    // A new cache on the same folder (the next run) finds the copy.
    CFileCache again(folder, 100);
    bool valid = false;
    EXPECT_EQ(again.Lookup(key, &valid), 0);
    EXPECT_TRUE(valid);
}

TEST(FileCache, AddFileCases)
{
    CTempDir dir;
    CFileCache cache(dir.File("cache"), 100);
    const wxString data = cache.GetDataFolder();

    const wxString first = MakeSample(dir, "Pad.vsmp", 2000, 1);
    ASSERT_EQ(cache.AddFile(CLocalFile::Create(first)), 0);
    // The inode number identifies the file itself. If the second add had put a new file in its
    // place, the number would normally differ although name and content are equal.
    const ino_t inode = CacheTest::Inode(data + "/Pad.vsmp");

    // Same name and CRC-32: nothing is copied.
    ASSERT_EQ(cache.AddFile(CLocalFile::Create(first)), 0);
    EXPECT_EQ(CacheTest::Inode(data + "/Pad.vsmp"), inode);

    // Same name, other content: the cached copy is replaced.
    CTempDir other;
    // Made in a second folder, because the first still holds a source of the same name.
    const wxString changed = MakeSample(other, "Pad.vsmp", 2500, 9);
    ASSERT_EQ(cache.AddFile(CLocalFile::Create(changed)), 0);
    EXPECT_EQ(UtilTest::ReadBytes(data + "/Pad.vsmp"), UtilTest::ReadBytes(changed));

    // Capital extensions are cacheable.
    EXPECT_EQ(cache.AddFile(CLocalFile::Create(MakeSample(dir, "Loud.VSMP4"))), 0);
    EXPECT_TRUE(wxFileName::FileExists(data + "/Loud.VSMP4"));

    // A version-0 container has its CRC-32 worked out from the payload.
    const wxString old = dir.File("Old.vsmp");
    ASSERT_TRUE(UtilTest::WriteContainer(old, "vsmp", 0, 0, Payload(5000, 4), 0));
    EXPECT_EQ(cache.AddFile(CLocalFile::Create(old)), 0);
    bool valid = false;
    EXPECT_EQ(cache.Lookup(SCacheKey{"Old.vsmp", CrcOf(old)}, &valid), 0);
    EXPECT_TRUE(valid);

    // Not cacheable: other types, missing files, plain files without a CRC.
    UtilTest::WriteBytes(dir.File("notes.txt"), {1, 2, 3});
    EXPECT_EQ(cache.AddFile(CLocalFile::Create(dir.File("notes.txt"))), 1);
    EXPECT_EQ(cache.AddFile(CLocalFile::Create(dir.File("gone.vsmp"))), 1);
    UtilTest::WriteBytes(dir.File("plain.vsmp"), {1, 2, 3, 4, 5});
    EXPECT_EQ(cache.AddFile(CLocalFile::Create(dir.File("plain.vsmp"))), 1);

    // A container whose payload no longer matches its CRC-32 is refused
    // and nothing of it lands in the cache.
    const wxString broken = MakeSample(dir, "Broken.vsmp", 3000, 3);
    std::vector<uint8_t> bytes = UtilTest::ReadBytes(broken);
    // Ten bytes from the end lies within the payload of 3000 bytes, so the CRC-32 in the header
    // stays as it was and no longer fits.
    bytes[bytes.size() - 10] ^= 0xFF;
    UtilTest::WriteBytes(broken, bytes);
    EXPECT_EQ(cache.AddFile(CLocalFile::Create(broken)), 4);
    EXPECT_FALSE(wxFileName::FileExists(data + "/Broken.vsmp"));

    wxArrayString leftovers;
    // The pattern is a wildcard, not a regular expression: it matches names that begin with a dot.
    // Hidden remains of a copy would be found, while the cached samples are passed over.
    wxDir::GetAllFiles(data, &leftovers, ".*", wxDIR_FILES | wxDIR_HIDDEN);
    // The message is evaluated on failure alone, so the first element is not touched while the
    // list is empty.
    EXPECT_TRUE(leftovers.empty()) << leftovers[0];
}

TEST(FileCache, TrimDeletesOldestFirstAndOnlyCacheableFilesInsideData)
{
    CTempDir dir;
    const wxString folder = dir.File("cache");
    const wxString data = folder + "/Data";
    ASSERT_TRUE(wxFileName::Mkdir(data, 0700, wxPATH_MKDIR_FULL));
    const off_t mb100 = 100 << 20;
    // 14 samples and a text file of 100 MB each: 1500 MB, 476 MB over 1024.
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 1; i <= 14; ++i) {
        const std::string name = wxString::Format("f%02d.vsmp", i).ToStdString();
        // A sparse file reports its full size without filling the disk, which makes 1500 MB
        // affordable in a test.
        ASSERT_TRUE(CacheTest::MakeSparse(data + "/" + name, mb100));
        // f01 to f04 are old (f04 oldest); the rest share one time, so the
        // fifth file to go is the first of them by name.
        entries.emplace_back(
            name, i <= 4 ? wxString::Format("2021-0%d-01 10:00:00", 5 - i).ToStdString() : "2022-06-01 10:00:00");
    }
    ASSERT_TRUE(CacheTest::MakeSparse(data + "/notes.txt", mb100));
    // Older than any sample, yet it has to stay: its size counts towards the total, but its type
    // is not cacheable.
    entries.emplace_back("notes.txt", "2019-01-01 00:00:00");
    // An entry that points outside the Data folder must never delete there.
    UtilTest::WriteBytes(folder + "/victim.vpno", {1});
    entries.emplace_back("../victim.vpno", "2018-01-01 00:00:00");
    // Has to be written before the cache is created, which takes the dates of use from it.
    WriteDb(folder + "/cache_db.xml", entries);

    CFileCache cache(folder, 10240);
    EXPECT_EQ(cache.GetUsedMB(), 1500u);
    // The files f04, f03, f02 and f01 free 400 MB, which is short of the 476 needed, so f05 goes
    // as well.
    EXPECT_EQ(cache.SetSizeLimit(1024), 0);
    EXPECT_EQ(cache.GetSizeLimit(), 1024u);

    std::set<std::string> left;
    wxArrayString files;
    wxDir::GetAllFiles(data, &files, wxEmptyString, wxDIR_FILES);
    // The listing has full paths in no promised order; bare names in a set make it comparable.
    for (const wxString& f : files)
        left.insert(wxFileName(f).GetFullName().ToStdString());
    const std::set<std::string> expected = {"f06.vsmp", "f07.vsmp", "f08.vsmp", "f09.vsmp", "f10.vsmp",
                                            "f11.vsmp", "f12.vsmp", "f13.vsmp", "f14.vsmp", "notes.txt"};
    EXPECT_EQ(left, expected);
    EXPECT_EQ(cache.GetUsedMB(), 1000u); // 500 MB went, at least the 476 over
    EXPECT_TRUE(wxFileName::FileExists(folder + "/victim.vpno"));
}

// Files added one by one past the limit: each add keeps the folder under it,
// the oldest going first, also after files went and others came.
TEST(FileCache, AddingPastTheLimitTrimsAsFilesCome)
{
    CTempDir dir;
    CFileCache cache(dir.File("cache"), 1);
    const auto left = [&] {
        std::set<std::string> names;
        wxArrayString files;
        wxDir::GetAllFiles(cache.GetDataFolder(), &files, wxEmptyString, wxDIR_FILES);
        for (const wxString& f : files)
            names.insert(wxFileName(f).GetFullName().ToStdString());
        return names;
    };
    // 400 KB each: the sixth file makes 2.3 MB, and the three oldest go.
    const struct
    {
        int first, last;
        std::set<std::string> kept;
    } waves[] = {
        {0, 4, {"s0.vsmp", "s1.vsmp", "s2.vsmp", "s3.vsmp", "s4.vsmp"}},
        {5, 5, {"s3.vsmp", "s4.vsmp", "s5.vsmp"}},
        {6, 8, {"s6.vsmp", "s7.vsmp", "s8.vsmp"}},
    };
    // The used size counts in whole megabytes. Five files of 400 KB are 2000 KB and still pass as
    // 1 MB, so the first wave keeps them all. The sixth makes 2400 KB, which is 2 MB, and without
    // the three oldest 1200 KB remain. In the last wave s6 and s7 fill up to five files again, and
    // s8 triggers the next trim.
    for (const auto& wave : waves) {
        for (int i = wave.first; i <= wave.last; ++i) {
            // Ties of the last use go by name: here the order of adding.
            ASSERT_EQ(cache.AddFile(
                          CLocalFile::Create(MakeSample(dir, wxString::Format("s%d.vsmp", i), 400 << 10, uint8_t(i)))),
                      0);
            EXPECT_LE(cache.GetUsedMB(), 1u) << "after s" << i;
        }
        EXPECT_EQ(left(), wave.kept) << "after s" << wave.last;
    }
}

TEST(FileCache, SizeLimits)
{
    CTempDir dir;
    CFileCache capped(dir.File("a"), 20000);
    // The constructor lowers a limit that is too large to the maximum. SetSizeLimit refuses one
    // instead, with 2, and keeps the limit it had; 10240 itself is still allowed.
    EXPECT_EQ(capped.GetSizeLimit(), 10240u);

    CFileCache cache(dir.File("b"), 500);
    EXPECT_EQ(cache.SetSizeLimit(10241), 2);
    EXPECT_EQ(cache.GetSizeLimit(), 500u);
    EXPECT_EQ(cache.SetSizeLimit(10240), 0);
    EXPECT_EQ(cache.GetSizeLimit(), 10240u);
}

TEST(FileCache, IndexIsRebuiltFromDataAndKeepsOnlyAsciiNames)
{
    CTempDir dir;
    const wxString folder = dir.File("cache");
    ASSERT_TRUE(wxFileName::Mkdir(folder + "/Data", 0700, wxPATH_MKDIR_FULL));
    UtilTest::WriteBytes(folder + "/Data/Plain.vsmp", {1});
    UtilTest::WriteBytes(folder + wxString::FromUTF8("/Data/Fl\xc3\xbcgel.vpno"), {1});
    UtilTest::WriteBytes(folder + "/Data/readme.txt", {1});
    // A foreign index counts as empty; the Data files come back.
    WriteDb(folder + "/cache_db.xml", {{"Old.vsmp", "2020-01-01 00:00:00"}}, "2");
    {
        // Creating and destroying the cache is enough to bring the index in line with the Data
        // folder.
        CFileCache cache(folder, 100);
    }
    const wxString xml = ReadText(folder + "/cache_db.xml");
    EXPECT_EQ(CacheTest::XmlLint(folder + "/cache_db.xml"), 0);
    EXPECT_TRUE(xml.Contains("name=\"Plain.vsmp\"")) << xml;
    EXPECT_FALSE(xml.Contains("Old.vsmp"));
    EXPECT_FALSE(xml.Contains("readme.txt"));
    // Looks for the plain end of the name, so the entry would be found however its first part had
    // been encoded.
    EXPECT_FALSE(xml.Contains("gel.vpno"));
}

TEST(CacheDb, LoadResultsAndEntryRules)
{
    CTempDir dir;
    const wxString path = dir.File("cache_db.xml");
    struct SCase
    {
        const char* label;
        const char* text; // null: no file
        int result;
    } cases[] = {
        {"missing", nullptr, 3},
        {"not xml", "<root version=\"1\"><entry", 1},
        {"no version", "<root/>", 5},
        {"version not a number", "<root version=\"x1\"/>", 5},
        {"other version", "<root version=\"2\"/>", 4},
        {"good", "<root version=\"1\"/>", 0},
    };
    for (const SCase& c : cases) {
        // Clears the file of the case before, so that "missing" really has none. On the first
        // round there is nothing to remove, which does no harm.
        std::remove(path.ToStdString().c_str());
        if (c.text != nullptr)
            wxFFile(path, "wb").Write(c.text, strlen(c.text));
        // Each case gets a new object, so no entries or state carry over from another load.
        CCacheDb db(path);
        EXPECT_EQ(db.Load(), c.result) << c.label;
    }

    // 125 characters and the extension of four make 129, a length that is turned away.
    const std::string longName(125, 'n');
    WriteDb(path,
            {{"a.vsmp", "2020-01-01 10:00:00"},
             {"a.vsmp", "2024-01-01 10:00:00"}, // the first one stays
             {"../up.vsmp", "2020-01-01 10:00:00"},
             {"..", "2020-01-01 10:00:00"},
             {"sub/x.vsmp", "2020-01-01 10:00:00"},
             {longName + ".vsm", "2020-01-01 10:00:00"}, // 129 characters
             {"baddate.vsmp", "2020-13-45 99:00:00"},
             {"b.vsmp", "2021-02-03 04:05:06"}});
    CCacheDb db(path);
    ASSERT_EQ(db.Load(), 0);
    // Entries dropped while loading do not mark the index as changed.
    EXPECT_FALSE(db.IsDirty());
    std::vector<std::string> names;
    for (const auto& [name, when] : db.GetEntries())
        names.push_back(name.ToStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"a.vsmp", "b.vsmp"}));
    // The year shows which of the two entries named a.vsmp was kept.
    EXPECT_EQ(db.GetEntries().at("a.vsmp").GetYear(), 2020);
    EXPECT_EQ(db.GetEntries().at("b.vsmp").Format("%Y-%m-%d %H:%M:%S"), "2021-02-03 04:05:06");
}

// The saving runs in a separate process, since it is going to be killed. Whatever the moment, the
// file under the real name must afterwards load with all 3000 entries, so a save may not write
// over the old index in place.
TEST(CacheDb, SaveKeepsTheIndexWholeWhenKilled)
{
    CTempDir dir;
    const wxString path = dir.File("cache_db.xml");
    const int count = 3000;
    // Killed by the file-size limit half-way through writing the second
    // version: the first one must still be there, whole.
    const pid_t limited =
        CacheTest::Spawn({ORVANNE_PROBE, "savedb", path.ToStdString(), std::to_string(count), "100000"});
    ASSERT_GT(limited, 0);
    int status = 0;
    ASSERT_EQ(waitpid(limited, &status, 0), limited);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The system sends this signal to a process that writes beyond its file-size limit. Seeing it
    // proves that the process died while writing and not of something else.
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    {
        CCacheDb db(path);
        ASSERT_EQ(db.Load(), 0);
        EXPECT_EQ(db.GetEntries().size(), static_cast<size_t>(count));
    }

    // Killed at some moment of a run of saves.
    for (int round = 0; round < 5; ++round) {
        const pid_t pid = CacheTest::Spawn({ORVANNE_PROBE, "savedb", path.ToStdString(), std::to_string(count)});
        ASSERT_GT(pid, 0);
        // Waits 5, 25, 45, 65 and 85 ms, so the kills fall on different moments of the saves.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * round + 5));
        // This signal cannot be caught, so the process has no chance to tidy up or finish its
        // file.
        kill(pid, SIGKILL);
        CacheTest::Wait(pid);
        CCacheDb db(path);
        ASSERT_EQ(db.Load(), 0) << "round " << round;
        EXPECT_EQ(db.GetEntries().size(), static_cast<size_t>(count));
    }
}

namespace {

// A copy that writes its first chunk and then waits until it is told to
// stop, so a test can act while it surely runs.
class CStallingCopy : public CCopyThread
{
public:
    using CCopyThread::CCopyThread;
    // Static because the cache creates the thread object and the test has no hold on it, atomic
    // because the worker sets it while the test reads it. It stays true after a copy, so a test
    // has to clear it before starting the next one.
    static std::atomic<bool> started;

protected:
    // Reports that the copy runs, then asks the base class every millisecond until that says stop.
    // The false it returns ends the copy, which therefore cannot finish by itself.
    bool KeepGoing() override
    {
        started = true;
        while (CCopyThread::KeepGoing())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
};
std::atomic<bool> CStallingCopy::started{false};

// Behaves as if the system had refused to create a thread.
class CUnstartableCopy : public CCopyThread
{
public:
    using CCopyThread::CCopyThread;

protected:
    bool CreateThread() override { return false; }
};

enum class EThread { Stalling, Unstartable };

class CTestCache : public CFileCache
{
public:
    CTestCache(const wxString& folder, EThread kind) : CFileCache(folder, 1000), m_kind(kind) {}

protected:
    // The cache asks this method for its copy thread, so the tests can exchange the thread while
    // the rest of the cache stays the real one.
    CCopyThread* CreateCopyThread(const wxString& source, const wxString& destination) override
    {
        if (m_kind == EThread::Unstartable)
            return new CUnstartableCopy(source, destination);
        return new CStallingCopy(source, destination);
    }

private:
    EThread m_kind;
};

// A cache holding one 3 MB sample, with its key.
struct SCopySetup
{
    // Holds the source, the cache and the output. The tests create this setup before the cache, so
    // the cache is destroyed first and the directory after it.
    CTempDir dir;
    wxString source;
    SCacheKey key;
    wxString out;

    SCopySetup()
    {
        source = MakeSample(dir, "Big.vsmp", 3 << 20, 5);
        key = SCacheKey{"Big.vsmp", CrcOf(source)};
        out = dir.File("out.vsmp");
    }
};

} // namespace

TEST(FileCacheCopy, ThreadThatCannotStartGivesAnError)
{
    SCopySetup s;
    CTestCache cache(s.dir.File("cache"), EThread::Unstartable);
    ASSERT_EQ(cache.AddFile(CLocalFile::Create(s.source)), 0);
    CReceiver receiver;
    // The failed start is told by the return value alone; the receiver must not hear of it as
    // well.
    EXPECT_EQ(cache.CopyFromCacheAsync(s.key, CLocalFile::Create(s.out), &receiver), 2);
    ASSERT_TRUE(TestLoop::RunUntilWorkersEnded());
    EXPECT_EQ(receiver.calls, 0);
}

// Whatever changes the cache has to end a running copy first. Each case starts a copy that stalls,
// makes one change and expects the partial output to be gone and a single failure to be reported.
TEST(FileCacheCopy, ChangesStopARunningCopyWhichReportsFailure)
{
    struct SCase
    {
        const char* label;
        std::function<void(CFileCache&, const SCopySetup&)> change;
    } cases[] = {
        {"SetSizeLimit", [](CFileCache& c, const SCopySetup&) { EXPECT_EQ(c.SetSizeLimit(0), 0); }},
        {"AddFile",
         [](CFileCache& c, const SCopySetup& s) {
             EXPECT_EQ(c.AddFile(CLocalFile::Create(MakeSample(s.dir, "B.vsmp"))), 0);
         }},
        {"SetFolder", [](CFileCache& c, const SCopySetup& s) { EXPECT_EQ(c.SetFolder(s.dir.File("moved")), 0); }},
    };
    for (const SCase& c : cases) {
        SCopySetup s;
        CTestCache cache(s.dir.File("cache"), EThread::Stalling);
        ASSERT_EQ(cache.AddFile(CLocalFile::Create(s.source)), 0);
        CReceiver receiver;
        // Still true from the case before; without this the wait below would end before the new
        // copy has begun.
        CStallingCopy::started = false;
        ASSERT_EQ(cache.CopyFromCacheAsync(s.key, CLocalFile::Create(s.out), &receiver), 0) << c.label;
        ASSERT_TRUE(TestLoop::RunUntil([] { return CStallingCopy::started.load(); }));
        ASSERT_TRUE(wxFileName::FileExists(s.out)) << c.label; // a part is written

        c.change(cache, s);
        // Checked before the loop runs again, so the change itself must have waited for the copy
        // to stop and its part to be removed.
        EXPECT_FALSE(wxFileName::FileExists(s.out)) << c.label; // the part is gone at once
        // The failure is still on its way through the event loop; the change must not call the
        // receiver directly.
        EXPECT_EQ(receiver.calls, 0) << c.label;
        ASSERT_TRUE(TestLoop::RunUntil([&] { return receiver.calls > 0; })) << c.label;
        EXPECT_FALSE(receiver.success) << c.label;
        // A second callback would have to show up by the time the workers are done.
        ASSERT_TRUE(TestLoop::RunUntilWorkersEnded());
        EXPECT_EQ(receiver.calls, 1) << c.label;
    }
}

TEST(FileCacheCopy, DestroyingTheCacheStopsTheCopyWithoutACallback)
{
    SCopySetup s;
    // Declared outside the block so that it outlives the cache. A callback that came too late
    // would then be counted instead of reaching a dead object.
    CReceiver receiver;
    {
        CTestCache cache(s.dir.File("cache"), EThread::Stalling);
        ASSERT_EQ(cache.AddFile(CLocalFile::Create(s.source)), 0);
        CStallingCopy::started = false;
        ASSERT_EQ(cache.CopyFromCacheAsync(s.key, CLocalFile::Create(s.out), &receiver), 0);
        ASSERT_TRUE(TestLoop::RunUntil([] { return CStallingCopy::started.load(); }));
    }
    EXPECT_FALSE(wxFileName::FileExists(s.out));
    // Runs the loop once more, as a callback still waiting there would be delivered now.
    ASSERT_TRUE(TestLoop::RunUntilWorkersEnded());
    EXPECT_EQ(receiver.calls, 0);
}

TEST(FileCacheCopy, BrokenCachedCopyIsRemovedInsteadOfCopied)
{
    SCopySetup s;
    CFileCache cache(s.dir.File("cache"), 100);
    ASSERT_EQ(cache.AddFile(CLocalFile::Create(s.source)), 0);
    const wxString cached = cache.GetDataFolder() + "/Big.vsmp";
    std::vector<uint8_t> bytes = UtilTest::ReadBytes(cached);
    bytes[bytes.size() / 2] ^= 0x55; // the header's CRC-32 stays, the payload differs
    UtilTest::WriteBytes(cached, bytes);

    CReceiver receiver;
    // The cached file is checked against its CRC-32 before the copy starts, so the damage is told
    // by the return value, with the same 4 that AddFile gives for a broken source.
    EXPECT_EQ(cache.CopyFromCacheAsync(s.key, CLocalFile::Create(s.out), &receiver), 4);
    EXPECT_FALSE(wxFileName::FileExists(cached));
    EXPECT_FALSE(wxFileName::FileExists(s.out));
    // Starts as true so that the false below has to come from Lookup.
    bool valid = true;
    EXPECT_EQ(cache.Lookup(s.key, &valid), 0);
    EXPECT_FALSE(valid);
}

TEST(FileCacheFolder, MovesCacheableFilesAndItsIndex)
{
    CTempDir dir;
    const wxString from = dir.File("from");
    const wxString to = dir.File("to");
    CFileCache cache(from, 100);
    const wxString a = MakeSample(dir, "A.vsmp", 1000, 1);
    const wxString b = MakeSample(dir, "B.vpno", 0, 2);
    ASSERT_EQ(cache.AddFile(CLocalFile::Create(a)), 0);
    // A piano container needs a sound file inside; this one is a plain copy.
    UtilTest::WriteBytes(from + "/Data/B.vpno", UtilTest::ReadBytes(b));
    UtilTest::WriteBytes(from + "/Data/keep.txt", {1});

    EXPECT_EQ(cache.SetFolder(from), 0); // the same string changes nothing
    EXPECT_EQ(cache.SetFolder(to), 0);
    EXPECT_EQ(cache.GetFolder(), to);
    EXPECT_TRUE(wxFileName::FileExists(to + "/Data/A.vsmp"));
    EXPECT_TRUE(wxFileName::FileExists(to + "/Data/B.vpno"));
    EXPECT_TRUE(wxFileName::FileExists(to + "/cache_db.xml"));
    EXPECT_FALSE(wxFileName::FileExists(from + "/Data/A.vsmp"));
    // The old index goes too, so the former folder no longer looks like a cache.
    EXPECT_FALSE(wxFileName::FileExists(from + "/cache_db.xml"));
    EXPECT_TRUE(wxFileName::FileExists(from + "/Data/keep.txt")); // not the cache's to move
    bool valid = false;
    EXPECT_EQ(cache.Lookup(SCacheKey{"A.vsmp", CrcOf(a)}, &valid), 0);
    EXPECT_TRUE(valid);
}

TEST(FileCacheFolder, FailedCopyDeletesNothingOfTheOldCache)
{
    CTempDir dir;
    const wxString from = dir.File("from");
    const wxString to = dir.File("to");
    CFileCache cache(from, 100);
    ASSERT_EQ(cache.AddFile(CLocalFile::Create(MakeSample(dir, "A.vsmp", 1000, 1))), 0);
    ASSERT_EQ(cache.AddFile(CLocalFile::Create(MakeSample(dir, "Z.vsmp", 1000, 2))), 0);
    // A folder where Z.vsmp should go makes its copy fail, after A's.
    ASSERT_TRUE(wxFileName::Mkdir(to + "/Data/Z.vsmp", 0700, wxPATH_MKDIR_FULL));

    // The originals may be deleted only after every copy has worked. Here A.vsmp is copied and
    // Z.vsmp fails, so the new copy of A is removed and the old folder stays in use with its files
    // and index.
    EXPECT_EQ(cache.SetFolder(to), 6);
    EXPECT_EQ(cache.GetFolder(), from);
    EXPECT_TRUE(wxFileName::FileExists(from + "/Data/A.vsmp"));
    EXPECT_TRUE(wxFileName::FileExists(from + "/Data/Z.vsmp"));
    EXPECT_TRUE(wxFileName::FileExists(from + "/cache_db.xml"));
    EXPECT_FALSE(wxFileName::FileExists(to + "/Data/A.vsmp")); // its copy was taken back
}

TEST(FileCacheFolder, UnusableFoldersFallBackToTheDefault)
{
    // Tests run with a private home, so the default folder is a scratch one.
    CFileCache cache(wxString(), 100);
    // An empty folder name stands for the default folder.
    EXPECT_EQ(cache.GetFolder(), CFileCache::GetDefaultFolder());
    EXPECT_TRUE(wxFileName::DirExists(cache.GetFolder() + "/Data"));
    // Cannot be made: resolves to the default folder, where the cache is.
    EXPECT_EQ(cache.SetFolder("/proc/orvanne/cache"), 5);

    CTempDir dir;
    // The constructor has no result to return, so with the same path it quietly takes the default
    // folder, where SetFolder reports 5.
    CFileCache fallback("/proc/orvanne/cache", 100);
    EXPECT_EQ(fallback.GetFolder(), CFileCache::GetDefaultFolder());
}
