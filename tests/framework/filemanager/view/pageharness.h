#pragma once

// A partition page on a harness frame over a command interface that records
// every request, with a progress receiver that logs texts, boxes and the
// Cancel button in one sequence, and the page events the frame receives.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "framework/filemanager/view/partitionctrl.h"
#include "librarianharness.h"

namespace PageTest {

using LibrarianTest::CRecordingCommand;
using LibrarianTest::SFileId;
using LibrarianTest::SPartInfo;
using Kolm::FileManager::FileIdList;
using Kolm::Protocol::FileTransfer::FileMap;

class CPageCommand : public CRecordingCommand
{
public:
    using CRecordingCommand::CRecordingCommand;

    int SwapAsync(const FileIdList& a, const FileIdList& b) override { return Record(SCall("swap", a, b)); }
    int MoveAsync(const FileIdList& a, const FileIdList& b) override { return Record(SCall("move", a, b)); }
    int EraseAsync(int partition) override { return Record(Partition("erase", partition)); }
    int FormatAsync(int partition) override { return Record(Partition("format", partition)); }
    int GetPartitionStateAndFileListAsync(int partition) override { return Record(Partition("refresh", partition)); }

private:
    static SCall Partition(const char* op, int partition)
    {
        SCall call(op);
        call.mode = partition;
        return call;
    }
};

// Status texts ("status: ..."), boxes ("box: caption: text") and the Cancel
// button ("cancel on" / "cancel off") in the order they came.
class CProgressLog : public Kolm::WindowApi::IProgress
{
public:
    void SetStatusText(const wxString& text) override { log.push_back("status: " + text.ToStdString()); }
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        log.push_back("box: " + caption.ToStdString() + ": " + text.ToStdString());
    }
    void EndProgress(bool enable) override { log.push_back(enable ? "cancel on" : "cancel off"); }
    void SelectFiles(const std::vector<SFileId>&) override {}
    void SelectFile(int, int) override {}
    bool ShowProgress(const Kolm::WindowApi::SProgressRecord& report) override
    {
        ++progressReports;
        if (onProgress)
            onProgress();
        (void)report;
        return cancel;
    }

    std::string LastStatus() const
    {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->rfind("status: ", 0) == 0)
                return it->substr(8);
        return "<none>";
    }
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line.rfind("status: ", 0) == 0)
                out.push_back(line.substr(8));
        return out;
    }

    std::vector<std::string> log;
    int progressReports = 0;
    bool cancel = false;
    std::function<void()> onProgress;
};

class Page : public ::testing::Test
{
public:
    static constexpr int kPartition = 1;

protected:
    void SetUp() override;
    void TearDown() override;

    // Partition kPartition named "Piano" with these banks (location counts)
    // and files; given to the command's record and reported to the page.
    void Feed(const std::vector<int>& bankLocations, const std::vector<SFileId>& ids);
    void Report();
    // Runs the queued events; answers the page events the frame got since
    // the last call.
    std::vector<std::string> Events();
    std::vector<std::string> Calls() const;
    Kolm::FileManager::View::CLibrarianCtrl* List(int n) const { return page->GetList(n); }

    CPageCommand command{4};
    CProgressLog progress;
    wxFrame* frame = nullptr;
    Kolm::FileManager::View::CPartitionCtrl* page = nullptr;
    SPartInfo info;
    FileMap files;
    Kolm::FileManager::View::SPartitionViewInfo viewInfo;
    std::vector<std::string> events;
};

} // namespace PageTest
