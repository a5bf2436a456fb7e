#pragma once

#include <memory>
#include <set>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "framework/filemodel/command.h"
#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemanager/feature/featureentries.h"
#include "framework/filemodel/localfile.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/zip/izip.h"

namespace Kolm::FileManager {
class IQuestion;
struct SQuestion;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Feature {

class IFeatureDialogs;

// Moves program bundles between the computer and the instrument. This part
// holds what both directions share: the state word, the endings, the
// listener notifications and the archive steps. GUI thread only; archive work
// runs synchronously and lets the toolkit process pending events while it
// reports progress.
class CBundle : public CFeatureBase, public IBundleFeature, public Zip::IZip
{
public:
    enum EState {
        StateIdle = 0,
        StateUploadDependencies = 1, // waiting for dependency answers
        StateUploadTransfers = 3,
        StateDownloadTransfers = 4,
        StateDownloadDone = 6,      // waiting for the end of the batch
        StateUploadCancelled = 7,   // waiting for the end of the batch
        StateDownloadCancelled = 8, // waiting for the end of the batch
        StateDownloadLinks = 9,     // waiting for the links of downloaded files
    };

    // Answer of an entry point while another bundle operation runs.
    static constexpr int Busy = 6;

    CBundle(ICommandEx* command, IFeature* owner, bool hasDependencyPartitions);
    ~CBundle() override;

    void OnStatus(int partition, int status, const wxString& text) override;
    int OnCommand(int partition, int type, const wxString& text) override;
    bool OnProgress(int partition, int type, const SProgressInfo& info) override;
    void OnResult(const SCommandResult& result) override;
    void OnProtocolManagerReady() override;
    void OnQueueError(const wxString& message, const wxString& caption, const wxString& detail) override;

    bool OnZipProgress(double percent) override;

    // IBundleFeature: the two directions, each in a source file of its own.
    int Upload(const FileIdList& selection, const CLocalFilePtr& bundle, int sourceBank) override;
    int Download(const CLocalFilePtr& bundle, const SFileId& target) override;

    int GetState() const { return m_state; }
    wxString GetWorkingFolder() const { return m_folder ? m_folder->GetPath() : wxString(); }

protected:
    // Busy while another bundle operation runs, else 0.
    int CheckIdle() const { return m_state == StateIdle ? 0 : Busy; }

    void Reset();
    void Fail(const wxString& status, const wxString& text);
    void FailWithLastError(const wxString& status);
    void EndQuietly();
    void Finish(const wxString& text);
    // The cancelled ending of both directions.
    void EndCancelled(const wxString& text);

    wxString GetMetaPath() const;
    bool WriteMeta(const wxString& metaPath, const CBundleContents& contents, int sourceBank);
    bool VerifyFiles(const CBundleContents& contents);
    // 0 success, 1 cancelled, 8 archive unreadable or refused, 9 manifest refused.
    int ExtractAndVerify(const wxString& bundleFile, const wxString& folder, int& sourceBank,
                         std::unique_ptr<CBundleContents>& contents);
    // The last step of an upload: the manifest and the archive.
    void CreateBundleArchive();

    bool m_hasDependencyPartitions;
    std::unique_ptr<CBundleContents> m_contents;
    std::unique_ptr<CBundleContents> m_previousContents;
    bool m_update = false;
    int m_sourceBank = -1;
    SFileId m_target;
    bool m_replace = false;
    FileIdList m_downloaded;
    // The bundle's programs this download writes: the item's name, its local
    // file, and whether it has landed.
    struct SProgram
    {
        wxString name;
        wxString path;
        bool landed = false;
    };
    std::vector<SProgram> m_programs;
    // The local files this download sends, in the order they go, until each
    // is answered; and whether the first of them has gone out without an
    // answer yet: when the link goes then, it may have landed all the same.
    std::vector<wxString> m_unanswered;
    bool m_sending = false;
    bool m_hasSharedFiles = false;
    int m_contentVersion = -1;
    struct SMissing
    {
        SFileId file;
        uint32_t count = 0;
    };
    std::vector<SMissing> m_missing;
    int m_direction = 0; // 1 downloading, 0 uploading
    CLocalFilePtr m_bundleFile;
    wxString m_bundleName;
    int m_pendingDependencies = 0;
    int m_pendingTransfers = 0;
    int m_state = StateIdle;
    std::unique_ptr<FileSystem::CTempFolder> m_folder;

    // --- download --------------------------------------------------------
public:
    // Where both directions ask the user and the download opens its window;
    // either may be null, which answers as a user who cancels.
    void SetUserInterfaces(IQuestion* question, IFeatureDialogs* dialogs)
    {
        m_question = question;
        m_dialogs = dialogs;
    }

protected:
    // The download's window or one of its questions is open: a second start
    // is refused and the listener notifications wait.
    static constexpr int StateDownloadAsking = 5;

    // One instrument file's work.
    struct SPlanEntry
    {
        SFileId existing;     // the instrument's file of the same name, or none
        uint8_t remove = 0;   // delete the existing file first
        uint8_t download = 0; // download the local file
        CLocalFilePtr file;
        SFileId target;
        const SBundleItem* item = nullptr; // the bundle's item of the file
    };
    using Plan = std::vector<SPlanEntry>;

    // Puts every file after the files it uses, so that a download cut off
    // anywhere leaves no program whose sounds have not arrived; files of one
    // level keep their order by target.
    static void OrderUsedFilesFirst(Plan& plan);
    // The names of the programs this download writes, each marked whether it
    // has landed: "Installed: ...\nNot installed: ...", and "... may have
    // been installed." for the one whose answer the link took (empty when
    // none).
    wxString ProgramsReport() const;

    int DownloadAll(int destinationBank);
    bool OrderByStoredLocation(CBundleContents::ItemList& selected);
    int PlanItem(SBundleItem& item, int destinationBank, Plan& plan);
    int PlanFile(const wxString& name, int destinationBank, SPlanEntry& entry);
    // 1 the user agreed, 0 declined, -1 failed (the failure has ended the
    // feature).
    int ConfirmReplace(int destinationBank);
    // Asks the instrument for the links of the items whose links may have to
    // be set anew: every selected item where the product asks for it, and
    // any selected item of which a dependency lies elsewhere than where the
    // bundle's copy of it was taken from. The state is then
    // StateDownloadLinks, unless there was none to ask for or the step failed.
    void SetDependenciesStep();
    // One answer of that question: sets the item's links where they must
    // change.
    void OnDownloadedLinks(const SCommandResult& result);
    // The links the item has to have, from the links the instrument read out
    // of its file: a link by location to a dependency that now lies
    // elsewhere points at its new place, every other link stays as it is (a
    // link by name finds its file wherever it lies). Changed tells whether
    // any link differs from the instrument's.
    DepSpecList LinksAfterDownload(const SBundleItem& item, const DepSpecList& held, bool& changed) const;
    // Where the bundle's copy of the dependency was taken from; false when
    // its file does not say.
    bool StoredPlace(const SBundleItem& dependency, SFileId& place) const;
    // True when a dependency of the item is on the instrument at another
    // place than the one its file in the bundle records.
    bool DependencyMoved(const SBundleItem& item) const;
    struct SRelink
    {
        const SBundleItem* item = nullptr;
        bool always = false; // the product wants the links set even when none changed
    };
    std::vector<SRelink> m_relinks;
    void OnDownloadResult(const SCommandResult& result);
    // True for a download's answer that succeeded; a cancelled one waits for
    // the end of the batch, a failed one ends the download.
    bool AnswerDone(const SCommandResult& result);
    // A box of the download; ButtonCancel without a question interface.
    int Ask(const SQuestion& question);
    // After a window or a question: when the instrument went away meanwhile,
    // ends the download and answers true.
    bool EndIfDisconnected(bool queueLocked);

    IQuestion* m_question = nullptr;      // not owned
    IFeatureDialogs* m_dialogs = nullptr; // not owned

    // --- upload (bundleupload.cpp) -------------------------------------------
    // Routes the upload's dependency and transfer answers; false for any
    // other answer.
    bool OnUploadResult(const SCommandResult& result);

private:
    void HandleUploadResult(const SCommandResult& result);
    // True when the feature ended while a question was up.
    bool EndedWhileAsking();
    void OnDependencies(const SFileId& file);
    enum ECheck { CheckGoOn, CheckEnded };
    ECheck CheckSelectedFile(const SFileId& file, DepSpecList& found, DepSpecList& missing);
    // SQuestion::ButtonYes when the user lets the upload go on without the file.
    int AskMissingByLocation(const SFileId& file, int count, wxString& message);
    // Queries the dependencies of the ids not asked for before, one query per
    // partition; the pending count grows by the ids sent. The command
    // interface's code when a query could not be queued, else 0.
    int QueryDependencies(const FileIdList& files);
    void DependencyDone();
    // Ends the upload with a text naming the files that use each other, when
    // there are such; true then.
    bool RefuseFilesUsingEachOther();
    void StartTransfers();
    void PrunePrevious();
    int UploadFiles(const CBundleContents::ItemList& items);
    bool BuildEntryName(const SFileId& file, wxString& name) const;
    bool CheckLimits(const CBundleContents& contents, wxString& message) const;
    void OnUploadDone(const SFileId& file, const wxString& localPath);
    int Ask(const wxString& text, int buttons, int icon, int defaultButton);
    std::set<SFileId> m_queried; // every id whose dependencies were asked for
    // Dependency answers wait here and are handled once the file manager's
    // report has returned: their questions run event loops, in which the
    // connection (and the file manager) may end.
    std::vector<SCommandResult> m_deferred;
    void HandleDeferred();
    wxEvtHandler m_later;
    bool m_laterPosted = false;
};

} // namespace Kolm::FileManager::Feature
