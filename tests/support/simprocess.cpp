#include "support/simprocess.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/tempfolder.h"
#include "support/wait.h"

extern char** environ;

namespace TestSupport {

std::string CSimProcess::Path()
{
    // A benchmark may run another build's simulator against this one's.
    if (const char* other = getenv("ORVANNE_SIM_PROGRAM"))
        return other;
    return std::string(ORVANNE_BINARY_DIR) + "/simulator/orvanne-sim";
}

bool CSimProcess::Start(const std::vector<std::string>& args)
{
    m_ended = -1;
    const std::string path = Path();
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // The replies go to a file, so that a command can wait until the
    // simulator has carried it out.
    std::string outPath = TestSupport::TempRoot() + "/orvanne-sim-out-XXXXXX";
    const int out = mkstemp(outPath.data());
    if (out >= 0)
        m_outputPath = outPath;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The instrument goes with the test program, however that ends (a
        // crash, a time-out's kill): left running, it would keep CTest
        // waiting on the output they share.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        dup2(fds[0], 0);
        if (out >= 0)
            dup2(out, 1);
        else
            dup2(open("/dev/null", O_WRONLY), 1);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(fds[0]);
    if (out >= 0)
        close(out);
    const bool ok = m_pid > 0;
    m_input = fds[1];
    if (!ok)
        m_pid = -1;
    return ok;
}

std::string CSimProcess::Command(const std::string& line)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OrvanneTest::kWaitMs);
    // The simulator's first output is its start line, written once its
    // device is published, which a test may see first: a command sent
    // before that line would take it for its answer.
    WaitOutputPast(0, deadline);
    const off_t before = OutputSize();
    const std::string l = line + "\n";
    (void)!write(m_input, l.data(), l.size());
    // Every command answers one line once it has taken effect; a test that
    // goes on before then would race the simulator.
    if (m_outputPath.empty())
        return std::string();
    WaitOutputPast(before, deadline);
    const std::string reply = OutputFrom(before);
    return reply.substr(0, reply.find('\n'));
}

void CSimProcess::WaitOutputPast(off_t size, std::chrono::steady_clock::time_point deadline)
{
    while (!m_outputPath.empty() && OutputSize() <= size && std::chrono::steady_clock::now() < deadline && Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool CSimProcess::Running()
{
    int status;
    if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_ended = status;
    }
    return m_pid > 0;
}

std::string CSimProcess::OutputFrom(off_t offset) const
{
    std::ifstream in(m_outputPath, std::ios::binary);
    in.seekg(offset);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool CSimProcess::WaitPublished(int ms)
{
    WaitOutputPast(0, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
    return OutputSize() > 0;
}

off_t CSimProcess::OutputSize() const
{
    struct stat st;
    return !m_outputPath.empty() && stat(m_outputPath.c_str(), &st) == 0 ? st.st_size : 0;
}

int CSimProcess::Stop(int signal)
{
    int status = m_ended;
    m_ended = -1;
    if (m_pid > 0) {
        kill(m_pid, signal);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (m_input >= 0)
        close(m_input);
    if (!m_outputPath.empty()) {
        unlink(m_outputPath.c_str());
        m_outputPath.clear();
    }
    m_input = -1;
    return status;
}

bool CSimProcess::WaitExit(int ms)
{
    if (m_pid <= 0) // Running() saw it end
        return m_ended >= 0 && WIFEXITED(m_ended) && WEXITSTATUS(m_ended) == 0;
    for (int i = 0; i < ms / 10; ++i) {
        int status;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

CSharedSim::~CSharedSim()
{
    m_sim.Stop();
    if (!m_folder.empty())
        (void)!std::system(("rm -rf '" + m_folder + "'").c_str());
}

CSimProcess* CSharedSim::Fresh(const std::string& deviceDir, std::string& error)
{
    if (m_sim.Running() && m_sim.Command("reset " + deviceDir) == "reset")
        return &m_sim;
    // Not started yet, or unplugged by the case before (an unplugged
    // instrument takes no reset, and its process may still be ending): a new
    // one on an empty store, which it seeds.
    m_sim.Stop();
    if (m_folder.empty()) {
        std::string folder = ScratchRoot() + "/shared-sim-XXXXXX";
        if (!mkdtemp(folder.data())) {
            error = "no folder for the shared simulator";
            return nullptr;
        }
        m_folder = folder;
    }
    (void)!std::system(("rm -rf '" + StorePath() + "' '" + TracePath() + "'").c_str());
    std::vector<std::string> args = {"--resettable", "--store",      StorePath(), "--trace",
                                     TracePath(),    "--device-dir", deviceDir};
    args.insert(args.end(), m_args.begin(), m_args.end());
    if (!m_sim.Start(args)) {
        error = "the shared simulator did not start";
        return nullptr;
    }
    return &m_sim;
}

void CSharedSim::Park()
{
    const std::string parked = m_folder + "/parked";
    if (m_sim.Running() && (mkdir(parked.c_str(), 0700) == 0 || errno == EEXIST))
        m_sim.Command("reset " + parked);
}

std::vector<std::string> TraceNames(const std::string& trace, const std::string& direction)
{
    std::vector<std::string> names;
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string time, dir, size, p, v, m, name;
        words >> time >> dir >> size >> p >> v >> m >> name;
        if (dir == direction && !name.empty() && name[0] != ':')
            names.push_back(name);
    }
    return names;
}

int TraceHolds(const std::string& trace)
{
    std::ifstream in(trace);
    std::string line;
    int holds = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string time, event;
        words >> time >> event;
        holds += event == "held";
    }
    return holds;
}

} // namespace TestSupport
