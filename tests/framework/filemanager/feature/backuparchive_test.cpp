#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "framework/filemanager/feature/backuparchive.h"
#include "framework/filemanager/feature/backupmetadocument.h"
#include "framework/filemanager/util/question.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/product/productbase.h"
#include "framework/zip/archive.h"
#include "framework/zip/izip.h"
#include "support/shell.h"
#include "support/scriptedquestion.h"

using namespace Kolm::FileManager::Feature;

namespace {

void WriteText(const wxString& path, const std::string& text)
{
    wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    std::ofstream out(path.utf8_string(), std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadText(const wxString& path)
{
    std::ifstream in(path.utf8_string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HaveTool(const char* tool)
{
    int status = 0;
    OrvanneTest::ShellOutput(std::string("command -v ") + tool + " >/dev/null 2>&1", &status);
    return status == 0;
}

std::string Quote(const wxString& path)
{
    return "'" + path.utf8_string() + "'";
}

const char* const kValidMeta = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<backup file_version=\"1\" backup_format_version=\"1\" product_id=\"%s\" "
                               "product_version=\"%s\" product_build=\"%s\" product_content_version=\"%s\" "
                               "manager_version=\"%s\" manager_build=\"%s\"/>\n";

class CCancelAt : public Kolm::Zip::IZip
{
public:
    explicit CCancelAt(double percent) : m_percent(percent) {}
    bool OnZipProgress(double percent) override
    {
        ++m_calls;
        return percent >= m_percent;
    }
    int m_calls = 0;

private:
    double m_percent;
};

// Answers OK to every box and keeps what it showed.
class CRecordingQuestion : public TestSupport::CScriptedQuestion
{
public:
    CRecordingQuestion() { buttons.assign(16, Kolm::FileManager::SQuestion::ButtonOK); }
};

class BackupArchiveTest : public ::testing::Test
{
protected:
    wxString Root() const { return m_root.GetPath(); }
    wxString Out() const { return m_out.GetPath(); }
    wxString ArchivePath() const { return m_out.GetPath() + "/Backup 2026-12-12.vt3b"; }

    // An archive whose only entry is "meta.xml" with this text, or with no
    // entry besides one instrument file when meta is null.
    wxString MakeArchive(const char* meta)
    {
        Kolm::FileSystem::CTempFolder source;
        WriteText(source.GetPath() + "/Part/Bank A/one.vt3p", "data");
        wxArrayString files;
        files.Add(source.GetPath() + "/Part/Bank A/one.vt3p");
        if (meta != nullptr) {
            WriteText(source.GetPath() + "/meta.xml", meta);
            files.Add(source.GetPath() + "/meta.xml");
        }
        const wxString path = Out() + "/crafted.vt3b";
        const Kolm::Zip::CZipArchive archive(path, nullptr);
        EXPECT_EQ(archive.CreateArchive(files, source.GetPath()), 0);
        return path;
    }

    Kolm::FileSystem::CTempFolder m_root;
    Kolm::FileSystem::CTempFolder m_out;
    Kolm::FileSystem::CTempFolder m_extract;
};

std::string Meta(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f)
{
    char text[1024];
    std::snprintf(text, sizeof text, kValidMeta, a, b, c, d, e, f);
    return text;
}

} // namespace

TEST_F(BackupArchiveTest, MetaDocumentHasItsEightAttributesInOrderAndMatchesTheSchema)
{
    SBackupMetaValues values;
    values.productId = 0x2C;
    values.productVersion = 150;
    values.productBuild = 1234;
    values.productContentVersion = 3;
    values.managerVersion = 100;
    values.managerBuild = -7; // negative values are written and read as they are
    WriteText(Root() + "/Part/Bank/one.vt3p", "x");
    ASSERT_EQ(CreateBackupArchive(ArchivePath(), Root(), values, nullptr), EBackupArchiveResult::Ok);

    const std::string text = ReadText(Root() + "/meta.xml");
    EXPECT_NE(text.find("<backup file_version=\"1\" backup_format_version=\"1\" product_id=\"44\" "
                        "product_version=\"150\" product_build=\"1234\" product_content_version=\"3\" "
                        "manager_version=\"100\" manager_build=\"-7\"/>"),
              std::string::npos)
        << text;

    BackupMetaDocument read(Root() + "/meta.xml", true);
    ASSERT_TRUE(read.Read());
    const int32_t expected[] = {1, 1, 44, 150, 1234, 3, 100, -7};
    for (int i = 0; i < BackupMetaDocument::ValueCount; ++i)
        EXPECT_EQ(read.GetValue(i), expected[i]) << BackupMetaDocument::AttributeName(i);

    if (!HaveTool("xmllint"))
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    int status = 0;
    const std::string schema = ORVANNE_TEST_DATA "/framework/filemanager/feature/backup-meta.xsd";
    const std::string check = "xmllint --noout --schema '" + schema + "' ";
    OrvanneTest::ShellOutput(check + Quote(Root() + "/meta.xml") + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    // The schema is strict enough to refuse what a reader refuses.
    WriteText(Out() + "/bad.xml", Meta("1", "2", "3", "x", "5", "6"));
    OrvanneTest::ShellOutput(check + Quote(Out() + "/bad.xml") + " 2>/dev/null", &status);
    EXPECT_NE(status, 0);
}

TEST_F(BackupArchiveTest, ExtractionChecksTheMetaDocument)
{
    struct Case
    {
        const char* label;
        std::string meta;
        EBackupArchiveResult result;
        int contentVersion; // when the result is Ok
    };
    std::vector<Case> cases = {
        {"valid", Meta("44", "150", "1234", "0", "100", "5"), EBackupArchiveResult::Ok, 0},
        {"negative numbers", Meta("-1", "-150", "-2", "0", "-100", "-5"), EBackupArchiveResult::Ok, 0},
        {"root renamed",
         "<bundle file_version=\"1\" backup_format_version=\"1\" product_id=\"1\" product_version=\"1\" "
         "product_build=\"1\" product_content_version=\"0\" manager_version=\"1\" manager_build=\"1\"/>",
         EBackupArchiveResult::BadMeta, 0},
        {"not a number", Meta("44", "1.5", "1234", "0", "100", "5"), EBackupArchiveResult::BadMeta, 0},
        {"letters", Meta("44", "150", "12ab", "0", "100", "5"), EBackupArchiveResult::BadMeta, 0},
        {"empty value", Meta("44", "150", "1234", "0", "", "5"), EBackupArchiveResult::BadMeta, 0},
        {"beyond 32 bits", Meta("4294967296", "150", "1234", "0", "100", "5"), EBackupArchiveResult::BadMeta, 0},
        {"not XML", "<backup file_version=\"1\"", EBackupArchiveResult::BadMeta, 0},
        {"file version 2",
         "<backup file_version=\"2\" backup_format_version=\"1\" product_id=\"1\" product_version=\"1\" "
         "product_build=\"1\" product_content_version=\"0\" manager_version=\"1\" manager_build=\"1\"/>",
         EBackupArchiveResult::BadMeta, 0},
        {"format version 2",
         "<backup file_version=\"1\" backup_format_version=\"2\" product_id=\"1\" product_version=\"1\" "
         "product_build=\"1\" product_content_version=\"0\" manager_version=\"1\" manager_build=\"1\"/>",
         EBackupArchiveResult::Refused, 0},
    };
    // Each of the eight attributes missing in turn.
    for (int i = 0; i < BackupMetaDocument::ValueCount; ++i) {
        std::string meta = Meta("1", "1", "1", "0", "1", "1");
        const std::string attribute = " " + BackupMetaDocument::AttributeName(i).utf8_string() + "=\"";
        const size_t at = meta.find(attribute);
        ASSERT_NE(at, std::string::npos);
        meta.erase(at, meta.find('"', at + attribute.size()) + 1 - at);
        cases.push_back({"one attribute missing", meta, EBackupArchiveResult::BadMeta, 0});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.meta);
        Kolm::FileSystem::CTempFolder destination;
        const wxString archive = MakeArchive(c.meta.c_str());
        int contentVersion = -99;
        EXPECT_EQ(ExtractBackupArchive(archive, destination.GetPath(), SBackupCheck(), nullptr, &contentVersion),
                  c.result);
        if (c.result == EBackupArchiveResult::Ok) {
            EXPECT_EQ(contentVersion, c.contentVersion);
        }
    }
}

TEST_F(BackupArchiveTest, ContentVersionComesFromTheMetaDocumentOrIsZero)
{
    int contentVersion = -99;
    EXPECT_EQ(ExtractBackupArchive(MakeArchive(nullptr), m_extract.GetPath(), SBackupCheck(), nullptr, &contentVersion),
              EBackupArchiveResult::Ok);
    EXPECT_EQ(contentVersion, 0);
    EXPECT_TRUE(wxFileName::FileExists(m_extract.GetPath() + "/Part/Bank A/one.vt3p"));

    ASSERT_EQ(m_extract.Recreate(), 0);
    EXPECT_EQ(ExtractBackupArchive(MakeArchive(Meta("1", "1", "1", "7", "1", "1").c_str()), m_extract.GetPath(),
                                   SBackupCheck(), nullptr, &contentVersion),
              EBackupArchiveResult::Ok);
    EXPECT_EQ(contentVersion, 7);
}

TEST_F(BackupArchiveTest, ProductRefusalIsShownAndReported)
{
    Kolm::Product::SCaps caps;
    Kolm::Product::CProductBase product(wxT("Test"), caps); // accepts content version 0 only
    CRecordingQuestion question;
    SBackupCheck check;
    check.product = &product;
    check.question = &question;

    int contentVersion = -99;
    EXPECT_EQ(ExtractBackupArchive(MakeArchive(Meta("1", "1", "1", "0", "1", "1").c_str()), m_extract.GetPath(), check,
                                   nullptr, &contentVersion),
              EBackupArchiveResult::Ok);
    EXPECT_TRUE(question.asked.empty());

    ASSERT_EQ(m_extract.Recreate(), 0);
    EXPECT_EQ(ExtractBackupArchive(MakeArchive(Meta("1", "1", "1", "9", "1", "1").c_str()), m_extract.GetPath(), check,
                                   nullptr, &contentVersion),
              EBackupArchiveResult::Refused);
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_EQ(question.asked[0].caption, wxT("Archive Error"));
    EXPECT_EQ(question.asked[0].text, product.GetLastMessage());
    EXPECT_FALSE(question.asked[0].text.empty());
    EXPECT_EQ(question.asked[0].icon, Kolm::FileManager::SQuestion::IconError);
    EXPECT_EQ(question.asked[0].buttons, Kolm::FileManager::SQuestion::ButtonOK);
}

TEST_F(BackupArchiveTest, ArchiveHoldsEveryFileButBookkeepingAndTemporaryFiles)
{
    const wxString root = Root();
    const char* const kept[] = {"Part/Bank A/one.vt3p", "Part/Bank A/.dotted.vt3p", "Part/Bank_B/two.vt3s",
                                "Other/Bank/three.vt3p"};
    const char* const skipped[] = {"Part/Bank A/._one.vt3p",   "Part/Bank A/Thumbs.db", "Part/desktop.ini",
                                   "Part/Bank A/.DS_Store",    "Part/.entry_3.temp",    "Part/Bank A/one.vt3p.temp",
                                   "Other/Bank/.entry_12.temp"};
    for (const char* name : kept)
        WriteText(root + "/" + name, name);
    for (const char* name : skipped)
        WriteText(root + "/" + name, "junk");
    ASSERT_TRUE(wxFileName::Mkdir(root + "/Empty/Bank", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    // A link to a folder outside the root is not followed.
    Kolm::FileSystem::CTempFolder outside;
    WriteText(outside.GetPath() + "/secret.vt3p", "outside");
    ASSERT_EQ(symlink(outside.GetPath().utf8_string().c_str(), (root + "/Part/link").utf8_string().c_str()), 0);

    ASSERT_EQ(CreateBackupArchive(ArchivePath(), root, SBackupMetaValues(), nullptr), EBackupArchiveResult::Ok);

    std::vector<std::string> expected(std::begin(kept), std::end(kept));
    expected.push_back("meta.xml");
    std::sort(expected.begin(), expected.end());

    ASSERT_TRUE(HaveTool("unzip")) << "unzip is needed to list the archive";
    int status = 0;
    std::istringstream listing(OrvanneTest::ShellOutput("unzip -Z1 " + Quote(ArchivePath()), &status));
    ASSERT_EQ(status, 0);
    std::vector<std::string> entries;
    for (std::string line; std::getline(listing, line);)
        entries.push_back(line);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, expected);

    OrvanneTest::ShellOutput("unzip -tq " + Quote(ArchivePath()) + " >/dev/null", &status);
    EXPECT_EQ(status, 0);

    // Every entry stored, none compressed: zipinfo's fifth column.
    std::istringstream info(OrvanneTest::ShellOutput("zipinfo -s " + Quote(ArchivePath()), &status));
    ASSERT_EQ(status, 0);
    size_t described = 0;
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string permissions, version, system, size, kind, method;
        fields >> permissions >> version >> system >> size >> kind >> method;
        if (permissions.empty() || permissions[0] != '-')
            continue;
        ++described;
        EXPECT_EQ(method, "stor") << line;
    }
    EXPECT_EQ(described, expected.size()) << info.str();
}

TEST_F(BackupArchiveTest, FailedOrCancelledWriteLeavesTheOldArchive)
{
    WriteText(ArchivePath(), "the old archive");
    WriteText(Root() + "/Part/Bank/one.vt3p", std::string(256 * 1024, 'x'));

    CCancelAt cancel(0.0);
    EXPECT_EQ(CreateBackupArchive(ArchivePath(), Root(), SBackupMetaValues(), &cancel),
              EBackupArchiveResult::Cancelled);
    EXPECT_GT(cancel.m_calls, 0);
    EXPECT_EQ(ReadText(ArchivePath()), "the old archive");

    // "meta.xml" cannot be written into a root that is gone.
    EXPECT_EQ(CreateBackupArchive(ArchivePath(), Root() + "/missing", SBackupMetaValues(), nullptr),
              EBackupArchiveResult::BadMeta);
    EXPECT_EQ(ReadText(ArchivePath()), "the old archive");

    wxDir dir(Out());
    wxString name;
    int count = 0;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more; more = dir.GetNext(&name))
        ++count;
    EXPECT_EQ(count, 1) << "no temporary file is left beside the archive";
}

// The meta document is written, and forced to the disk, beside the window:
// a disk held up by another program's writes must not hold up the window's
// turn. Its file here is a pipe that takes the document only once a report
// of progress reads it, which a write made before any report never gets;
// a rescuer reads it after a long wait so that such a write cannot hang.
TEST_F(BackupArchiveTest, MetaDocumentIsWrittenWhileTheWindowGetsReports)
{
    WriteText(Root() + "/Part/Bank/one.vt3p", "x");
    const std::string pipe = (Root() + "/meta.xml").utf8_string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // What the pipe's writer sends until it closes it; nothing when no
    // writer comes within the patience.
    const auto drain = [&pipe](std::chrono::seconds patience) {
        std::string text;
        const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return text;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, int(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, size_t(n));
            else if (n == 0 || errno != EAGAIN)
                break;
        }
        ::close(fd);
        return text;
    };

    class CReadAtFirstReport : public Kolm::Zip::IZip
    {
    public:
        explicit CReadAtFirstReport(const std::function<std::string()>& read) : m_read(read) {}
        bool OnZipProgress(double) override
        {
            if (m_calls++ == 0)
                read = m_read();
            return true; // cancelled: nothing more is needed
        }
        std::string read;

    private:
        std::function<std::string()> m_read;
        int m_calls = 0;
    } report([&] { return drain(std::chrono::seconds(10)); });

    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::string rescued;
    std::thread rescuer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }))
            return;
        lock.unlock();
        rescued = drain(std::chrono::seconds(10));
    });

    SBackupMetaValues values;
    values.productId = 0x2C;
    const EBackupArchiveResult result = CreateBackupArchive(ArchivePath(), Root(), values, &report);
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    changed.notify_all();
    rescuer.join();

    EXPECT_TRUE(rescued.empty()) << "the document was written before the first report";
    EXPECT_NE(report.read.find("<backup file_version=\"1\" backup_format_version=\"1\" product_id=\"44\""),
              std::string::npos)
        << report.read;
    EXPECT_EQ(result, EBackupArchiveResult::Cancelled);
    EXPECT_FALSE(wxFileName::FileExists(ArchivePath()));
}

// A whole instrument's copy is near 100,000 files: the window gets turns
// (reports of no progress yet) while they are listed and looked at, not
// only once bytes are written.
TEST_F(BackupArchiveTest, ALargeCopyReportsWhileItIsListed)
{
    class CRecord : public Kolm::Zip::IZip
    {
    public:
        bool OnZipProgress(double percent) override
        {
            percents.push_back(percent);
            return false;
        }
        std::vector<double> percents;
    } record;
    constexpr int kFiles = 2001;
    for (int bank = 0; bank < 4; ++bank)
        ASSERT_TRUE(
            wxFileName::Mkdir(Root() + wxString::Format("/Part/Bank %d", bank), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    for (int i = 0; i < kFiles; ++i)
        std::ofstream((Root() + wxString::Format("/Part/Bank %d/f%d.vt3p", i % 4, i)).utf8_string()) << 'x';
    ASSERT_EQ(CreateBackupArchive(ArchivePath(), Root(), SBackupMetaValues(), &record), EBackupArchiveResult::Ok);
    const auto firstBytes =
        std::find_if(record.percents.begin(), record.percents.end(), [](double p) { return p > 0.0; });
    // At least one while the files are listed and one while their names and
    // sizes are looked at, before any of their bytes is copied.
    EXPECT_GE(firstBytes - record.percents.begin(), 2);
    EXPECT_EQ(record.percents.back(), 100.0);
}

TEST_F(BackupArchiveTest, ExtractionFailuresMapToTheirCodes)
{
    int contentVersion = -99;
    // Not a zip archive: the zip layer's failure 1.
    WriteText(Out() + "/broken.vt3b", "not a zip archive");
    EXPECT_EQ(
        ExtractBackupArchive(Out() + "/broken.vt3b", m_extract.GetPath(), SBackupCheck(), nullptr, &contentVersion),
        EBackupArchiveResult::Refused);
    EXPECT_EQ(contentVersion, -99);

    CCancelAt cancel(0.0);
    EXPECT_EQ(ExtractBackupArchive(MakeArchive(nullptr), m_extract.GetPath(), SBackupCheck(), &cancel, &contentVersion),
              EBackupArchiveResult::Cancelled);
}
