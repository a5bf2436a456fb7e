// Creating and extracting an archive of many files, against the zip and
// unzip tools on the same files in the same run.
//
//   bench_zip [total MiB = 1024] [files = 200] [rounds = 2]
//
// Data is generated into a temporary folder that is removed at the end.
// Every measured step runs in a child process, so its peak memory (maximum
// resident set) is its own.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/init.h>

#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/zip/archive.h"

namespace {

// What one step cost. The status stays -1 when the child did not end by exiting, for instance when
// a signal killed it.
struct SResult
{
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;
};

// Runs `step` in a child process; its exit status is the step's result.
SResult Measure(const std::function<int()>& step)
{
    SResult r;
    // Start every step with clean page-cache state: earlier writes flushed.
    sync();
    // Pending stdio text is written out before the fork. Otherwise the child would start with a
    // copy of it and could print it a second time.
    std::fflush(nullptr);
    // The clock starts after the flushes, so they are not counted; starting the child, and the
    // tool in it, is.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    // The child must end here. Returning would carry it on into main, where its copy of `temp`
    // would remove the folder the parent still needs.
    if (pid == 0)
        _exit(step());
    int status = 0;
    struct rusage usage = {};
    // wait4 reports the usage of this one child, where getrusage would give the largest peak of
    // all children so far.
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKiB = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Turns the calling process into the tool, so it belongs in a step run by Measure; the chdir then
// touches the child alone. It returns only on failure, with 127, the shell's status for a command
// not found. An empty folder means staying in the current one.
int Exec(const std::vector<std::string>& args, const std::string& folder)
{
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        return 127;
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, which outlive the call, and execvp needs the
    // null entry that ends the list.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    return 127;
}

// Writes `size` bytes of xorshift output, which hardly compresses and is the same for the same
// seed.
bool Generate(const std::string& path, size_t size, unsigned seed)
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr)
        return false;
    std::vector<uint32_t> block(16384);
    // A xorshift state of zero would stay zero for ever; the + 1 gives seed 0 a usable start.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    size_t left = size;
    while (left > 0) {
        for (uint32_t& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = uint32_t(x);
        }
        // Blocks are 64 KiB and the last is cut to fit: 100000 bytes go out as 65536 and then
        // 34464.
        const size_t n = std::min(left, block.size() * sizeof(uint32_t));
        if (std::fwrite(block.data(), 1, n, fp) != n) {
            std::fclose(fp);
            return false;
        }
        left -= n;
    }
    // Buffered data may reach the disk only now, so a full disk can first show in the result of
    // fclose.
    return std::fclose(fp) == 0;
}

void Report(const char* label, const SResult& r, double mib)
{
    std::printf("%-28s %7.2f s  %8.1f MiB/s  peak RSS %7.1f MiB  status %d\n", label, r.seconds, mib / r.seconds,
                r.maxRssKiB / 1024.0, r.status);
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and ends in the usage message below.
    const long totalMiB = argc > 1 ? std::atol(argv[1]) : 1024;
    const long fileCount = argc > 2 ? std::atol(argv[2]) : 200;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
    if (totalMiB <= 0 || fileCount <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_zip [total MiB] [files] [rounds]\n");
        return 2;
    }

    // The toolkit must be up before any of its classes is used. Being declared before `temp`, it
    // is also shut down after the folder is removed.
    wxInitializer init;
    Kolm::FileSystem::CTempFolder temp;
    const std::string root(temp.GetPath().fn_str());
    if (root.empty()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string src = root + "/src";
    mkdir(src.c_str(), 0777);
    // The division drops the remainder: 1024 MiB over 200 files gives 5368709 bytes each, 24 bytes
    // short in total. The rates therefore use `mib`, worked out from what is really written.
    const size_t fileSize = size_t(totalMiB) * 1024 * 1024 / size_t(fileCount);
    const double mib = double(fileSize) * double(fileCount) / (1024.0 * 1024.0);

    wxArrayString files;
    std::vector<std::string> names;
    for (long i = 0; i < fileCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file%04ld.bin", i);
        names.push_back(name);
        if (!Generate(src + "/" + name, fileSize, unsigned(i + 1))) {
            std::fprintf(stderr, "cannot write the test data\n");
            return 1;
        }
        files.Add(wxString(src + "/" + name));
    }
    std::printf("%ld files of %zu bytes (%.0f MiB) in %s\n", fileCount, fileSize, mib, root.c_str());

    const std::string ours = root + "/ours.zip";
    const std::string theirs = root + "/theirs.zip";
    const std::string outOurs = root + "/out-ours";
    const std::string outTheirs = root + "/out-theirs";
    std::vector<std::string> zipArgs = {"zip", "-q", "-0", "-r", theirs, "."};

    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        // zip updates an archive that already exists, so each round has to start without one.
        unlink(ours.c_str());
        unlink(theirs.c_str());
        Report("create (ours)", Measure([&] {
                   return Kolm::Zip::SArchive(wxString(ours), nullptr).CreateArchive(files, wxString(src));
               }),
               mib);
        Report("create (zip -0 -r)", Measure([&] { return Exec(zipArgs, src); }), mib);

        Kolm::FileSystem::RemoveFolderRecursive(wxString(outOurs));
        Kolm::FileSystem::RemoveFolderRecursive(wxString(outTheirs));
        Report("extract (ours)",
               Measure([&] { return Kolm::Zip::SArchive(wxString(ours), nullptr).ExtractArchive(wxString(outOurs)); }),
               mib);
        Report("extract (unzip)", Measure([&] {
                   return Exec({"unzip", "-q", "-o", theirs, "-d", outTheirs}, "");
               }),
               mib);
    }
    // The temporary folder goes with `temp`.
    return 0;
}
