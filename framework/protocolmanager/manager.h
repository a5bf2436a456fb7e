#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "framework/filemodel/callback.h"
#include "framework/filemodel/commandex.h"
#include "framework/filemanager/filemanager.h"
#include "framework/filemanager/hackfilemanager.h"
#include "framework/protocol/instrctrl/instrctrl.h"
#include "framework/protocol/midix/midix.h"
#include "framework/protocolmanager/dummynotifyer.h"
#include "framework/protocolmanager/entryqueueprocessor.h"
#include "framework/protocolmanager/featurehandler.h"
#include "framework/protocolmanager/featuretable.h"
#include "framework/protocolmanager/ftentries.h"
#include "framework/windowapi/icallback.h"
#include "framework/protocolmanager/ifeaturehandler.h"
#include "framework/protocolmanager/iinvalidate.h"
#include "framework/protocolmanager/invalidate.h"
#include "framework/protocolmanager/iportmanager.h"
#include "framework/windowapi/windowprogress.h"
#include "framework/protocolmanager/iqueueprocessor.h"
#include "framework/protocolmanager/portmanagerbase.h"
#include "framework/uimanager/uimanager.h"
#include "framework/usb/devicefilter.h"
#include "framework/usb/instrumentinfo.h"

namespace Kolm::FileManager {
class IQuestion;
class KnownNameTable;
} // namespace Kolm::FileManager

namespace Kolm::ProtocolManager {

class CNotifyer;

// The port manager and the features both show boxes through an operation of
// the same signature, with different effects: each gets a name of its own.
class CPortManagerSide : public IPortManager
{
public:
    void ShowMessage(const wxString& text, const wxString& caption) final { ShowPortMessage(text, caption); }
    virtual void ShowPortMessage(const wxString& text, const wxString& caption) = 0;
};

class CFeatureHandlerSide : public IFeatureHandler
{
public:
    void ShowMessage(const wxString& text, const wxString& caption) final { ShowFeatureMessage(text, caption); }
    virtual void ShowFeatureMessage(const wxString& text, const wxString& caption) = 0;
};

// The single object between the main window and the connected instrument:
// identifies and synchronises it, runs every file command as a batch of
// queue entries (or directly inside a running one), routes the file
// manager's reports to the running feature or to the pages, and quits.
//
// Threads: GUI thread only. Callbacks arrive nested inside the manager's own
// calls (a batch may end inside PostBatch), and a modal box may let the
// instrument go away: code that runs after a callback or a box looks at the
// state word and the connection again and holds no partition or feature
// pointer across it.
class CManager : public CPortManagerSide,
                 public Kolm::FileManager::ICommandEx,
                 public Kolm::FileManager::ICallback,
                 public Kolm::FileManager::Hack_IFileManager,
                 public Kolm::UIManager::ICallback,
                 public Kolm::Protocol::MIDIX::IMIDIX,
                 public Kolm::Protocol::InstrCtrl::IInstrCtrl,
                 public CFeatureHandlerSide,
                 public IQueueProcessor,
                 public IInvalidate
{
public:
    using SLocation = Kolm::FileManager::SLocation;
    using SFileId = Kolm::FileManager::SFileId;
    using FileIdList = Kolm::FileManager::FileIdList;
    using DepSpecList = Kolm::FileManager::DepSpecList;
    using CLocalFileCollection = Kolm::FileManager::CLocalFileCollection;
    using CPartition = Kolm::FileManager::CPartition;
    using SPartInfo = Kolm::Protocol::FileTransfer::SPartInfo;
    using FileMap = Kolm::Protocol::FileTransfer::FileMap;

    enum EState : int {
        StateIdle = 0,
        StateSync = 1,
        StateOperation = 2,
        StateQuit = 3,
    };
    enum ERequired : int {
        RequireFileTransfer = 0x02,
        RequireUI = 0x04,
        RequireMIDIX = 0x08,
        RequireInstrCtrl = 0x10,
    };
    // The main window's masks.
    static constexpr int kMainWindowProtocols = 0x06;
    static constexpr int kMainWindowFeatures = 126;
    static constexpr int kCacheLimitMB = 10240;

    // The file-cache settings as the preferences hand them over.
    struct SCacheRecord
    {
        wxString folder;
        bool enabled = false;
        int32_t limitMB = 0;
    };

    // Makes the port manager of a mode; returns null for a mode without one.
    using PortManagerMaker =
        std::function<std::unique_ptr<CPortManagerBase>(IPortManager*, const USB::SDeviceFilter&, int mode)>;

    // Mode 0 one instrument, 1 several. The question interface shows every
    // box and choice; none of the pointers is owned. A maker replaces the
    // built-in port managers (tests).
    CManager(const USB::SDeviceFilter& filter, const int* requiredProtocols, const int* featureMask,
             WindowApi::ICallback* callback, WindowApi::IProgress* progress,
             const Kolm::FileManager::SFileManagerOptions& options, int mode, Kolm::FileManager::IQuestion* question,
             PortManagerMaker maker = PortManagerMaker(), const FeatureMakerTable& features = DefaultFeatureMakers());
    ~CManager() override;
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

    // --- IPortManager ------------------------------------------------------
    void OnConnected() override;
    void OnDisconnected() override;
    // Also the features' status text.
    void SetStatusText(const wxString& text) override;
    void ShowPortMessage(const wxString& text, const wxString& caption) override;
    void RequestQuit() override;
    bool Refuses(const USB::SInstrumentInfo& info, wxString& caption, wxString& text) override;

    // The window's quit request: 0 goes on (OnQuitReady follows), 2 refused.
    int RequestQuitWindow();

    // --- ICommand / ICommandEx ---------------------------------------------
    int Register(int partition, Kolm::FileManager::ICallback* listener) override;
    int DownloadAutoAsync(const SLocation& target, const CLocalFileCollection& files, int mode) override;
    int DownloadAsync(const SLocation& target, const CLocalFileCollection& files, int mode) override;
    int UploadAsync(const FileIdList& files, int flag, const wxString& folder) override;
    int UploadStreamAsync(const SFileId& file, Kolm::Stream::IOutput* out) override;
    int DeleteAsync(const FileIdList& files) override;
    int SwapAsync(const FileIdList& first, const FileIdList& second) override;
    int MoveAsync(const FileIdList& sources, const FileIdList& targets) override;
    int CopyAsync(const FileIdList& sources, const FileIdList& targets) override;
    int SetFilePropsAsync(int what, const FileIdList& files, const wxArrayString& names,
                          const std::vector<int>& categories) override;
    int ConvertAsync(const FileIdList& files) override;
    int EraseAsync(int partition) override;
    int FormatAsync(int partition) override;
    int GetDependencyAsync(const FileIdList& files) override;
    int SetDependencyAsync(const SFileId& file, const DepSpecList& dependencies) override;
    int GetPartitionStateAndFileListAsync(int partition) override;
    wxString ErrorText(int code) override;
    int SetFocusAsync(const SFileId& file) override;
    int GetFocusAsync(int partition) override;
    wxString GetLastErrorText() override { return m_lastError; }
    bool IsConnected() override;
    int GetPartitionCount() override;
    wxString GetSubFolderName(int mode, int partition, int bank) override;
    wxString GetLocalFolder() override { return m_workingFolder; }
    void SetLocalFolder(const wxString& folder) override;
    CPartition* GetPartition(int index) override;
    int GetPartitionStatesAndFileListsAsync() override;
    bool IsCancellable(int commandType) override;
    bool IsQueueLocked() override;
    bool LockQueue() override;
    bool QueuePost() override;
    bool UnlockQueue() override;
    bool CanDownloadTo(int partition, const CLocalFileCollection& files, wxString* text) override;
    int DownloadBankAsync(const CLocalFileCollection& files, int partition, int bank) override;

    // --- the main window's own commands ------------------------------------
    int UploadBank(int partition, int bank, const wxString& folder, int subFolderMode);
    int Backup();
    int Restore();
    void DownloadBundle(const SFileId& target, const Kolm::FileManager::CLocalFilePtr& file);
    // Asks for the archive and starts the bundle feature. Success once it
    // runs; Cancelled when the user cancelled, or when the feature did not
    // start (it has told the user why, or the user declined); otherwise the
    // refusal, NotReady while another operation runs.
    int UploadBundle(const FileIdList& files, int choice, const wxString& name);
    void ExportSoundLists();
    int ConvertPrograms(const std::vector<int>& partitions);
    void Relink(const SFileId& file);
    void RelinkFiles(const FileIdList& files, unsigned dependency);
    void Substitute(const SFileId& file);
    void SubstituteWith(const SFileId& file, const Kolm::FileManager::CLocalFilePtr& local);
    void SelectDevice();
    void DisconnectDevice();
    void SetStreamCheckPartition(int partition);
    void SetPartitionBankLock(int partition, bool value);

    // --- connection services -----------------------------------------------
    int GetFileTransferVersion() const;
    // How far the listing of the instrument's files has come; not running
    // when no listing of every partition runs.
    Kolm::FileManager::SListingProgress GetListingProgress() const;
    void GetSupportedProductsText(wxString& text, bool withRecommended, const std::vector<int>& excluded) const;
    void GetCacheSettings(SCacheRecord& record) const;
    bool SetCacheSettings(const SCacheRecord& record);
    int GetState() const { return m_state; }
    // Called by the window while it hears that the partition list is
    // ready: the listing of the partitions waits until ResumeListing, so
    // that the window can build its pages over several turns of its loop.
    void HoldListing();
    void ResumeListing();
    CPortManagerBase* GetPortManager() const { return m_portManager.get(); }
    Kolm::FileManager::CFileManager* GetFileManager() const { return m_fileManager.get(); }
    CFeatureHandler* GetFeatureHandler() const { return m_features.get(); }
    // Where the features open their windows; features made after the call use it.
    void SetFeatureDialogs(Kolm::FileManager::Feature::IFeatureDialogs* dialogs) { m_features->SetDialogs(dialogs); }
    // The program's version (x100) and build number, recorded in backups.
    void SetApplicationVersion(int32_t version, int32_t build) { m_features->SetManagerVersion(version, build); }
    Kolm::UIManager::CUIManager* GetUIManager() const { return m_ui.get(); }

    // The check of the required protocols: true when every one passes; the
    // lines of the ones that fail are appended to text.
    static bool CheckProtocolsText(const USB::SInstrumentInfo& info, int required, wxString& text);
    // "Connected to <name> v3.01 b12".
    static wxString ConnectionText(const wxString& productName, int osVersion, int osBuild);
    // The run of tabs after a product name of the given width in pixels.
    static wxString ProductNameTabs(int width);

    // --- FileManager::ICallback (the manager's listener side) --------------
    void OnPartitionStatus(int partition, int status, int other, const wxString& text) override;
    void OnStatus(int partition, int status, const wxString& text) override;
    int OnCommand(int partition, int type, const wxString& text) override;
    bool OnProgress(int partition, int type, const Kolm::FileManager::SProgressInfo& info) override;
    void OnResult(const Kolm::FileManager::SCommandResult& result) override;
    void OnPartitionUpdated(int partition, int error, const SPartInfo& info, const FileMap& files, const wxString& text,
                            bool localUpdate) override;
    void OnFileChanged(int partition, const Kolm::Protocol::FileTransfer::CFile& file) override;

    // --- Hack_IFileManager (also ICallback's content version) -------------
    void OnPartitionListReady() override;
    void InvalidateFile(const SFileId& id) override;
    bool InvalidatePartition(int partition) override;
    void OnContentVersion(int version) override;

    // --- UIManager::ICallback ----------------------------------------------
    void OnInfoDone(int code) override;
    void OnBeginDone(int code) override;
    void OnEndDone(int code) override;

    // --- MIDIX and instrument control --------------------------------------
    void OnEnableDone(int status) override;
    void OnNote(const Kolm::Protocol::MIDIX::CMIDIXEvent& event) override;
    void OnEnableDone(int code, const wxString& text) override;
    void OnStroke(const Kolm::Protocol::InstrCtrl::CStrokeEvent& event) override;

    // --- IFeatureHandler ---------------------------------------------------
    void OnFeatureStarting(int bit) override;
    void OnFeatureReady(int bit) override;
    void ShowFeatureMessage(const wxString& text, const wxString& caption) override;
    void EndProgress(bool enable) override;
    void SelectFiles(const FileIdList& files) override;
    bool ShowProgress(const Kolm::FileManager::SProgressInfo& info) override;

    // --- IQueueProcessor ---------------------------------------------------
    void OnBatchFinished(int result) override;
    void OnEntryFailed(int code, const SFailureTexts& texts) override;

    // --- IInvalidate -------------------------------------------------------
    bool Invalidate(const InvalidateKeyList& keys) override;

private:
    bool CheckProtocols();
    void StartSync();
    // Refuses the instrument once the current callback has returned, so that
    // nothing that called in is deleted under it. The reason (the caption of
    // the box that told the user why) marks it in the list of instruments.
    void Reject(const wxString& reason);
    void RejectNow();
    void DeletePerConnection();
    void PostBatch(OwningQueue queue);
    int Enqueue(CFTBaseQueueEntry* entry, bool direct);
    bool Direct();
    void ResetLastError();
    // Non-zero result: refused because an operation runs.
    int Busy(bool setText);
    int PrepareDownload(const SLocation& target, const CLocalFileCollection& files, const wxString& text, bool* direct);
    void RecheckDependencies(int partition);
    void ContinueBatch();
    Kolm::FileManager::ICallback* Notifier();
    // The running feature when one runs, else the notifier.
    Kolm::FileManager::ICallback* Target();
    int Ask(const wxString& text, const wxString& caption, int buttons, int icon);
    // True while the connection of the given generation is still there.
    bool StillConnected(unsigned generation) const { return generation == m_generation && m_fileManager; }

    int m_state = StateIdle;
    bool m_tellingListReady = false;
    bool m_listingHeld = false;
    unsigned m_heldGeneration = 0;
    std::vector<int> m_downloadPartitions;
    WindowApi::IProgress* m_progress; // not owned
    WindowApi::ICallback* m_callback; // not owned
    std::unique_ptr<CNotifyer> m_notifier;
    CDummyNotifyer m_dummy;
    std::unique_ptr<Kolm::FileManager::CFileManager> m_fileManager;
    Kolm::FileManager::SFileManagerOptions m_options;
    std::unique_ptr<EntryQueueProcessor> m_runner;
    wxString m_workingFolder;
    std::unique_ptr<Kolm::UIManager::CUIManager> m_ui;
    std::unique_ptr<Kolm::Protocol::MIDIX::CMIDIX> m_midix;
    std::unique_ptr<Kolm::Protocol::InstrCtrl::CInstrCtrl> m_instrCtrl;
    std::unique_ptr<CPortManagerBase> m_portManager;
    std::unique_ptr<CFeatureHandler> m_features;
    bool m_portManagerQuit = false;
    int m_mode;
    USB::SDeviceFilter m_filter;
    int m_required;
    wxString m_lastError;
    SFailureTexts m_failure;
    bool m_firstFailure = false;
    std::unique_ptr<CInvalidate> m_invalidate;
    Kolm::FileManager::KnownNameTable* m_names;
    Kolm::FileManager::IQuestion* m_question; // not owned
    // Counts connections, so that code after a box or a callback can tell
    // that the instrument it worked for went away meanwhile.
    unsigned m_generation = 0;
    // Counts posted batches, so that code after a notice can tell that a
    // newer batch replaced the one it posted.
    unsigned m_batchSerial = 0;
    bool m_rejectPending = false;
    // A running feature heard that the instrument went away: it tells the
    // user itself.
    bool m_featureHeardDisconnect = false;
    wxString m_rejectReason;
    // Carries the deferred rejection; its pending calls die with it.
    wxEvtHandler m_deferred;
};

} // namespace Kolm::ProtocolManager
