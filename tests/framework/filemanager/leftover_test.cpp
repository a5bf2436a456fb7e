// A run killed in the middle of an upload leaves its temporary file in the
// user's folder and its working folder below the temporary folder; the next
// start removes them, and nothing else: not what a live run holds, not files
// and folders of the same names that no run noted.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "framework/filesystem/runjournal.h"
#include "support/childprobe.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void Touch(const std::string& path)
{
    std::ofstream(path) << "mine";
}

// The probe program as a child process.
class CProbe : public TestSupport::CChildProbe
{
public:
    explicit CProbe(const std::vector<std::string>& args) : CChildProbe(ORVANNE_LEFTOVER_PROBE, args) {}
};

std::string MakeFolder(const std::string& pattern)
{
    std::string path = pattern;
    return ::mkdtemp(&path[0]) ? path : std::string();
}

} // namespace

TEST(Leftovers, KilledUploadIsClearedAtTheNextStartAndNothingElse)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string tmpDir = tmp && *tmp ? tmp : "/tmp";
    const std::string folder = MakeFolder(tmpDir + "/orvanne-user-XXXXXX");
    ASSERT_FALSE(folder.empty());
    // Files and a folder of the names the program uses, that no run made.
    Touch(folder + "/.entry_99.temp");
    Touch(folder + "/notes.temp");
    const std::string foreign = MakeFolder(tmpDir + "/orvanne-XXXXXX");
    ASSERT_FALSE(foreign.empty());

    CProbe holder({"hold"});
    const std::string held = holder.Read("WORK");
    ASSERT_FALSE(held.empty());

    std::string scratch, work, temp;
    {
        CProbe uploader({"upload", folder});
        scratch = uploader.Read("SCRATCH");
        work = uploader.Read("WORK");
        temp = uploader.Read("TEMP");
        ASSERT_FALSE(temp.empty()) << "the upload never made its temporary file";
        uploader.Kill();
    }
    ASSERT_TRUE(Exists(temp)) << temp;
    ASSERT_TRUE(Exists(work + "/meta.xml")) << work;

    {
        CProbe next({"start"});
        EXPECT_EQ(next.Read("REMOVED"), "2");
        EXPECT_EQ(next.Wait(), 0);
    }
    EXPECT_FALSE(Exists(temp)) << temp;
    EXPECT_FALSE(Exists(work)) << work;
    EXPECT_TRUE(Exists(held)) << "held by a live copy: " << held;
    EXPECT_TRUE(Exists(folder + "/.entry_99.temp"));
    EXPECT_TRUE(Exists(folder + "/notes.temp"));
    EXPECT_TRUE(Exists(foreign));

    // Once its holder has gone too, its folder goes at the next start.
    holder.Kill();
    {
        CProbe next({"start"});
        EXPECT_EQ(next.Read("REMOVED"), "1");
        EXPECT_EQ(next.Wait(), 0);
    }
    EXPECT_FALSE(Exists(held)) << held;
    EXPECT_TRUE(Exists(foreign));
    EXPECT_EQ(std::system(("rm -rf '" + folder + "' '" + foreign + "' '" + scratch + "'").c_str()), 0);
}

// A noted path that another file has taken since (same name, new file), or
// one whose kind or name the program never makes, is left alone.
TEST(Leftovers, OnlyWhatWasNotedIsRemoved)
{
    const std::string folder = MakeFolder("/tmp/orvanne-user-XXXXXX");
    ASSERT_FALSE(folder.empty());
    // Journals of this test alone.
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string before = data ? data : "";
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1), 0);
    const std::string replaced = folder + "/.entry_1.temp";
    const std::string named = folder + "/report.txt";
    const std::string kept = folder + "/.entry_2.temp";
    Touch(replaced);
    Touch(named);
    Touch(kept);
    // This process keeps a journal of its own, as a running program does; the
    // child must not write into it.
    const std::string own = folder + "/.entry_3.temp";
    Touch(own);
    Kolm::FileSystem::CRunJournal::NoteFile(wxString::FromUTF8(own));
    {
        // A child notes the three and dies without a word.
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const std::string& p : {replaced, named, kept})
                Kolm::FileSystem::CRunJournal::NoteFile(wxString::FromUTF8(p));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    // The user replaces one of them meanwhile.
    ASSERT_EQ(::unlink(replaced.c_str()), 0);
    const std::string other = folder + "/other";
    Touch(other);
    ASSERT_EQ(::rename(other.c_str(), replaced.c_str()), 0);

    EXPECT_EQ(Kolm::FileSystem::CRunJournal::RemoveLeftovers(), 1);
    ASSERT_EQ(::unlink(own.c_str()), 0);
    Kolm::FileSystem::CRunJournal::Forget(wxString::FromUTF8(own));
    EXPECT_TRUE(Exists(replaced));
    EXPECT_TRUE(Exists(named));
    EXPECT_FALSE(Exists(kept));
    ::setenv("XDG_DATA_HOME", before.c_str(), 1);
    EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

// An upload renames its temporary file into place and drops the note; the
// dropping line may wait for the next note. A run killed before or after
// that next note leaves a journal that removes only the next temporary
// file: never the renamed file, nor a new file that took the old name.
TEST(Leftovers, RenamedUploadIsLeftAloneWhenKilledAroundTheNextNote)
{
    struct SCase
    {
        const char* label;
        bool nextNoted;
        int removed;
    };
    for (const SCase& c : {SCase{"killed before the next note", false, 0}, SCase{"killed after it", true, 1}}) {
        SCOPED_TRACE(c.label);
        const std::string folder = MakeFolder("/tmp/orvanne-user-XXXXXX");
        ASSERT_FALSE(folder.empty());
        const char* data = std::getenv("XDG_DATA_HOME");
        const std::string before = data ? data : "";
        ASSERT_EQ(::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1), 0);
        const std::string temp = folder + "/.entry_4.temp";
        const std::string final = folder + "/Piano.vsmp";
        const std::string next = folder + "/.entry_5.temp";
        const pid_t pid = ::fork();
        if (pid == 0) {
            Touch(temp);
            Kolm::FileSystem::CRunJournal::NoteFile(wxString::FromUTF8(temp));
            if (::rename(temp.c_str(), final.c_str()) != 0)
                ::_exit(2);
            Kolm::FileSystem::CRunJournal::ForgetMoved(wxString::FromUTF8(temp));
            if (c.nextNoted) {
                Touch(next);
                Kolm::FileSystem::CRunJournal::NoteFile(wxString::FromUTF8(next));
            }
            ::_exit(0); // as a kill: no exit handlers
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The user makes a file of the old name afterwards.
        Touch(temp);

        EXPECT_EQ(Kolm::FileSystem::CRunJournal::RemoveLeftovers(), c.removed);
        EXPECT_TRUE(Exists(final));
        EXPECT_TRUE(Exists(temp));
        EXPECT_FALSE(Exists(next));
        ::setenv("XDG_DATA_HOME", before.c_str(), 1);
        EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    }
}
