// The program as a desktop user installs and starts it: the install rule
// puts the program, the simulated instrument, the menu entry and its icon
// where the desktop looks, and the informational switches answer on the
// terminal whether or not there is a display.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "support/privatedisplay.h"
#include "support/shell.h"
#include "support/tempfolder.h"

using OrvanneTest::ShellOutput;
using OrvanneTest::ShellQuoted;

namespace {

bool IsExecutable(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Width and height from a PNG file's header; (0, 0) when it is none.
std::pair<int, int> PngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) ||
        std::string(reinterpret_cast<char*>(head) + 12, 4) != "IHDR")
        return {0, 0};
    auto be32 = [&](int at) {
        return int(head[at]) << 24 | int(head[at + 1]) << 16 | int(head[at + 2]) << 8 | head[at + 3];
    };
    return {be32(16), be32(20)};
}

// The "Key=Value" lines of a desktop entry's main group.
std::map<std::string, std::string> DesktopKeys(const std::string& path)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    bool main = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            main = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        if (main && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// The build installed into a fresh prefix, once for the whole program.
class Installed : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_prefix = new TestSupport::CTempFolder("orvanne-install");
        s_log = ShellOutput(std::string(ORVANNE_CMAKE) + " --install " + ShellQuoted(ORVANNE_BINARY_DIR) +
                                " --prefix " + ShellQuoted(s_prefix->Path()) + " 2>&1",
                            &s_status);
    }
    static void TearDownTestSuite()
    {
        delete s_prefix;
        s_prefix = nullptr;
    }
    static std::string Prefix() { return s_prefix->Path(); }

    static TestSupport::CTempFolder* s_prefix;
    static std::string s_log;
    static int s_status;
};

TestSupport::CTempFolder* Installed::s_prefix = nullptr;
std::string Installed::s_log;
int Installed::s_status = -1;

// What the program writes and how it ends for a command line, with the
// environment given before it (a private home: a program that started its
// window would otherwise write the tester's settings).
struct SRun
{
    std::string out;
    std::string err;
    int exitCode = -1; // -1: did not end by itself within the limit
};

SRun RunProgram(const std::string& environment, const std::string& arguments)
{
    TestSupport::CTempFolder home("orvanne-home");
    const std::string errFile = home.Path() + "/stderr";
    int status = -1;
    SRun run;
    run.out = ShellOutput("env " + environment + " HOME=" + ShellQuoted(home.Path()) +
                              " XDG_CONFIG_HOME=" + ShellQuoted(home.Path() + "/.config") +
                              " XDG_RUNTIME_DIR=" + ShellQuoted(home.Path()) + " timeout -s KILL 60 " +
                              ShellQuoted(ORVANNE_PROGRAM) + " " + arguments + " 2>" + ShellQuoted(errFile),
                          &status);
    std::ifstream err(errFile);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    if (WIFEXITED(status) && WEXITSTATUS(status) != 137)
        run.exitCode = WEXITSTATUS(status);
    return run;
}

} // namespace

TEST_F(Installed, PutsTheProgramsTheMenuEntryAndItsIconWhereTheDesktopLooks)
{
    ASSERT_EQ(s_status, 0) << s_log;
    const std::string prefix = Prefix();
    EXPECT_TRUE(IsExecutable(prefix + "/bin/orvanne")) << s_log;
    EXPECT_TRUE(IsExecutable(prefix + "/bin/orvanne-sim")) << s_log;

    const std::string entry = prefix + "/share/applications/orvanne.desktop";
    int status = -1;
    const std::string verdict = ShellOutput("desktop-file-validate " + ShellQuoted(entry) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << verdict;
    // Hints are fine; anything stronger is a fault a menu may act on.
    EXPECT_EQ(verdict.find("error:"), std::string::npos) << verdict;
    EXPECT_EQ(verdict.find("warning:"), std::string::npos) << verdict;

    std::map<std::string, std::string> keys = DesktopKeys(entry);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Orvanne");
    // The menu starts the installed program by its name on the PATH.
    const std::string exec = keys["Exec"].substr(0, keys["Exec"].find(' '));
    EXPECT_TRUE(IsExecutable(prefix + "/bin/" + exec)) << keys["Exec"];
    // A themed icon name, found in every size folder of the hicolor theme.
    const std::string icon = keys["Icon"];
    ASSERT_FALSE(icon.empty());
    EXPECT_EQ(icon.find('/'), std::string::npos) << icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::string png = prefix + "/share/icons/hicolor/" + dim + "/apps/" + icon + ".png";
        // The picture is as large as the folder it is in says.
        EXPECT_EQ(PngSize(png), std::make_pair(size, size)) << png;
    }
}

TEST(Switches, HelpVersionAndUnknownSwitchesAnswerAndEndWithOrWithoutADisplay)
{
    const pid_t screen = OrvanneTest::StartPrivateDisplay();
    const std::string display = std::string("DISPLAY=") + std::getenv("DISPLAY");
    const struct
    {
        const char* label;
        std::string environment;
    } places[] = {
        {"no display", "-u DISPLAY -u WAYLAND_DISPLAY"},
        {"a display", display},
    };
    for (const auto& place : places) {
        for (const char* help : {"--help", "-h"}) {
            const SRun run = RunProgram(place.environment, help);
            EXPECT_EQ(run.exitCode, 0) << place.label << " " << help << ": " << run.err;
            EXPECT_EQ(run.err, "") << place.label << " " << help;
            for (const char* option : {"--all", "--generic", "--rate", "--multiple", "--expert", "--help", "--version"})
                EXPECT_NE(run.out.find(option), std::string::npos) << place.label << " " << help << ": " << run.out;
        }
        const SRun version = RunProgram(place.environment, "--version");
        EXPECT_EQ(version.exitCode, 0) << place.label << ": " << version.err;
        EXPECT_EQ(version.out, "Orvanne v7.82 build 1252\n") << place.label;
        EXPECT_EQ(version.err, "") << place.label;
    }
    // A switch the program does not know is named as unknown, the usage
    // follows, and the program ends with the usage fault's code, before it
    // looks for a display.
    const struct
    {
        const char* arguments;
        const char* complaint;
    } unknown[] = {
        {"--bogus", "Unknown long option 'bogus'"},
        {"-q", "Unknown option 'q'"},
        {"--all --bogus", "Unknown long option 'bogus'"},
    };
    for (const auto& c : unknown) {
        const SRun run = RunProgram("-u DISPLAY -u WAYLAND_DISPLAY", c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.arguments;
        EXPECT_EQ(run.err.rfind(c.complaint, 0), 0u) << c.arguments << ": " << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.err.find("GTK"), std::string::npos) << c.arguments << ": " << run.err;
    }
    // Without a display, a known switch that starts the window needs one
    // and says so.
    const SRun start = RunProgram("-u DISPLAY -u WAYLAND_DISPLAY", "--all");
    EXPECT_NE(start.exitCode, 0);
    EXPECT_EQ(start.out, "");
    EXPECT_NE(start.err.find("Unable to initialize GTK"), std::string::npos) << start.err;
    EXPECT_EQ(start.err.find("ssert"), std::string::npos) << start.err;
    OrvanneTest::StopPrivateDisplay(screen);
}
