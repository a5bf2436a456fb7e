// orvanne-sim: a simulated instrument on the virtual USB link.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

#include <wx/init.h>

#include "simulator/options.h"

namespace {
// OnSignal sets this and the loop in main reads it. A signal handler may touch very little, and a
// lock-free atomic is among the things it may write.
std::atomic<bool> g_stop{false};
void OnSignal(int)
{
    g_stop = true;
    // Ends it even if unplugging hangs: a test that started it (and whose
    // output it holds) may be gone, and nobody would signal it again.
    alarm(10);
}
} // namespace

int main(int argc, char** argv)
{
    wxInitializer wx; // the product model uses wxBase strings
    std::vector<std::string> args(argv + 1, argv + argc);
    Sim::SCommandLine cmd;
    std::string error;
    // The exit status tells a calling script what failed: 2 for a bad command line, 1 when the
    // instrument cannot start or be published, 0 for help and a normal end.
    if (!Sim::ParseCommandLine(args, cmd, error)) {
        std::fprintf(stderr, "orvanne-sim: %s\n(orvanne-sim --help lists the options)\n", error.c_str());
        return 2;
    }
    if (cmd.help) {
        std::fputs(Sim::HelpText().c_str(), stdout);
        return 0;
    }
    // Installed before Start, so a signal during startup is remembered: the loop below is then
    // skipped and the instrument still unplugged.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    Sim::CInstrument instrument(cmd.instrument);
    if (!instrument.Start(error)) {
        std::fprintf(stderr, "orvanne-sim: %s\n", error.c_str());
        return 1;
    }
    if (int err = instrument.Publish(cmd.deviceDir)) {
        std::fprintf(stderr, "orvanne-sim: cannot publish the device: %s\n", std::strerror(err));
        return 1;
    }
    const Sim::SUsbIdentity& id = instrument.Identity();
    // The version is held × 100, so 105 prints as 1.05; %02u keeps the zero.
    std::printf("orvanne-sim: %s (model %u, OS %u.%02u, file transfer %u) at %s\n", id.product.c_str(),
                unsigned(id.productId), unsigned(id.osVersion / 100), unsigned(id.osVersion % 100),
                unsigned(cmd.instrument.fileTransferVersion), instrument.GetDevicePath().c_str());
    if (!instrument.GetTracePath().empty())
        std::printf("orvanne-sim: trace interface at %s\n", instrument.GetTracePath().c_str());
    // Output to a pipe is held back in a buffer, so a program waiting for these lines would not
    // see them without the flush.
    std::fflush(stdout);

    bool stdinOpen = true;
    std::string pending;
    while (!g_stop && !instrument.IsUnplugged()) {
        pollfd p{0, POLLIN, 0};
        // The 200 ms limit lets the loop notice a signal or an unplug without input. Once input
        // has ended, the count of 0 makes poll a plain sleep.
        int n = poll(&p, stdinOpen ? 1 : 0, 200);
        if (n <= 0 || !(p.revents & (POLLIN | POLLHUP)))
            continue;
        char buf[512];
        ssize_t got = read(0, buf, sizeof buf);
        if (got <= 0) {
            stdinOpen = false; // no more commands; keep running until a signal
            continue;
        }
        pending.append(buf, size_t(got));
        size_t nl;
        // One read may bring several commands or part of one: after "status\nunpl" the first runs
        // and "unpl" waits in pending for its rest.
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            std::string reply;
            bool ok = instrument.Command(line, reply);
            if (!reply.empty())
                std::printf("%s%s\n", ok ? "" : "error: ", reply.c_str());
            std::fflush(stdout);
        }
    }
    instrument.Unplug();
    std::printf("orvanne-sim: unplugged\n");
    return 0;
}
