// The sound-list export's flow over hand-made partition records: what it
// does when nothing is shown and when the instrument goes away under its
// question.

#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/file.h>
#include <wx/filename.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/feature/export.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemanager/util/question.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "recordingowner.h"
#include "support/product.h"
#include "support/tempfolder.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;

namespace {

// Records of the given partition names; the synchronisation is always taken.
class CSyncStub : public FileManagerTest::CCommandStub
{
public:
    // The base gets the number of names, and each record's index is its position in the list.
    explicit CSyncStub(const std::vector<wxString>& names) : CCommandStub(names.size())
    {
        for (size_t i = 0; i < names.size(); ++i) {
            Kolm::Protocol::FileTransfer::SPartInfo info;
            info.index = int(i);
            info.name = names[i];
            Records()[i].SetInfo(info);
        }
    }
    int GetPartitionStatesAndFileListsAsync() override { return 0; }
};

// Answers the folder box with a folder; the overwrite question as told,
// running `during` first.
class CQuestion : public IQuestion
{
public:
    int Ask(const SQuestion&) override
    {
        ++asked;
        // A test that leaves the hook unset still gets its answer; calling an empty std::function
        // would throw.
        if (during)
            during();
        return SQuestion::ButtonYes;
    }
    bool ChooseFiles(const SFileChoice&, std::vector<wxString>&) override { return false; }
    bool ChooseFolder(const wxString&, const wxString&, wxString& chosen) override
    {
        chosen = folder;
        return true;
    }
    wxString folder;
    int asked = 0;
    std::function<void()> during;
};

class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(33, 100, 1)), 0);
        std::string tmpl = TestSupport::ScratchRoot() + "/exporttest-XXXXXX";
        // mkdtemp writes the chosen letters over the Xs in place, so the path is copied to
        // m_folder afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_folder = tmpl;
        m_question.folder = wxString(m_folder);
    }
    // A cast to void alone does not quiet the unused-result warning for system(); the negation
    // does.
    void TearDown() override { (void)!std::system(("rm -rf '" + m_folder + "'").c_str()); }

    size_t FileCount() const
    {
        size_t n = 0;
        if (DIR* dir = opendir(m_folder.c_str())) {
            // Names starting with a dot are left out, which drops the folder's own "." and ".."
            // entries. A folder that does not open counts as 0.
            while (dirent* entry = readdir(dir))
                n += entry->d_name[0] != '.';
            closedir(dir);
        }
        return n;
    }

    std::string m_folder;
    CQuestion m_question;
    FeatureTest::CRecordingOwner m_owner;
};

TEST_F(ExportTest, OnlyHiddenPartitionsEndAtOnceAsSuccess)
{
    CSyncStub command({wxT("Piano (Native)"), wxT("Samp Lib (Native)")});
    Kolm::Product::GetCurrentProduct()->OrderPartitions(command);
    CExport feature(&command, &m_owner, &m_question);
    feature.Export();
    // Export() goes no further than asking for the synchronisation. The stub starts no work of its
    // own, so the test itself calls OnProtocolManagerReady() to let the export run on.
    EXPECT_EQ(feature.GetState(), CExport::StateSynchronising);
    feature.OnProtocolManagerReady();
    EXPECT_EQ(feature.GetState(), CExport::StateIdle);
    // The whole sequence is compared, so a message box or a second status would fail here as well.
    // With nothing to write, the export still reports success and finishes.
    EXPECT_EQ(m_owner.calls,
              std::vector<std::string>({"status Synchronizing...", "started", "status Exporting...",
                                        "status Sound lists exported successfully", "finished"}));
    EXPECT_EQ(FileCount(), 0u);
}

// The instrument goes away while the overwrite question is open: the export
// ends there and writes nothing more.
TEST_F(ExportTest, UnplugUnderTheOverwriteQuestionEndsTheExport)
{
    CSyncStub command({wxT("Program"), wxT("Synth")});
    Kolm::Product::GetCurrentProduct()->OrderPartitions(command);
    CExport feature(&command, &m_owner, &m_question);
    const wxString product = Kolm::Product::GetCurrentProduct()->GetName();
    const wxString date = wxDateTime::Now().Format(wxT("%Y-%m-%d"));
    const wxString first = wxString(m_folder) + "/" + CExport::FileName(product, wxT("Program"), date);
    // This is the name the export will pick for Program, so the file makes it ask. The temporary
    // wxFile closes at once and leaves a file of 0 bytes.
    ASSERT_TRUE(wxFile().Create(first));
    // The hook runs inside Ask(), in the middle of OnProtocolManagerReady(). The answer is still
    // Yes, so the export has to notice the disconnection itself once the question returns.
    m_question.during = [&] { feature.MarkDisconnected(); };

    feature.Export();
    feature.OnProtocolManagerReady();
    // One question and one file show that the export stopped at Program and did not go on to
    // Synth.
    EXPECT_EQ(m_question.asked, 1);
    EXPECT_EQ(feature.GetState(), CExport::StateIdle);
    EXPECT_EQ(FileCount(), 1u);
    // Still 0 bytes: the Yes did not lead to the file being replaced.
    EXPECT_EQ(wxFileName::GetSize(first), 0u);
    ASSERT_FALSE(m_owner.calls.empty());
    EXPECT_EQ(m_owner.calls.back(), "finished");
    // rfind with position 0 matches at the start of the line alone, so this rejects each line that
    // begins with "box ", which stands for a message box.
    for (const auto& line : m_owner.calls)
        EXPECT_NE(line.rfind("box ", 0), 0u) << line;
}

// The disk refuses more bytes once the new list has begun: only the
// temporary file goes, and the old list keeps every byte.
TEST_F(ExportTest, AWriteThatFailsMidwayKeepsTheOldList)
{
    CSyncStub command({wxT("Program")});
    Kolm::Product::GetCurrentProduct()->OrderPartitions(command);
    CExport feature(&command, &m_owner, &m_question);
    const wxString product = Kolm::Product::GetCurrentProduct()->GetName();
    const wxString date = wxDateTime::Now().Format(wxT("%Y-%m-%d"));
    const wxString path = wxString(m_folder) + "/" + CExport::FileName(product, wxT("Program"), date);
    const std::string old = "<html>the old list</html>\n";
    {
        // The inner scope closes the file, so all 26 bytes of the old list are in place before the
        // export runs.
        wxFile file;
        ASSERT_TRUE(file.Create(path));
        ASSERT_TRUE(file.Write(old.data(), old.size()));
    }

    // The file size limit holds in a child process only; the child sends
    // back what the user was told.
    int report[2];
    // The pipe has to exist before the fork so that both processes hold its ends.
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        // By default the signal for exceeding the size limit kills the process. Ignored, it lets
        // the write fail with an error that the export can report.
        signal(SIGXFSZ, SIG_IGN);
        // The fixed head of an HTML list is far longer than 64 bytes, so the write fails even for
        // a list without rows. The limit applies to files, not to the pipe that carries the
        // report.
        const rlimit limit = {64, 64};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        feature.Export();
        feature.OnProtocolManagerReady();
        std::string told;
        for (const auto& line : m_owner.calls)
            told += line + "\n";
        const bool sent = write(report[1], told.data(), told.size()) == ssize_t(told.size());
        // _exit leaves without returning to the test framework, so TearDown does not run in the
        // child and delete the folder the parent still has to check. Code 2 means the limit could
        // not be set, 3 that the report was not sent whole.
        _exit(sent ? 0 : 3);
    }
    // While the parent held its own copy of the write end, read would not see the end of the data
    // and the loop below would hang.
    close(report[1]);
    std::string told;
    char buffer[4096];
    // The pipe is drained before waitpid, so a child blocked on a full pipe cannot keep both sides
    // waiting.
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, size_t(n));
    close(report[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_NE(told.find("status Sound list export failed.\n"), std::string::npos) << told;
    EXPECT_NE(told.find("box Sound List Export Failed: Unable to export sound lists:\n\n" + path.utf8_string() +
                        ": Unable to write to stream\n"),
              std::string::npos)
        << told;
    EXPECT_EQ(FileCount(), 1u) << "a temporary file was left";
    // The buffer is larger than the 26 bytes of the old list, so extra bytes at the end would show
    // up in the comparison too.
    std::string kept(64, '\0');
    wxFile file(path);
    ASSERT_TRUE(file.IsOpened());
    kept.resize(size_t(file.Read(&kept[0], kept.size())));
    EXPECT_EQ(kept, old);
}

} // namespace
