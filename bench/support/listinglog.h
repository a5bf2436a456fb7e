/*
 * Lets a benchmark use the callback-driven file transfer as if its requests were blocking calls.
 * RunToCompletion starts a request and pumps the link; the callbacks that end a request go through
 * Set, which raises the counter the loop watches. This works only when the log passed in is the
 * listener of the transfer that the start function uses.
 */
#pragma once

// A file-transfer listener for the listing benchmarks: it counts the
// completions (the result of the last) and the files the listed partitions
// hold, and reports errors on stderr.

#include <chrono>
#include <functional>

#include "bench/support/stats.h"
#include "framework/protocol/filetransfer/filetransfer.h"

namespace BenchSupport {

namespace FT = Kolm::Protocol::FileTransfer;

class CListingLog : public FT::IFileTransfer
{
public:
    // Nothing here resets these: done is compared before and after a request, and files adds up
    // over requests, so a figure for one listing needs a fresh object or a difference.
    int done = 0, result = 0;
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
    // The argument is a version, not a result code, so its arrival alone counts as success.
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
        // Two partitions of 30 and 12 files leave files at 42 and done raised by 2.
        files += map.size();
        Set(r);
    }
    // This overload brings no file map, so it completes the request and leaves files as it was.
    void OnPartitionState(int r, const FT::SPartInfo&, const wxString&) override { Set(r); }
    void OnFileInfoCompleted(int r, FT::CFile*, const wxString&) override { Set(r); }
    void OnGetDependency(int r, const FT::SFileId&, const FT::DepList&, const wxString&) override { Set(r); }
    void OnSetDependency(int r, const FT::SFileId&, const wxString&) override { Set(r); }
    void OnError(const wxString& text, const wxString&) override;
    void OnResetProgress() override {}
    // A lost link counts as a failed completion, so the wait ends at once instead of running into
    // its time limit.
    void OnDisconnected() override { Set(-1); }
    void OnInvalidateEnable(bool, int) override {}
    void OnInvalidatePartition(int) override {}
    void OnInvalidateBank(int, int) override {}
    void OnInvalidateFile(int, int, int) override {}
    void OnSetFocusCompleted(int r, const wxString&) override { Set(r); }
    void OnSetCategoryCompleted(int r, const wxString&) override { Set(r); }
    void OnGetFocusCompleted(int r, const FT::SFileId&, const wxString&) override { Set(r); }
};

// Starts one request and pumps the link until it completes (ten minutes at
// the most); true when it completed with 0.
template <class Link> bool RunToCompletion(Link& link, CListingLog& log, const std::function<int()>& start)
{
    // Read before start(), because a request may complete inside it: done going from 3 to 4 there
    // skips the loop and still counts.
    const int before = log.done;
    if (start() != 0)
        return false;
    const auto t = std::chrono::steady_clock::now();
    while (log.done == before && BenchStats::Since(t) < 600)
        link.Pump(20);
    // After a time-out result may still hold the 0 of an earlier request, so the counter must have
    // moved as well.
    return log.done > before && log.result == 0;
}

} // namespace BenchSupport
