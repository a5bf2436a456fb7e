#pragma once

// A librarian panel on a harness frame with a command interface and a
// progress receiver that record every call, fed with hand-made partition
// records; modal dialogs are answered by a script.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "../command_stub.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/windowapi/windowprogress.h"
#include "support/dialogscript.h"

namespace LibrarianTest {

using Kolm::FileManager::FileIdList;
using Kolm::FileManager::SLocation;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::FileMap;
using Kolm::Protocol::FileTransfer::SFileId;
using Kolm::Protocol::FileTransfer::SPartInfo;

// Every request the panel sends, with a scripted answer.
class CRecordingCommand : public FileManagerTest::CCommandStub
{
public:
    struct SCall
    {
        explicit SCall(std::string op_, FileIdList first_ = {}, FileIdList second_ = {})
            : op(std::move(op_)), first(std::move(first_)), second(std::move(second_))
        {}

        std::string op;
        FileIdList first;
        FileIdList second;
        wxArrayString names;
        std::vector<int> categories;
        int mode = 0;
        SLocation target;
        size_t fileCount = 0;
        wxString folder;
    };

    using CCommandStub::CCommandStub;

    int Register(int partition, Kolm::FileManager::ICallback*) override
    {
        registered.push_back(partition);
        return 0;
    }
    int DownloadAutoAsync(const SLocation& target, const Kolm::FileManager::CLocalFileCollection& files,
                          int option) override
    {
        SCall call("download");
        call.target = target;
        call.mode = option;
        call.fileCount = files.GetCount();
        return Record(call);
    }
    int UploadAsync(const FileIdList& files, int mode, const wxString& folder) override
    {
        SCall call("upload", files);
        call.mode = mode;
        call.folder = folder;
        return Record(call);
    }
    int DeleteAsync(const FileIdList& files) override { return Record(SCall("delete", files)); }
    int CopyAsync(const FileIdList& sources, const FileIdList& targets) override
    {
        return Record(SCall("copy", sources, targets));
    }
    int SetFilePropsAsync(int what, const FileIdList& files, const wxArrayString& names,
                          const std::vector<int>& categories) override
    {
        SCall call("props", files);
        call.mode = what;
        call.names = names;
        call.categories = categories;
        return Record(call);
    }
    int GetDependencyAsync(const FileIdList& files) override { return Record(SCall("deps", files)); }
    int SetFocusAsync(const SFileId& file) override { return Record(SCall("focus", {file})); }
    wxString GetLastErrorText() override { return lastError; }

    int Record(const SCall& call)
    {
        calls.push_back(call);
        return answer;
    }

    std::vector<int> registered;
    std::vector<SCall> calls;
    int answer = 0;
    wxString lastError;
};

class CProgressRecorder : public Kolm::WindowApi::IProgress
{
public:
    void SetStatusText(const wxString& text) override { statusTexts.push_back(text.ToStdString()); }
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        messages.push_back({text.ToStdString(), caption.ToStdString()});
    }
    void EndProgress(bool) override {}
    void SelectFiles(const std::vector<SFileId>&) override {}
    void SelectFile(int, int) override {}
    bool ShowProgress(const Kolm::WindowApi::SProgressRecord& report) override
    {
        percents.push_back(report.percent);
        return false;
    }

    std::string LastStatus() const { return statusTexts.empty() ? std::string("<none>") : statusTexts.back(); }

    std::vector<std::string> statusTexts;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<double> percents;
};

using OrvanneTest::CDialogScript;

// A panel whose "Download..." file choice is scripted.
class CTestPanel : public Kolm::FileManager::View::CLibrarianCtrl
{
public:
    using CLibrarianCtrl::CLibrarianCtrl;

    std::vector<SFileId> chooserTargets;
    int chooserAnswer = wxID_OK;
    bool scriptedChooser = true; // false: the panel's own file choice

protected:
    int ChooseDownloadFiles(const SFileId& target, Kolm::FileManager::CLocalFileCollection& files) override
    {
        if (!scriptedChooser)
            return CLibrarianCtrl::ChooseDownloadFiles(target, files);
        chooserTargets.push_back(target);
        files.AddFile(wxT("/tmp/chosen.sound"));
        return chooserAnswer;
    }
};

CFile* MakeFile(const SFileId& id, const wxString& name, int category = 0);
SPartInfo MakeInfo(int index, const wxString& name, const std::vector<int>& bankLocations);

class Librarian : public ::testing::Test
{
protected:
    static constexpr int kPartition = 1;

    void SetUp() override;
    void TearDown() override;

    // Partition kPartition with these banks (location counts) and files,
    // given to the command stub's record and reported to the panel.
    void Feed(const std::vector<int>& bankLocations, const std::vector<SFileId>& ids,
              const std::vector<wxString>& names = {});
    // Reports the current record again.
    void Report();
    // Types the text into the search field as a user would, after clearing
    // it (no text of an earlier word is kept), and waits for the search its
    // timer runs.
    void TypeSearch(const wxString& text);
    void Select(const std::vector<SFileId>& ids);
    std::vector<std::string> Calls() const;
    static std::vector<wxString> Texts(const wxArrayString& texts) { return {texts.begin(), texts.end()}; }

    CRecordingCommand command{4};
    CProgressRecorder progress;
    wxFrame* frame = nullptr;
    CTestPanel* panel = nullptr;
    SPartInfo info;
    FileMap files;
    Kolm::FileManager::View::SPartitionViewInfo viewInfo;
    std::vector<int> selectionEvents; // ids of EVT_LIBRARIAN_SELECTION
};

} // namespace LibrarianTest
