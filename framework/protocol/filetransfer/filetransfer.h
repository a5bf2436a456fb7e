#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "framework/filestream/stream.h"
#include "framework/port/timeouthandler.h"
#include "framework/protocol/filetransfer/ifiletransfer.h"
#include "shared/protocol/filetransfer/filetransferbase.h"

namespace Kolm::Protocol::FileTransfer {

namespace PFT = Pryd::Protocol::FileTransfer;

// The computer side of the file-transfer protocol: listings, file
// operations, downloads, uploads, clean and format. It keeps exactly one
// request outstanding; m_state names the reply it waits for. Every outcome
// goes to the owner through IFileTransfer.
//
// Threads: user-interface thread only. Requests come from the file manager,
// replies from the port's dispatch of posted events, OnSent from the port's
// write completions, and both timers are toolkit timers. Callbacks may
// re-enter the handler, so every path sets m_state and detaches a finished
// transfer object before it calls out.
class CFileTransfer : public PFT::CFileTransferBase, public Port::CTimeoutHandlerEx
{
public:
    static constexpr int kReplyTimeoutMs = 60000;
    static constexpr int kPollMs = 750;
    // The largest data block, whatever frame size the device reports.
    static constexpr unsigned kMaxFrameSize = 0xC000;
    // Frame header and CRC (18) plus the largest message prefix of a block (24).
    static constexpr unsigned kBlockOverhead = 42;
    // Requests without a data block are built in at least this much room,
    // even when the device reports a smaller frame.
    static constexpr unsigned kMinPacketBuffer = 2048;

    enum EResult {
        ResultSent = 0,
        ResultError = 1,
        ResultBusy = 3,
        ResultPartition = 4,
    };

    enum EState {
        StateIdle = 0,
        StateError = 2,
        StateClosed = 4,
        StateReset = 5,
        StateContentVersion = 6,
        StateBegin = 7,
        StateEnd = 8,
        StatePartList = 9,
        StateBankList = 10,
        StatePartState = 11,
        StatePartStateList = 12,
        StateIterate = 14,
        StateListInfo = 15,
        StateFileInfo = 16,
        StateUpInfo = 17,
        StateUpOpen = 18,
        StateDownCreate = 19,
        StateUpRead = 20,
        StateDownWrite = 21,
        StateUpClose = 22,
        StateDownClose = 23,
        StateUpCancelClose = 24,
        StateDownCancelClose = 25,
        StateDownFailClose = 26,
        StateDelete = 27,
        StateDownCancelDelete = 28,
        StateDownFailDelete = 29,
        StateEraseBlock = 30,
        StateCleanPoll = 31,
        StateFormatPoll = 32,
        StateEraseCancel = 33,
        StateEraseAll = 34,
        StateMove = 35,
        StateRename = 36,
        StateSwap = 37,
        StateDependency = 38,
        StateListDependency = 39,
        StateInfoDependency = 40,
        StateSetDependency = 41,
        StateInvalidate = 42,
        StateSetFocus = 43,
        StateGetFocus = 44,
        StateSetCategory = 45,
        StateCopy = 46,
        StateConvert = 47,
        // Closing an upload's file after a failure, before it is reported.
        StateUpFailClose = 48,
    };

    // Registers with the port; an open port makes the handler idle at once.
    CFileTransfer(Pryd::Port::CPortBase* port, IFileTransfer* callback);
    ~CFileTransfer() override;

    static wxString ResultText(int code);

    int SendResetAsync();
    int GetContentVersionAsync();
    int BeginAsync(uint32_t partition);
    int EndAsync(int partition);
    int GetPartitionListAsync();
    int GetPartStateAsync(int partition);
    int GetPartStateAndFileListAsync(int partition);
    int GetFileInfoAsync(const SFileId& id);
    int DeleteAsync(const SFileId& id);
    int MoveAsync(const SFileId& source, const SFileId& target);
    int RenameAsync(const SFileId& id, const wxString& name);
    int SwapAsync(const SFileId& first, const SFileId& second);
    int GetDependencyAsync(const SFileId& id);
    int SetDependencyAsync(const SFileId& id, const DepList& list);
    int InvalidateEnableAsync(int partition, int enable);
    int SetFocusAsync(const SFileId& id);
    int GetFocusAsync(int partition);
    int SetCategoryAsync(const SFileId& id, int category);
    int CopyAsync(const SFileId& source, const SFileId& target);
    int ConvertAsync(const SFileId& id);

    // The source delivers exactly the file's size in bytes from its position.
    int DownloadAsync(const CFile& file, Stream::IInput& source);
    // The record is filled from the instrument's file information; the
    // content goes to the sink from its position.
    int UploadAsync(const SFileId& id, CFile* record, Stream::IOutput& sink);
    int EraseAsync(int partition, uint32_t units);
    int FormatAsync(int partition);

    // Stops waiting and returns to idle (unless closed); a transfer object
    // left from the failed request is dropped.
    void AbortRequest();

    int GetState() const { return m_state; }
    // The link went while a written file's close awaited its answer: the
    // instrument may hold that file whole.
    bool WasCutWhileClosing() const { return m_cutWhileClosing; }
    int GetBegunPartition() const { return m_begun; }
    int GetPartitionCount() const { return m_partCount; }
    const SPartInfo& GetPartInfo(int index) const { return m_parts[index]; }
    const FileMap& GetFileList() const { return m_files; }
    // Hands the last listing over, leaving the handler's copy empty; for the
    // receiver of a finished listing, which would otherwise copy every record.
    FileMap TakeFileList()
    {
        FileMap taken;
        taken.swap(m_files);
        return taken;
    }
    unsigned GetBlockSize() const { return m_blockSize; }
    bool HasTransfer() const { return m_download || m_upload || m_erase; }

    // The USB product name decides the clean flag of old instruments.
    void SetDeviceProductName(const wxString& name) { m_productName = name; }
    // Tests shorten the reply wait; the program keeps kReplyTimeoutMs.
    void SetReplyTimeoutForTest(int ms) { m_replyTimeoutMs = ms; }
    void SetPollIntervalForTest(int ms) { m_pollMs = ms; }

    // Port side.
    int Dispatch(Pryd::CBitStreamI& in, const Pryd::Port::SMsgHeader& header) override;
    void OnSent(int sequence) override;
    bool WantsSentNotice() const override;
    void OnOpen() override;
    void OnClose() override;
    void OnError(const Pryd::Port::SPortResult& result) override;

    // Timers.
    void OnTimeout() override;
    void OnPoll() override;

    // Notices.
    int OnInvalidateFile(const PFT::CInvalidateFile& msg) override;
    int OnInvalidateBank(const PFT::CInvalidateBank& msg) override;
    int OnInvalidatePart(const PFT::CInvalidatePart& msg) override;

    // Replies.
    int OnRpyContentVersion(const PFT::CRpyContentVersion& msg) override;
    int OnAckFileConvert(const PFT::CAckFileConvert& msg) override;
    int OnAckFileSetDependency(const PFT::CAckFileSetDependency& msg) override;
    int OnAckFileSetCategory(const PFT::CAckFileSetCategory& msg) override;
    int OnRpyFileGetFocus(const PFT::CRpyFileGetFocus& msg) override;
    int OnAckFileSetFocus(const PFT::CAckFileSetFocus& msg) override;
    int OnRpyFileGetDependency(const PFT::CRpyFileGetDependency& msg) override;
    int OnAckInvalidateEnable(const PFT::CAckInvalidateEnable& msg) override;
    int OnAckReset(const PFT::CAckReset& msg) override;
    int OnAckEraseCancel(const PFT::CAckEraseCancel& msg) override;
    int OnRpyEraseStatus(const PFT::CRpyEraseStatus& msg) override;
    int OnAckEraseAll(const PFT::CAckEraseAll& msg) override;
    int OnAckEraseBlock(const PFT::CAckEraseBlock& msg) override;
    int OnRpyFileInfo(const PFT::CRpyFileInfo& msg) override;
    int OnRpyFileIterate(const PFT::CRpyFileIterate& msg) override;
    int OnAckFileRename(const PFT::CAckFileRename& msg) override;
    int OnAckFileSwap(const PFT::CAckFileSwap& msg) override;
    int OnAckFileMove(const PFT::CAckFileMove& msg) override;
    int OnAckFileCopy(const PFT::CAckFileCopy& msg) override;
    int OnAckFileDelete(const PFT::CAckFileDelete& msg) override;
    int OnAckFileRead(const PFT::CAckFileRead& msg) override;
    int OnAckFileWrite(const PFT::CAckFileWrite& msg) override;
    int OnAckFileClose(const PFT::CAckFileClose& msg) override;
    int OnAckFileOpen(const PFT::CAckFileOpen& msg) override;
    int OnAckFileCreate(const PFT::CAckFileCreate& msg) override;
    int OnRpyPartState(const PFT::CRpyPartState& msg) override;
    int OnAckEnd(const PFT::CAckEnd& msg) override;
    int OnAckBegin(const PFT::CAckBegin& msg) override;
    int OnRpyBankList(const PFT::CRpyBankList& msg) override;
    int OnRpyPartList(const PFT::CRpyPartList& msg) override;

    // Rate and progress of a running transfer or erase.
    class CRateBase
    {
    public:
        virtual ~CRateBase() = default;
        virtual uint64_t GetBytesDone() const = 0;

        double rate;           // KiB/s; DBL_MAX while not yet known
        int64_t startTime = 0; // local wall clock, ms
        CRateBase();
    };

    class CTransfer : public CRateBase
    {
    public:
        uint64_t GetBytesDone() const override { return position; }
        SFileId fileId;
        uint32_t size = 0;
        uint32_t position = 0;
    };

    // A download's progress is what the instrument has taken: a write
    // completes once the link has room for it, and on a slow link the link
    // holds several blocks the instrument has not read yet.
    class CDownload : public CTransfer
    {
    public:
        uint64_t GetBytesDone() const override { return taken; }
        Stream::IInput* source = nullptr; // not owned
        uint32_t lastBlock = 0;
        uint32_t taken = 0; // never goes back
    };

    class CUpload : public CTransfer
    {
    public:
        Stream::IOutput* sink = nullptr; // not owned
        CFile* record = nullptr;         // the caller's, not owned
    };

    class CErase : public CRateBase
    {
    public:
        uint64_t GetBytesDone() const override { return uint64_t(done) * unitSize; }
        uint32_t unitSize = 0;
        uint32_t total = 0;
        uint32_t done = 0;
        bool format = false;
    };

    // Rate in KiB/s over the whole phase; unchanged during its first 3 s.
    static void UpdateRate(CRateBase& transfer);

private:
    // Request plumbing.
    bool SendRequest(Pryd::Port::CMsgBase& msg);
    int SendFrame(Pryd::Port::CMsgBase& msg);
    int CheckBusy() const { return m_state != StateIdle ? ResultBusy : ResultSent; }
    int CheckPartition(int partition) const;
    void SendPartStateQuery(int partition, int state);
    void SendFileInfoQuery(const SFileId& id, int state);
    void SendFileIterate(int32_t bank, int32_t location);
    int GetBankListAsync(int partition);
    void OnUnexpectedMessage(const char* name);
    bool Expect(const char* name, std::initializer_list<int> states);
    static wxString FailText(const char* format, uint32_t status);
    void DropTransfers();
    SPartInfo* BegunRecord();

    // Listings and file information.
    void FillPartition(int index, const PFT::SPartEntry& entry);
    void FinishFileInfo();
    void ContinueListing(const PFT::SKey& key);
    void FailListing(const wxString& message);

    // Transfers.
    unsigned BlockSizeFor(const SPartInfo& record) const;
    void SendNextWrite();
    // Reports the bytes the instrument has taken; false when the download
    // ended or was cancelled meanwhile.
    bool ReportDownloadProgress();
    void EndWriting();
    void SendClose(int state, const SFileId& id);
    void FinishDownload(int result, const wxString& message);
    void FailDownload(const wxString& message);
    void SendNextRead();
    void FinishUpload(int result, const wxString& message);
    void FailUpload(const wxString& message, bool fileOpen);
    void ArmErasePoll();
    void FinishErase(int result, uint32_t total, uint32_t done, const wxString& message);
    void FinishErase(int result, const wxString& message);
    void CancelDownload();
    void CancelUpload();
    void CancelErase();

    int m_state = StateClosed;
    bool m_cutWhileClosing = false;
    std::vector<uint8_t> m_data;
    std::vector<uint8_t> m_packet;
    unsigned m_packetSize = 0; // frames of data blocks stay within it
    unsigned m_blockSize = 0;
    unsigned m_maxBlock = 0;
    wxString m_savedFailure;
    IFileTransfer* m_callback; // not owned
    SPartInfo m_parts[kPartitionCount];
    int m_partCount = 0;
    int m_bankListPartition = -1;
    int32_t m_iterBank = 0;
    std::unique_ptr<CFile> m_current;
    int m_fileInfoStatus = 1;
    FileMap m_files;
    std::unique_ptr<CUpload> m_upload;
    std::unique_ptr<CDownload> m_download;
    std::unique_ptr<CErase> m_erase;
    int m_begun = -1;
    int m_pendingWrite = -1;
    wxString m_productName;
    int m_replyTimeoutMs = kReplyTimeoutMs;
    int m_pollMs = kPollMs;
};

} // namespace Kolm::Protocol::FileTransfer
