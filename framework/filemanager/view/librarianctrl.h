#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <wx/panel.h>

#include "framework/delegate/delayed.h"
#include "framework/filemodel/callback.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filemanager/util/itranscodehelper.h"
#include "framework/filemanager/view/ifilelistctrl.h"
#include "framework/filemodel/partitionviewinfo.h"
#include "framework/protocol/filetransfer/filemap.h"
#include "framework/protocol/filetransfer/partinfo.h"
#include "framework/zip/izip.h"

class wxButton;
class wxChoice;
class wxSizerItem;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

namespace Kolm::WindowApi {
class IProgress;
}

namespace Kolm::FileManager {
class CLocalFileCollection;
class ICommandEx;
class IQuestion;
struct SLocation;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {
class CTranscodeHelper;
}

namespace Kolm::FileSystem {
class CTempFolder;
}

namespace Kolm::FileManager::View {

class CFileListCtrl;
class IParentDragDrop;

// One file-list panel of a partition page: a bank choice, a search field and
// a file list. It keeps its own copy of the partition's record and files,
// chooses the rows by bank and search text, keeps itself current from the
// file manager's reports (which its page hands on) and carries out the
// commands the list asks for on its selection. GUI thread only.
class CLibrarianCtrl : public wxPanel,
                       public Kolm::FileManager::ICallback,
                       public IFileListCtrl,
                       public Kolm::FileManager::Util::ITranscodeHelper,
                       public Kolm::Zip::IZip
{
public:
    using CFile = Kolm::Protocol::FileTransfer::CFile;
    using FileMap = Kolm::Protocol::FileTransfer::FileMap;
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;
    using SPartInfo = Kolm::Protocol::FileTransfer::SPartInfo;

    static constexpr int kBankChoiceId = 30004;
    static constexpr int kSearchFieldId = 30005;
    static constexpr int kClearButtonId = 30006;
    static constexpr int kSearchDelayMs = 250;
    static constexpr int kMaxFreeRows = 1024;
    // Answered by Download when the partition takes no downloads: above
    // every command result.
    static constexpr int kDownloadNotSupported = 20;
    // The longest name where the partition record gives no usable limit.
    static constexpr int kDefaultMaxNameLength = 16;
    // A listing of at least this many files, the first or a refresh, builds
    // its rows in the next turn of the loop: copying a large partition's
    // records and making its rows would together keep the window waiting
    // in one turn.
    static constexpr size_t kDeferredRowsAt = 4096;

    CLibrarianCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                   const wxString& name = wxT("LibrarianCtrl"));
    ~CLibrarianCtrl() override;

    // --- set-up by the page --------------------------------------------------
    void SetCommand(Kolm::FileManager::ICommand* command);
    void SetCommandEx(Kolm::FileManager::ICommandEx* commandEx)
    {
        m_commandEx = commandEx;
        ForgetSearchTexts();
    }
    void SetProgress(Kolm::WindowApi::IProgress* progress) { m_progress = progress; }
    // Where the panel's file choice and sample conversion ask the user; the
    // panel's sample converter is made on it. Not owned.
    void SetQuestion(Kolm::FileManager::IQuestion* question);
    Kolm::FileManager::Util::CTranscodeHelper* GetTranscoder() const { return m_transcoder.get(); }
    void SetPartitionIndex(int index);
    void SetPartitionViewInfo(const SPartitionViewInfo& info);
    // Narrow search group for a panel of half a page (dual view).
    void SetNarrow(bool narrow);
    void SetOrganizeMode(bool on);
    void SetQueueList(bool on);
    void SetParentDragDrop(IParentDragDrop* page);
    void SetAutoSelect(bool on);
    void SetLocationSortOrder(const int* values, unsigned count);
    void SortByStatus();
    std::vector<SFileId> GetSelectedFileIds() const;
    void SelectAll();
    void DeselectAll();
    void SelectFiles(const std::vector<SFileId>& ids);
    // -1 and -2 show every bank.
    void SelectBank(int bank);
    void SetActive(bool active);
    void ClearPendingSelection();
    bool HasPendingSelection() const { return m_pendingSelectionSet; }
    void FocusSearch();
    bool Enable(bool enable = true) override;
    virtual bool IsDragging() const;
    virtual int GetDragCount() const;

    // --- commands on the selection --------------------------------------------
    void Delete();
    void Duplicate();
    void Rename();
    void Upload();
    void RequestDependencies();
    void SelectInInstrument();
    void BrowseAndDownload();
    // The download step of every download started in the panel: 0, a command
    // result, or kDownloadNotSupported.
    int Download(const Kolm::FileManager::SLocation& target, const Kolm::FileManager::CLocalFileCollection& files,
                 int replaceMode);

    // --- drops onto the list ----------------------------------------------------
    // Downloads dropped files to the drop's target; asks the substitute
    // question first where it applies.
    wxDragResult DropDownload(const SFileId& target, const Kolm::FileManager::CLocalFileCollection& files,
                              wxDragResult def);
    // 0 substitute chosen, 1 cancelled, 2 download.
    int AskSubstitute(const SFileId& target, const Kolm::FileManager::CLocalFileCollection& files);
    // Replaces a dropped archive by its contents, extracted into a fresh
    // temporary folder: a Zip::EArchiveResult (on a failure or a cancel the
    // collection keeps the archive itself).
    int Unzip(Kolm::FileManager::CLocalFileCollection& files);
    bool OnZipProgress(double percent) override;
    // Below the bank's location count and no file there (nor the follow-on
    // locations of a file that takes four).
    bool IsFreeLocation(const SFileId& id) const;
    bool AllTargetsFree(const std::vector<SFileId>& sources, const std::vector<SFileId>& targets,
                        bool sourcesFree = true) const;
    bool CanSwap(const std::vector<SFileId>& sources, const std::vector<SFileId>& targets) const;
    void PlanMove(const std::vector<SFileId>& sources, const std::vector<SFileId>& targets, std::vector<SFileId>& a,
                  std::vector<SFileId>& b, std::vector<SFileId>& kept) const;
    // The folder of the last extracted archive; empty when there is none.
    wxString GetExtractFolder() const;
    // A drop is being worked on (an extraction or a conversion it started).
    bool IsDropBusy() const { return m_extracting || m_dropConverting; }

    // --- the sample converter's reports ---------------------------------------
    void OnConversionDone(int failed, const Kolm::FileManager::CLocalFileCollection& files) override;
    void ShowStatus(const wxString& text) override;
    void OnConversionProgress(int percent) override;

    // --- reports of the file manager -------------------------------------------
    void OnStatus(int partition, int status, const wxString& text) override;
    int OnCommand(int, int, const wxString&) override { return 0; }
    bool OnProgress(int, int, const Kolm::FileManager::SProgressInfo&) override { return false; }
    void OnResult(const Kolm::FileManager::SCommandResult& result) override;
    void OnPartitionUpdated(int partition, int resultClass, const SPartInfo& info, const FileMap& files,
                            const wxString& text, bool localUpdate) override;
    void OnFileChanged(int partition, const CFile& file) override;
    // Brings a panel that was not told of the partition's last updates to
    // where `current` stands, which was told of them all: the same record,
    // files and bank counts, its own bank, search and selection kept.
    void CatchUp(const CLibrarianCtrl& current);
    // Builds now the rows of a listing whose rows wait for the next turn of
    // the loop; nothing when none wait. Until then the list shows the rows
    // it had (before a first listing, none), never a part of the new ones.
    void BuildPendingRows();

    // --- what the list asks ----------------------------------------------------
    wxDragResult OnDropFiles(const SFileId& target, const wxArrayString& files, wxDragResult def) override;
    wxDragResult OnDropIDList(const SFileId& target, const IDListDataObject& rows, wxDragResult def) override;
    int GetPartitionIndex() const override { return m_partitionIndex; }
    wxString GetPartitionName() const override { return m_partInfo.name; }
    int GetSelectedBank() const override { return IsAllBanks() ? -2 : m_currentBank; }
    wxString GetBankName(int bank) const override;
    bool IsAllBanks() const override { return m_currentBank == m_partInfo.bankCount; }
    bool HasSingleBank() const override { return m_partInfo.bankCount == 1; }
    void SetStatusText(const wxString& text) override;
    uint32_t GetSizeOnInstrument(uint32_t size) const override;
    wxString GetMissingText(CItem& row, int& count) override;
    wxString GetUsedByText(CItem& row, int& count) override;
    Kolm::FileManager::ICommandEx* GetCommandEx() override { return m_commandEx; }

    // --- read by the page and the tests ---------------------------------------
    CFileListCtrl* GetList() const { return m_list; }
    wxChoice* GetBankChoice() const { return m_bankChoice; }
    wxStaticText* GetBankLabel() const { return m_bankLabel; }
    wxTextCtrl* GetSearchField() const { return m_searchField; }
    wxButton* GetClearButton() const { return m_clearButton; }
    wxStaticBitmap* GetSearchIcon() const { return m_searchIcon; }
    const SPartInfo& GetPartInfo() const { return m_partInfo; }
    const FileMap& GetFiles() const { return m_files; }
    int GetShownFileCount() const { return m_shownFileCount; }
    int GetBankCountCache(int position) const;
    // The longest name the rename dialog takes.
    int GetMaxNameLength() const;
    // A bank choice entry: the name, blanks, and "%d %ss" right-aligned.
    wxString MakeBankLabel(const wxString& name, int count) const;
    // Builds the choice's entries from m_bankEntries for its present width,
    // and keeps it wide enough for the longest of them.
    void LabelBankChoice();
    void OnBankChoiceSize(wxSizeEvent& event);

    void RefreshList(int mode);
    // The end of an operation: the selection it left made, the status texts
    // made again.
    void MeetReady();
    void ClearSearch();
    void OnSearchTimer();

protected:
    // The download file dialog of "Download...": adds the chosen files and
    // answers the dialog's result.
    virtual int ChooseDownloadFiles(const SFileId& target, Kolm::FileManager::CLocalFileCollection& files);

private:
    void UpdateBankChoice();
    // A choice position to a bank and back under the list's bank order.
    int MapPosition(int position) const;
    int BankCount() const;
    int LocationCount(int bank) const;
    void OnBankChoice();
    void AddPendingSelection(const SFileId& id);
    void SendPassUp(wxEventType type, int value);
    bool CheckInUse(const std::vector<SFileId>& ids, wxString& text);
    void BuildCategoryLists(std::vector<int32_t>& ids, wxArrayString& names) const;
    void ShowMessage(const wxString& text, const wxString& caption);
    void Activate();
    // The file lying at a location, or whose four locations cover it.
    const CFile* FileAt(const SFileId& id) const;
    bool RefuseBusyDrop();
    // Before files move (or swap) away from places that programs use: names
    // those programs and offers to take their links along. False when the
    // user cancelled; `follow` holds the rewritten links when they go along.
    bool AskToFollowLinks(bool swap, const std::vector<SFileId>& from, const std::vector<SFileId>& to,
                          std::vector<Util::CDepWalker::SRewrite>& follow);
    // Sends the moves or swaps, and after them the links that follow them.
    int SendMoves(bool swap, const std::vector<SFileId>& a, const std::vector<SFileId>& b,
                  const std::vector<Util::CDepWalker::SRewrite>& follow);
    wxString ErrorText(int result) const;
    wxString LastErrorText() const;

    void OnBankChoiceEvent(wxCommandEvent& event);
    void OnSearchText(wxCommandEvent& event);
    void OnClearButton(wxCommandEvent& event);
    void OnSearchKey(wxKeyEvent& event);
    void OnListSelection(wxCommandEvent& event);
    void OnListSkip(wxCommandEvent& event);
    void OnListCommand(wxCommandEvent& event);

    std::unique_ptr<Kolm::Delegate::CDelayed<CLibrarianCtrl>> m_refreshTimer;
    // Builds the rows that wait, in a turn of the loop of their own (a call
    // queued after the event would run before the loop waits again).
    std::unique_ptr<Kolm::Delegate::CDelayed<CLibrarianCtrl>> m_rowsTimer;
    Kolm::WindowApi::IProgress* m_progress = nullptr;
    CFileListCtrl* m_list = nullptr;
    wxChoice* m_bankChoice = nullptr;
    // The name and file count of each entry of the bank choice, in its order.
    std::vector<std::pair<wxString, int>> m_bankEntries;
    int m_bankLabelWidth = 0;                // the choice's width the labels were made for
    int m_bankDecoration = 0;                // the choice's width beside its text
    std::vector<wxSizerItem*> m_searchItems; // the search group, for SetNarrow
    int m_searchWidth = 0;                   // the search field's own width
    int m_searchHeight = 0;
    int32_t m_bankCountCache[Kolm::Protocol::FileTransfer::kBankSlotCount];
    wxStaticText* m_bankLabel = nullptr;
    wxTextCtrl* m_searchField = nullptr;
    wxButton* m_clearButton = nullptr;
    wxStaticBitmap* m_searchIcon = nullptr;
    Kolm::FileManager::ICommand* m_command = nullptr;
    Kolm::FileManager::ICommandEx* m_commandEx = nullptr;
    SPartInfo m_partInfo;
    FileMap m_files;
    int32_t m_partitionIndex = -1;
    int32_t m_currentBank = 0;
    SPartitionViewInfo m_viewInfo;
    std::vector<SFileId> m_pendingSelection;
    bool m_pendingSelectionSet = false;
    bool m_organize = false;
    int32_t m_shownFileCount = 0;
    bool m_searchActive = false;
    bool m_rowsPending = false;  // the records are the new listing's, the rows not yet
    bool m_readyPending = false; // an operation's end, met once the rows are built
    // What a search keeps from one key to the next: the status text of each
    // record that needed one, upper-cased, by the record's place in m_files
    // (which does not change while they are kept). A status text depends on
    // the record's state, on the other partitions and on the list being
    // enabled: all are forgotten whenever the file manager reports a change,
    // a record changes or is replaced, or the list is enabled or disabled.
    // The texts lie one after the other in m_searchChars: a key compares
    // them without reaching records spread over the heap.
    static constexpr uint32_t kNotMade = 0xffffffffu;
    struct SKeptText
    {
        uint32_t start = kNotMade;
        uint32_t length = 0;
    };
    std::vector<SKeptText> m_searchStatus; // by place; empty until a search needs it
    std::vector<wxStringCharType> m_searchChars;
    // Between a key and the search it starts, idle time indexes the records
    // in order of place, a slice at a time: each record's upper-cased name,
    // bank and category, and its status text. A key compares what the index
    // holds; names not indexed are compared on the record, upper-cased again
    // at each key (kept then, a large list's names would fill megabytes of
    // fresh memory during the key).
    struct SIndexedRecord
    {
        FileMap::const_iterator entry;
        const CFile* file;
        SKeptText name;
        int bank;
        int category;
    };
    std::vector<SIndexedRecord> m_searchIndex;
    static constexpr int kSearchTextSlice = 1024;
    bool m_makingSearchTexts = false;
    void OnIdle(wxIdleEvent& event);
    void StopMakingSearchTexts();
    std::vector<const CFile*> m_lent;           // the records shown, lent to the list while it builds its rows
    std::map<int, wxString> m_searchCategories; // upper-cased, by category
    bool m_searchTextsEnabled = false;          // whether the list was enabled when they were made
    bool m_searchPanelEnabled = false;          // the panel's own state, read once per refresh
    // The places the last search showed, and what it looked for: a text that
    // holds that text can only match among them (nothing compared changes
    // while they are kept, so a record that did not match then cannot now).
    struct SShownRecord
    {
        uint32_t place;
        FileMap::const_iterator entry;
    };
    std::vector<SShownRecord> m_searchShown;
    // The next key's records are gathered here and then swapped in: both
    // keep their room, so a large list's key takes no fresh memory.
    std::vector<SShownRecord> m_searchNext;
    wxString m_searchShownText;
    int m_searchShownBank = -1;
    bool m_searchShownValid = false;
    // Does the file show for the search text (upper-cased already)? It
    // shows when its name, its category (where shown) or its status text
    // holds the text.
    bool MatchesSearch(uint32_t place, const SIndexedRecord* indexed, const CFile& file, const wxString& upperText);
    // Does the kept text hold the upper-cased text?
    bool Holds(const SKeptText& text, const wxString& upper) const;
    SKeptText Keep(const wxString& text);
    // The record's status text, made now if not made yet.
    SKeptText StatusText(uint32_t place, const CFile& file);
    // Reads whether the panel and its list are enabled, forgetting the texts
    // made in the other state, and makes room for the texts.
    void ReadSearchState();
    void ForgetSearchTexts();
    // The texts about a file's links, asked of its record (a row's or the
    // panel's own).
    wxString MissingText(const CFile& file, int& count);
    wxString UsedByText(const CFile& file, int& count);
    // The same with the panel's state given (a search reads it once).
    wxString MissingText(const CFile& file, int& count, bool enabled);
    wxString UsedByText(const CFile& file, int& count, bool enabled);
    Kolm::FileManager::IQuestion* m_question = nullptr;
    std::unique_ptr<Kolm::FileManager::Util::CTranscodeHelper> m_transcoder;
    std::unique_ptr<Kolm::FileSystem::CTempFolder> m_extractFolder;
    SFileId m_pendingDropTarget;
    bool m_dropConverting = false;
    bool m_extracting = false;

    wxDECLARE_CLASS(CLibrarianCtrl);
    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm::FileManager::View
