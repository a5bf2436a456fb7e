// Seeding and listing a simulated instrument of many files: the time a new
// store of N files takes to seed (the simulator's --files N), and the time
// the file-transfer handler takes to read every partition's state and file
// list (file information and dependencies included), for each N given.
//
//   bench_simlisting [N ...]   (default: 1000 10000)
//
// The instrument runs in this process on a socket pair, at an unlimited link
// rate; its store is a temporary folder.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <wx/init.h>

#include "framework/protocol/filetransfer/filetransfer.h"
#include "simlink.h"
#include "simulator/instrument.h"

namespace FT = Kolm::Protocol::FileTransfer;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Counts the completions the listing waits for.
class CLog : public FT::IFileTransfer
{
public:
    int done = 0;
    int result = 0;
    size_t files = 0;
    void Set(int r)
    {
        result = r;
        ++done;
    }
    void OnDownloadStarted() override {}
    int OnDownloadProgress(double, double) override { return 0; }
    void OnDownloadRelocated(const FT::SFileId&, const FT::SFileId&) override {}
    void OnDownloadCompleted(int r, const FT::SFileId&, double, const wxString&) override { Set(r); }
    void OnUploadStarted() override {}
    int OnUploadProgress(double, double) override { return 0; }
    void OnUploadCompleted(int r, const FT::SFileId&, double, const wxString&) override { Set(r); }
    void OnDeleteStarted() override {}
    void OnDeleteCompleted(int r, const wxString&) override { Set(r); }
    void OnConvertStarted() override {}
    void OnConvertCompleted(int r, const FT::SFileId&, const wxString&) override { Set(r); }
    void OnEraseStarted() override {}
    int OnEraseProgress(double, double) override { return 0; }
    void OnEraseCompleted(int r, uint32_t, uint32_t, double, const wxString&) override { Set(r); }
    void OnResetSent(int r, const wxString&) override { Set(r); }
    void OnContentVersion(uint32_t) override { Set(0); }
    void OnBeginSent(int r, int, const wxString&) override { Set(r); }
    void OnEndSent(int r, int, const wxString&) override { Set(r); }
    void OnMoveCompleted(int r, const FT::SFileId&, const wxString&) override { Set(r); }
    void OnRenameCompleted(int r, const FT::SFileId&, const wxString&) override { Set(r); }
    void OnSwapCompleted(int r, const wxString&) override { Set(r); }
    void OnCopyCompleted(int r, const FT::SFileId&, const wxString&) override { Set(r); }
    void OnPartitionListCompleted(int r, const FT::SPartInfo (&)[FT::kPartitionCount], int, const wxString&) override
    {
        Set(r);
    }
    void OnPartitionState(int r, const FT::FileMap& map, const FT::SPartInfo&, const wxString&) override
    {
        files += map.size();
        Set(r);
    }
    void OnPartitionState(int r, const FT::SPartInfo&, const wxString&) override { Set(r); }
    void OnFileInfoCompleted(int r, FT::CFile*, const wxString&) override { Set(r); }
    void OnGetDependency(int r, const FT::SFileId&, const FT::DepList&, const wxString&) override { Set(r); }
    void OnSetDependency(int r, const FT::SFileId&, const wxString&) override { Set(r); }
    void OnError(const wxString& text, const wxString&) override
    {
        std::fprintf(stderr, "error: %s\n", text.ToStdString().c_str());
        Set(-1);
    }
    void OnResetProgress() override {}
    void OnDisconnected() override { Set(-1); }
    void OnInvalidateEnable(bool, int) override {}
    void OnInvalidatePartition(int) override {}
    void OnInvalidateBank(int, int) override {}
    void OnInvalidateFile(int, int, int) override {}
    void OnSetFocusCompleted(int r, const wxString&) override { Set(r); }
    void OnSetCategoryCompleted(int r, const wxString&) override { Set(r); }
    void OnGetFocusCompleted(int r, const FT::SFileId&, const wxString&) override { Set(r); }
};

bool Run(ProtocolTest::CSimLink& link, CLog& log, const std::function<int()>& start)
{
    const int before = log.done;
    if (start() != 0)
        return false;
    const auto t = Clock::now();
    while (log.done == before && Since(t) < 600)
        link.Pump(20);
    return log.done > before && log.result == 0;
}

bool Measure(int files)
{
    Sim::SInstrumentOptions options;
    options.files = files;
    auto t = Clock::now();
    ProtocolTest::CSimLink link(options);
    const double seed = Since(t);
    if (!link.IsOk()) {
        std::fprintf(stderr, "instrument: %s\n", link.Error().c_str());
        return false;
    }
    CLog log;
    FT::CFileTransfer ft(&link, &log);
    t = Clock::now();
    if (!Run(link, log, [&] { return ft.GetPartitionListAsync(); }))
        return false;
    for (int p = 0; p < ft.GetPartitionCount(); ++p) {
        if (!Run(link, log, [&] { return ft.BeginAsync(uint32_t(p)); }) ||
            !Run(link, log, [&] { return ft.GetPartStateAndFileListAsync(p); })) {
            std::fprintf(stderr, "listing of partition %d failed\n", p);
            return false;
        }
    }
    const double list = Since(t);
    std::printf("%6d files in %2d partitions: seeded in %.2f s, listed in %.2f s (%.0f us per file, %.0f files/s)\n",
                int(log.files), ft.GetPartitionCount(), seed, list, list * 1e6 / double(log.files),
                double(log.files) / list);
    return int(log.files) == files;
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer init;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1000, 10000};
    for (int n : counts)
        if (n <= 0 || !Measure(n))
            return 1;
    return 0;
}
