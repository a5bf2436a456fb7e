// Adding a large sample to the file cache (the synchronous check of its
// checksum and the copy into the Data folder) against cp of the same file,
// in the same run, on the same disk.
//
//   bench_filecache [MiB = 500] [rounds = 3] [folder = temporary folder]
//
// The sample is a container with a version-1 header; the folder is removed
// at the end. Each step starts after sync(); the source stays in the page
// cache for both, as it does right after a transfer.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/init.h>

#include "framework/filemanager/copyasync.h"
#include "framework/filemanager/filecache.h"
#include "framework/filemodel/localfile.h"
#include "framework/filestream/convert.h"
#include "framework/filestream/metadata.h"
#include "framework/filestream/openstream.h"
#include "framework/filestream/rorofile.h"
#include "framework/filesystem/filehelpers.h"

namespace {

// Builds one sample file in a fresh temporary folder, then runs four timed steps per round: cp,
// opening the sample as a stream, a chunked copy and a cache add. Each step is a callback that
// returns success; Seconds runs it, stores that result through ok and returns the elapsed time,
// which the report lambda prints as a table row. The sample must exist before the first round and
// is reused by every round, while the copies are removed within the round. A failed step marks its
// row but does not stop the run.
double Seconds(const std::function<bool()>& step, bool* ok)
{
    // Runs before the clock starts, so that writing back data left dirty by an earlier step is not
    // charged to this one.
    sync();
    const auto start = std::chrono::steady_clock::now();
    *ok = step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool MakeSample(const wxString& path, size_t mib)
{
    Kolm::FileStream::CMetaData meta;
    meta.SetType(Kolm::FileStream::SFileType("vsmp"));
    meta.SetBank(0);
    meta.SetLocation(0);
    meta.SetVersion(100);
    Kolm::FileStream::ROROFileOutputStream out(path, &meta, 1);
    if (!out.IsOk())
        return false;
    std::vector<uint8_t> chunk(1 << 20);
    // The generator state carries over from chunk to chunk, so the file is not one repeated 1 MiB
    // block.
    uint32_t x = 12345;
    for (size_t i = 0; i < mib; ++i) {
        for (uint8_t& b : chunk) {
            x = x * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of such a generator repeat quickly: modulo
            // 2^32 the lowest bit merely alternates.
            b = static_cast<uint8_t>(x >> 24);
        }
        out.Write(chunk.data(), chunk.size());
        if (out.LastWrite() != chunk.size())
            return false;
    }
    // The result of Close decides success, so an error that shows up only on closing still rejects
    // the sample.
    return out.Close();
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer init;
    if (!init.IsOk())
        return 1;
    const size_t mib = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 500;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::string root = argc > 3 ? std::string(argv[3]) + "/bench-filecache-XXXXXX" : "/tmp/bench-filecache-XXXXXX";
    // mkdtemp overwrites the X characters in place, so root must be a writable string and holds
    // the real folder name only from here on.
    if (mkdtemp(&root[0]) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const wxString folder = wxString::FromUTF8(root.c_str());
    const wxString sample = folder + "/Sample.vsmp";
    if (!MakeSample(sample, mib)) {
        std::fprintf(stderr, "cannot write the sample\n");
        return 1;
    }
    std::printf("sample: %zu MiB container in %s\n", mib, root.c_str());
    std::printf("%-28s %10s %10s\n", "step", "seconds", "MiB/s");

    auto report = [&](const char* label, double s, bool ok) {
        // The rate uses the requested payload size, not the container's size on disk: 500 MiB in 2
        // seconds prints 250.0.
        std::printf("%-28s %10.3f %10.1f%s\n", label, s, static_cast<double>(mib) / s, ok ? "" : "  FAILED");
    };
    for (int round = 0; round < rounds; ++round) {
        bool ok = false;
        const std::string copy = root + "/cp.vsmp";
        double s = Seconds(
            [&] {
                const pid_t pid = fork();
                if (pid == 0) {
                    execlp("cp", "cp", (root + "/Sample.vsmp").c_str(), copy.c_str(), static_cast<char*>(nullptr));
                    // Reached only if execlp fails; _exit leaves the parent's buffered output
                    // unflushed in the child, and the non-zero status makes the step count as
                    // failed.
                    _exit(127);
                }
                int status = 0;
                return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            },
            &ok);
        report("cp", s, ok);
        Kolm::FileSystem::DeleteLocalFile(wxString::FromUTF8(copy.c_str()));

        s = Seconds(
            [&] {
                Kolm::FileStream::CMetaData meta;
                std::unique_ptr<Kolm::FileStream::CVeskFileInputStreamBase> in;
                return Kolm::FileStream::OpenInputStream(sample, in, &meta, &Kolm::FileStream::IConvert::GetDefault(),
                                                         false) == 0;
            },
            &ok);
        report("  checksum check alone", s, ok);

        s = Seconds(
            [&] {
                const bool copied = Kolm::FileManager::CopyFileInChunks(sample, folder + "/chunked.vsmp");
                Kolm::FileSystem::DeleteLocalFile(folder + "/chunked.vsmp");
                return copied;
            },
            &ok);
        report("  chunked copy alone", s, ok);

        {
            // The inner scope destroys the cache before its folder is removed, and the removal
            // lets the next round add the sample to an empty cache again.
            Kolm::FileManager::CFileCache cache(folder + "/cache", 10240);
            s = Seconds([&] { return cache.AddFile(Kolm::FileManager::CLocalFile::Create(sample)) == 0; }, &ok);
            report("AddFile (check + copy)", s, ok);
        }
        Kolm::FileSystem::RemoveFolderRecursive(folder + "/cache");
    }
    Kolm::FileSystem::RemoveFolderRecursive(folder);
    return 0;
}
