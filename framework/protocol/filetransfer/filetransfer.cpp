/*
 * Runs the computer side of the file transfer protocol as a state machine with one request under
 * way at a time. A request method checks that it may start, records the awaited reply in m_state
 * and sends the message with a reply timer. The reply handler stops the timer, checks the state
 * through Expect, and then reports to the callback or sends the next message of a chain. File
 * requests need a partition opened by BeginAsync: m_begun holds it, and replies that name only
 * bank and location are completed from it.
 */
#include "framework/protocol/filetransfer/filetransfer.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <utility>

#include "framework/filesystem/cp1252.h"
#include "shared/crc/bitstream.h"

namespace Kolm::Protocol::FileTransfer {

using FileSystem::FromCP1252;
using FileSystem::ToCP1252;

namespace {

const char* const kTimeoutText = "Timeout: No reply from synth";
const char* const kSuccess = "Success";

wxString Cp1252Name(const char* field)
{
    // A name may fill the whole field with no zero at its end, so the length is bounded by the
    // field size.
    return FromCP1252(field, strnlen(field, PFT::kNameSize));
}

} // namespace

CFileTransfer::CRateBase::CRateBase() : rate(DBL_MAX) {}

CFileTransfer::CFileTransfer(Pryd::Port::CPortBase* port, IFileTransfer* callback)
    : CFileTransferBase(port, PFT::kMaxVersion), m_callback(callback)
{
    // The callback is already set at this point, which matters if the port reports OnOpen, and
    // with it OnResetProgress, during the registration.
    if (m_port)
        m_port->Register(this);
}

CFileTransfer::~CFileTransfer()
{
    // The timers are stopped before anything else is taken down, so none can fire into a handler
    // that is going away.
    StopTimeout();
    StopPoll();
    if (m_port)
        m_port->Unregister(this);
}

wxString CFileTransfer::ResultText(int code)
{
    switch (code) {
    case ResultSent: return "Success";
    case ResultError: return "Error";
    case ResultBusy: return "Busy";
    case ResultPartition: return "Partition error";
    default: return "Unknown error";
    }
}

// --- request plumbing ------------------------------------------------------

int CFileTransfer::SendFrame(Pryd::Port::CMsgBase& msg)
{
    // The buffer exists only while the link is open, since OnClose frees it. A request made
    // afterwards stops here instead of writing through an empty buffer.
    if (m_packet.empty())
        return -1;
    // The stream is given its room in bits, so a buffer of 512 bytes is passed as 4096.
    Pryd::CBitStreamO out(m_packet.data(), static_cast<int>(m_packet.size()) * 8);
    if (msg.Write(out) <= 0)
        return -1;
    return Send(out);
}

bool CFileTransfer::SendRequest(Pryd::Port::CMsgBase& msg)
{
    // Whether the port took the frame is not looked at: a frame that never
    // leaves ends in the reply time-out like a lost reply.
    const int result = SendFrame(msg);
    // Because the timer runs even after a failed send, the request methods can ignore the return
    // value and still report ResultSent; the caller then learns of the failure through OnTimeout.
    StartTimeout(m_replyTimeoutMs);
    return result >= 0;
}

// Gate for requests that work inside the begun partition. ResultSent has to stay 0, because
// callers write "if (int r = ...)" and take any other value as a refusal. The error and closed
// states also count as busy here, since only StateIdle passes.
int CFileTransfer::CheckPartition(int partition) const
{
    if (m_state != StateIdle)
        return ResultBusy;
    if (m_begun < 0 || partition != m_begun)
        return ResultPartition;
    return ResultSent;
}

// Null when no partition is begun or its number lies outside the records, so callers test the
// pointer before using it.
SPartInfo* CFileTransfer::BegunRecord()
{
    return m_begun >= 0 && m_begun < kPartitionCount ? &m_parts[m_begun] : nullptr;
}

// The format must take a string and then a number, in that order, as in "CReqEnd failed: %s (%d)".
wxString CFileTransfer::FailText(const char* format, uint32_t status)
{
    return wxString::Format(format, PFT::FileTransferStatusText(status), static_cast<int>(status));
}

void CFileTransfer::OnUnexpectedMessage(const char* name)
{
    // The text is made before the state changes, so that it names the state in which the message
    // arrived.
    const wxString text = wxString::Format("Unexpected message: %s (m_state == %d)", name, m_state);
    m_state = StateError;
    if (m_callback)
        m_callback->OnError(text, text);
}

// Every reply handler calls this after stopping its timer and must return at once on false: the
// state is then StateError and the callback has already been told.
bool CFileTransfer::Expect(const char* name, std::initializer_list<int> states)
{
    bool ok = std::find(states.begin(), states.end(), m_state) != states.end();
    // A transfer step also needs its transfer object; without it the reply
    // cannot belong to anything running.
    switch (m_state) {
    case StateUpInfo:
    case StateUpOpen:
    case StateUpRead:
    case StateUpClose:
    case StateUpCancelClose:
    case StateUpFailClose: ok = ok && m_upload; break;
    case StateDownCreate:
    case StateDownWrite:
    case StateDownClose:
    case StateDownCancelClose:
    case StateDownFailClose:
    case StateDownCancelDelete:
    case StateDownFailDelete: ok = ok && m_download; break;
    case StateEraseBlock:
    case StateCleanPoll:
    case StateFormatPoll:
    case StateEraseCancel:
    case StateEraseAll: ok = ok && m_erase; break;
    default: break;
    }
    if (ok)
        return true;
    OnUnexpectedMessage(name);
    return false;
}

// Frees whichever transfer is running and forgets the pending write, so nothing of it can be taken
// up by a later request.
void CFileTransfer::DropTransfers()
{
    m_download.reset();
    m_upload.reset();
    m_erase.reset();
    m_pendingWrite = -1;
}

// One query serves two purposes: the state passed in decides whether the reply ends the request or
// goes on to list the files.
void CFileTransfer::SendPartStateQuery(int partition, int state)
{
    m_state = state;
    PFT::CQryPartState msg(*this);
    msg.m_partition = partition;
    SendRequest(msg);
}

// Only bank and location are sent, so the instrument looks in the begun partition. The state tells
// the common reply handler whether this belongs to a listing, a single request or an upload.
void CFileTransfer::SendFileInfoQuery(const SFileId& id, int state)
{
    m_state = state;
    PFT::CQryFileInfo msg(*this);
    msg.m_key.bank = id.bank;
    msg.m_key.location = id.location;
    SendRequest(msg);
}

// Asks for the file that follows the given key; location -1 stands before the first file of a
// bank. The bank is remembered so that the reply handler can tell when the instrument is not
// moving forward.
void CFileTransfer::SendFileIterate(int32_t bank, int32_t location)
{
    m_iterBank = bank;
    PFT::CQryFileIterate msg(*this);
    msg.m_key.bank = bank;
    msg.m_key.location = location;
    msg.m_word = 0;
    SendRequest(msg);
}

// --- request operations ----------------------------------------------------

int CFileTransfer::SendResetAsync()
{
    if (int r = CheckBusy())
        return r;
    PFT::CReqReset msg(*this);
    m_state = StateReset;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::GetContentVersionAsync()
{
    if (int r = CheckBusy())
        return r;
    PFT::CQryContentVersion msg(*this);
    m_state = StateContentVersion;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::BeginAsync(uint32_t partition)
{
    if (int r = CheckBusy())
        return r;
    // The parameter is unsigned, so a negative number handed in turns into a very large one and is
    // refused by this same test.
    if (partition >= static_cast<uint32_t>(kPartitionCount))
        return ResultPartition;
    PFT::CReqBegin msg(*this);
    msg.m_partition = static_cast<int32_t>(partition);
    m_state = StateBegin;
    SendRequest(msg);
    return ResultSent;
}

// Only the partition that was begun can be ended. It stays recorded in m_begun until the reply
// arrives.
int CFileTransfer::EndAsync(int partition)
{
    if (int r = CheckPartition(partition))
        return r;
    PFT::CReqEnd msg(*this);
    m_state = StateEnd;
    SendRequest(msg);
    return ResultSent;
}

// Starts a chain: after the partition list, the bank list of each partition is fetched in turn,
// and OnPartitionListCompleted is called once at the end or at the first failure.
int CFileTransfer::GetPartitionListAsync()
{
    if (int r = CheckBusy())
        return r;
    PFT::CQryPartList msg(*this);
    m_state = StatePartList;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::GetBankListAsync(int partition)
{
    if (int r = CheckBusy())
        return r;
    PFT::CQryBankList msg(*this);
    msg.m_partition = partition;
    // Kept for the reply handler, which refuses a bank list for any other partition.
    m_bankListPartition = partition;
    m_state = StateBankList;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::GetPartStateAsync(int partition)
{
    if (int r = CheckPartition(partition))
        return r;
    SendPartStateQuery(partition, StatePartState);
    return ResultSent;
}

// Starts the full listing. The state reply leads to an iterate query, which names one file; its
// information is fetched, then its dependencies where the partition has them, and the next iterate
// query starts from that file's key. This goes on bank by bank, and the callback hears only of the
// end or of a failure.
int CFileTransfer::GetPartStateAndFileListAsync(int partition)
{
    if (int r = CheckPartition(partition))
        return r;
    SendPartStateQuery(partition, StatePartStateList);
    return ResultSent;
}

int CFileTransfer::GetFileInfoAsync(const SFileId& id)
{
    if (int r = CheckPartition(id.partition))
        return r;
    SendFileInfoQuery(id, StateFileInfo);
    return ResultSent;
}

namespace {

template <class M> void SetKey(M& msg, const SFileId& id)
{
    msg.m_key.bank = id.bank;
    msg.m_key.location = id.location;
}

// The partitions of the two ids are not part of the message, so both keys are read inside the
// begun partition. For a move or a copy the second key is the target; for a swap it is the other
// file.
template <class M> void SetKeys(M& msg, const SFileId& first, const SFileId& second)
{
    msg.m_first.bank = first.bank;
    msg.m_first.location = first.location;
    msg.m_second.bank = second.bank;
    msg.m_second.location = second.location;
}

} // namespace

int CFileTransfer::DeleteAsync(const SFileId& id)
{
    if (int r = CheckPartition(id.partition))
        return r;
    // The notice comes after the check, so a request that is refused never announces a start.
    if (m_callback)
        m_callback->OnDeleteStarted();
    PFT::CReqFileDelete msg(*this);
    SetKey(msg, id);
    m_state = StateDelete;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::MoveAsync(const SFileId& source, const SFileId& target)
{
    if (int r = CheckPartition(source.partition))
        return r;
    PFT::CReqFileMove msg(*this);
    SetKeys(msg, source, target);
    m_state = StateMove;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::RenameAsync(const SFileId& id, const wxString& name)
{
    if (int r = CheckPartition(id.partition))
        return r;
    PFT::CReqFileRename msg(*this);
    SetKey(msg, id);
    // The field takes 128 bytes; a longer name is cut there.
    const std::string bytes = ToCP1252(name);
    // The field is cleared first so that no stale bytes travel behind a short name: 5 bytes of
    // text are followed by 123 zeros. A name of 128 bytes or more fills the field and leaves no
    // closing zero.
    std::memset(msg.m_name, 0, sizeof(msg.m_name));
    std::memcpy(msg.m_name, bytes.data(), std::min(bytes.size(), sizeof(msg.m_name)));
    m_state = StateRename;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::SwapAsync(const SFileId& first, const SFileId& second)
{
    if (int r = CheckPartition(first.partition))
        return r;
    PFT::CReqFileSwap msg(*this);
    SetKeys(msg, first, second);
    m_state = StateSwap;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::GetDependencyAsync(const SFileId& id)
{
    if (int r = CheckPartition(id.partition))
        return r;
    PFT::CQryFileGetDependency msg(*this);
    SetKey(msg, id);
    m_state = StateDependency;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::SetDependencyAsync(const SFileId& id, const DepList& list)
{
    if (int r = CheckPartition(id.partition))
        return r;
    PFT::CReqFileSetDependency msg(*this);
    SetKey(msg, id);
    // Only eight records fit the message; the count says how many travel,
    // so the instrument never reads past them.
    const size_t n = std::min<size_t>(list.size(), PFT::kMaxDependencies);
    // With ten entries in the list, the first eight are sent and the count says 8.
    for (size_t i = 0; i < n; ++i)
        msg.m_deps[i] = list[i];
    msg.m_depCount = static_cast<uint32_t>(n);
    m_state = StateSetDependency;
    SendRequest(msg);
    return ResultSent;
}

// Needs an idle connection but no begun partition, since the message itself names the partition it
// is for.
int CFileTransfer::InvalidateEnableAsync(int partition, int enable)
{
    if (int r = CheckBusy())
        return r;
    PFT::CReqInvalidateEnable msg(*this);
    msg.m_partition = partition;
    msg.m_enable = static_cast<uint32_t>(enable);
    m_state = StateInvalidate;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::SetFocusAsync(const SFileId& id)
{
    if (int r = CheckPartition(id.partition))
        return r;
    PFT::CReqFileSetFocus msg(*this);
    SetKey(msg, id);
    m_state = StateSetFocus;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::GetFocusAsync(int partition)
{
    // The partition is only checked, not sent: the query carries no key and is answered for the
    // begun partition.
    if (int r = CheckPartition(partition))
        return r;
    PFT::CQryFileGetFocus msg(*this);
    m_state = StateGetFocus;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::SetCategoryAsync(const SFileId& id, int category)
{
    if (int r = CheckPartition(id.partition))
        return r;
    PFT::CReqFileSetCategory msg(*this);
    SetKey(msg, id);
    msg.m_category = category;
    m_state = StateSetCategory;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::CopyAsync(const SFileId& source, const SFileId& target)
{
    if (int r = CheckPartition(source.partition))
        return r;
    PFT::CReqFileCopy msg(*this);
    SetKeys(msg, source, target);
    m_state = StateCopy;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::ConvertAsync(const SFileId& id)
{
    if (int r = CheckPartition(id.partition))
        return r;
    if (m_callback)
        m_callback->OnConvertStarted();
    PFT::CReqFileConvert msg(*this);
    SetKey(msg, id);
    m_state = StateConvert;
    SendRequest(msg);
    return ResultSent;
}

void CFileTransfer::AbortRequest()
{
    StopTimeout();
    StopPoll();
    // The failed request's transfer is over; a cancel or the next start must
    // not find it.
    DropTransfers();
    // A closed link stays closed, as only OnOpen may make it usable again. In all other cases this
    // is the way out of StateError. The begun partition is left as it was.
    if (m_state != StateClosed)
        m_state = StateIdle;
}

// --- port side -------------------------------------------------------------

int CFileTransfer::Dispatch(Pryd::CBitStreamI& in, const Pryd::Port::SMsgHeader& header)
{
    const int result = CFileTransferBase::Dispatch(in, header);
    // A read reply whose count runs past its own frame cannot be parsed; it
    // still ends the read it answers, as a failed one.
    if (result == Pryd::Port::kDispatchMalformed && header.message == PFT::CAckFileRead::Id && m_state == StateUpRead &&
        m_upload) {
        // The timer is stopped here, as a reply handler would do, so that the failed read is not
        // reported a second time as a time-out.
        StopTimeout();
        FailUpload("CReqFileRead failed: the reply is larger than its frame", true);
        return 0;
    }
    return result;
}

void CFileTransfer::OnOpen()
{
    m_cutWhileClosing = false;
    StopTimeout();
    StopPoll();
    // The device's frame size decides the block size; a size out of reason
    // is brought back into range, so a block always holds at least a byte
    // and never more than a USB transfer carries.
    unsigned frame = m_port ? m_port->GetMaxFrameSize() : 0;
    // Raising comes before lowering. With no port the frame is 0 and becomes kBlockOverhead + 1,
    // which leaves a block of exactly one byte; a frame above kMaxFrameSize is cut to that size.
    frame = std::max(frame, kBlockOverhead + 1);
    frame = std::min(frame, kMaxFrameSize);
    m_packetSize = frame;
    m_maxBlock = frame - kBlockOverhead;
    m_blockSize = m_maxBlock;
    // The send buffer may be larger than the frame, so that requests still have room to be written
    // when the device reports a very small frame. The data buffer holds just one block.
    m_packet.assign(std::max(frame, kMinPacketBuffer), 0);
    m_data.assign(m_maxBlock, 0);
    m_state = StateIdle;
    m_current.reset();
    FileMapDeleteAll(m_files);
    DropTransfers();
    if (m_callback)
        m_callback->OnResetProgress();
}

void CFileTransfer::OnClose()
{
    // This has to be read before the state is overwritten. It records that the link went down
    // while the reply to a download's close was awaited.
    m_cutWhileClosing = m_state == StateDownClose;
    m_state = StateClosed;
    StopTimeout();
    StopPoll();
    m_current.reset();
    FileMapDeleteAll(m_files);
    DropTransfers();
    // Swapping with an empty vector gives the memory back, which clear() would not promise. It
    // also leaves m_packet empty, the sign by which SendFrame refuses to send.
    std::vector<uint8_t>().swap(m_packet);
    std::vector<uint8_t>().swap(m_data);
    // Told last, so that the owner finds the state closed and the transfers already gone.
    if (m_callback)
        m_callback->OnDisconnected();
}

void CFileTransfer::OnError(const Pryd::Port::SPortResult& result)
{
    // This depends on the numeric order of the states: in those from 0 up to and including
    // StateClosed, port errors are not reported. A new state must be numbered with that in mind.
    if (m_state >= 0 && m_state <= StateClosed)
        return;
    const wxString text = ErrorText(result);
    if (m_callback)
        m_callback->OnError(text, text);
}

void CFileTransfer::OnTimeout()
{
    // The error state stays until AbortRequest or a new opening of the link. A reply that arrives
    // late no longer finds the state it needs and is reported as unexpected.
    m_state = StateError;
    if (m_callback)
        m_callback->OnError(kTimeoutText, kTimeoutText);
}

// --- notices ---------------------------------------------------------------

int CFileTransfer::OnInvalidatePart(const PFT::CInvalidatePart& msg)
{
    // Notices come unasked and may fall in the middle of a request, so this handler and the two
    // below touch neither the state nor the timer.
    if (m_callback)
        m_callback->OnInvalidatePartition(msg.m_partition);
    return 0;
}

int CFileTransfer::OnInvalidateBank(const PFT::CInvalidateBank& msg)
{
    if (m_callback)
        m_callback->OnInvalidateBank(msg.m_partition, msg.m_bank);
    return 0;
}

int CFileTransfer::OnInvalidateFile(const PFT::CInvalidateFile& msg)
{
    if (m_callback)
        m_callback->OnInvalidateFile(msg.m_partition, msg.m_bank, msg.m_location);
    return 0;
}

// --- replies of single requests --------------------------------------------

int CFileTransfer::OnAckReset(const PFT::CAckReset& msg)
{
    StopTimeout();
    if (!Expect("CAckReset", {StateReset}))
        return 0;
    const bool ok = msg.m_status == 0;
    // The pattern of the single replies: the state is settled before the callback runs, so that
    // the callback can start the next request from within. After a failure it is StateError, and
    // requests are refused as busy until AbortRequest is called.
    m_state = ok ? StateIdle : StateError;
    if (m_callback)
        m_callback->OnResetSent(ok ? 0 : 1,
                                ok ? wxString(kSuccess) : FailText("CReqReset failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnRpyContentVersion(const PFT::CRpyContentVersion& msg)
{
    StopTimeout();
    if (!Expect("CRpyContentVersion", {StateContentVersion}))
        return 0;
    m_state = StateIdle;
    if (m_callback)
        m_callback->OnContentVersion(msg.m_contentVersion);
    return 0;
}

int CFileTransfer::OnAckBegin(const PFT::CAckBegin& msg)
{
    StopTimeout();
    if (!Expect("CAckBegin", {StateBegin}))
        return 0;
    const int partition = msg.m_partition;
    // The records hold 32 partitions; a begun partition outside them could
    // never be listed or written, so it counts as a failed begin.
    if (msg.m_status == 0 && partition >= 0 && partition < kPartitionCount) {
        // A begin counts only from here on; until the reply arrives, requests inside the partition
        // are refused.
        m_state = StateIdle;
        m_begun = partition;
        if (m_callback)
            m_callback->OnBeginSent(0, partition, kSuccess);
        return 0;
    }
    m_state = StateError;
    // After a failed begin no partition is open, so CheckPartition refuses file requests even if
    // another one was begun earlier.
    m_begun = -1;
    // There are two ways to fail: the instrument refused, or it agreed but named a partition
    // without a record. Status 0 with partition 32 gives "partition 32 out of range".
    const wxString text = msg.m_status != 0
        ? FailText("CReqBegin failed: %s (%d)", msg.m_status)
        : wxString::Format("CReqBegin failed: partition %d out of range", partition);
    if (m_callback)
        m_callback->OnBeginSent(1, partition, text);
    return 0;
}

int CFileTransfer::OnAckEnd(const PFT::CAckEnd& msg)
{
    StopTimeout();
    if (!Expect("CAckEnd", {StateEnd}))
        return 0;
    // Copied first, because m_begun is cleared before the callback is told which partition ended.
    const int partition = m_begun;
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    // Cleared on failure too, so a new begin is needed either way before the next file request.
    m_begun = -1;
    if (m_callback)
        m_callback->OnEndSent(ok ? 0 : 1, partition,
                              ok ? wxString(kSuccess) : FailText("CReqEnd failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnAckFileDelete(const PFT::CAckFileDelete& msg)
{
    StopTimeout();
    if (!Expect("CAckFileDelete", {StateDelete, StateDownCancelDelete, StateDownFailDelete}))
        return 0;
    // The same reply answers three kinds of delete; this one removes the partial file of a
    // cancelled download. A file that is not found is as good as deleted, so both cases finish as
    // cancelled with result 2.
    if (m_state == StateDownCancelDelete) {
        if (msg.m_status == 0 || msg.m_status == PFT::StatusNotFound) {
            m_state = StateIdle;
            FinishDownload(2, "Download cancelled");
        } else {
            m_state = StateError;
            FinishDownload(1, FailText("CancelDownload: CReqFileDelete failed: %s (%d)", msg.m_status));
        }
        return 0;
    }
    // Here the delete only tidies up after a failed download. Its own status is not looked at,
    // because the saved text of the first failure is what the user needs to see.
    if (m_state == StateDownFailDelete) {
        m_state = StateError;
        FinishDownload(1, m_savedFailure);
        return 0;
    }
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    if (m_callback)
        m_callback->OnDeleteCompleted(
            ok ? 0 : 1, ok ? wxString(kSuccess) : FailText("CReqFileDelete failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnAckFileMove(const PFT::CAckFileMove& msg)
{
    StopTimeout();
    if (!Expect("CAckFileMove", {StateMove}))
        return 0;
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    // The reply names bank and location only, so the partition is filled in from m_begun. The
    // second key is where the file went.
    const SFileId target(m_begun, msg.m_second.bank, msg.m_second.location);
    if (m_callback)
        m_callback->OnMoveCompleted(ok ? 0 : 1, target,
                                    ok ? wxString(kSuccess) : FailText("CReqFileMove failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnAckFileRename(const PFT::CAckFileRename& msg)
{
    StopTimeout();
    if (!Expect("CAckFileRename", {StateRename}))
        return 0;
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    const SFileId id(m_begun, msg.m_key.bank, msg.m_key.location);
    if (m_callback)
        m_callback->OnRenameCompleted(
            ok ? 0 : 1, id, ok ? wxString(kSuccess) : FailText("CReqFileRename failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnAckFileSwap(const PFT::CAckFileSwap& msg)
{
    StopTimeout();
    if (!Expect("CAckFileSwap", {StateSwap}))
        return 0;
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    if (m_callback)
        m_callback->OnSwapCompleted(ok ? 0 : 1,
                                    ok ? wxString(kSuccess) : FailText("CReqFileSwap failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnAckFileSetDependency(const PFT::CAckFileSetDependency& msg)
{
    StopTimeout();
    if (!Expect("CAckFileSetDependency", {StateSetDependency}))
        return 0;
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    const SFileId id(m_begun, msg.m_key.bank, msg.m_key.location);
    if (m_callback)
        m_callback->OnSetDependency(
            ok ? 0 : 1, id, ok ? wxString(kSuccess) : FailText("CReqFileSetDependency failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnAckInvalidateEnable(const PFT::CAckInvalidateEnable& msg)
{
    StopTimeout();
    if (!Expect("CAckInvalidateEnable", {StateInvalidate}))
        return 0;
    // Notices are a convenience: a refusal is reported but stops nothing.
    m_state = StateIdle;
    if (m_callback)
        m_callback->OnInvalidateEnable(msg.m_status != 0, msg.m_partition);
    return 0;
}

int CFileTransfer::OnAckFileSetFocus(const PFT::CAckFileSetFocus& msg)
{
    StopTimeout();
    if (!Expect("CAckFileSetFocus", {StateSetFocus}))
        return 0;
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    if (m_callback)
        m_callback->OnSetFocusCompleted(
            ok ? 0 : 1, ok ? wxString(kSuccess) : FailText("CReqFileSetFocus failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnRpyFileGetFocus(const PFT::CRpyFileGetFocus& msg)
{
    StopTimeout();
    if (!Expect("CRpyFileGetFocus", {StateGetFocus}))
        return 0;
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    const SFileId id(m_begun, msg.m_key.bank, msg.m_key.location);
    if (m_callback)
        m_callback->OnGetFocusCompleted(
            ok ? 0 : 1, id, ok ? wxString(kSuccess) : FailText("CQryFileGetFocus failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnAckFileSetCategory(const PFT::CAckFileSetCategory& msg)
{
    StopTimeout();
    if (!Expect("CAckFileSetCategory", {StateSetCategory}))
        return 0;
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    if (m_callback)
        m_callback->OnSetCategoryCompleted(
            ok ? 0 : 1, ok ? wxString(kSuccess) : FailText("CReqFileSetCategory failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnAckFileCopy(const PFT::CAckFileCopy& msg)
{
    StopTimeout();
    if (!Expect("CAckFileCopy", {StateCopy}))
        return 0;
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    const SFileId target(m_begun, msg.m_second.bank, msg.m_second.location);
    if (m_callback)
        m_callback->OnCopyCompleted(ok ? 0 : 1, target,
                                    ok ? wxString(kSuccess) : FailText("CReqFileCopy failed: %s (%d)", msg.m_status));
    return 0;
}

int CFileTransfer::OnAckFileConvert(const PFT::CAckFileConvert& msg)
{
    StopTimeout();
    if (!Expect("CAckFileConvert", {StateConvert}))
        return 0;
    const bool ok = msg.m_status == 0;
    m_state = ok ? StateIdle : StateError;
    const SFileId id(m_begun, msg.m_key.bank, msg.m_key.location);
    if (m_callback)
        m_callback->OnConvertCompleted(
            ok ? 0 : 1, id, ok ? wxString(kSuccess) : FailText("CReqFileConvert failed: %s (%d)", msg.m_status));
    return 0;
}

// --- partition list --------------------------------------------------------

void CFileTransfer::FillPartition(int index, const PFT::SPartEntry& entry)
{
    SPartInfo& rec = m_parts[index];
    rec.index = index;
    rec.eraseUnitSize = entry.words[0];
    rec.perFileOverhead = entry.words[1];
    rec.alignment = entry.words[2];
    rec.fourthWord = entry.words[3];
    rec.name = Cp1252Name(entry.name);
    for (int i = 0; i < 9; ++i)
        rec.flags[i] = entry.flags[i];
    // The layout of an entry depends on the protocol version. From version 5 the clean flag is
    // taken as sent; before that it is derived. Without the tenth byte it is true, and with it
    // only the "Program" partition of a "Vesk Mirrel" gets it. The name must therefore be filled
    // in before this point.
    const uint32_t version = GetVersion();
    if (version >= 5)
        rec.cleanFlag = entry.clean;
    else if (!entry.tenth)
        rec.cleanFlag = true;
    else
        rec.cleanFlag = m_productName == "Vesk Mirrel" && rec.name == "Program";
    // Before version 6 the flag is forced to false, and with it off no listing asks for
    // dependencies.
    rec.dependencyFlag = version >= 6 ? entry.dependency : false;
    rec.crcFlag = entry.crc;
    rec.tenthByte = entry.tenth;
}

int CFileTransfer::OnRpyPartList(const PFT::CRpyPartList& msg)
{
    StopTimeout();
    if (!Expect("CRpyPartList", {StatePartList}))
        return 0;
    if (msg.m_status != 0) {
        m_partCount = 0;
        m_state = StateError;
        if (m_callback)
            m_callback->OnPartitionListCompleted(1, m_parts, 0, FailText("CRpyPartList failed: %s (%d)", msg.m_status));
        return 0;
    }
    // The message keeps at most 32 entries, as many as there are records.
    m_partCount = static_cast<int>(std::min<uint32_t>(msg.m_count, kPartitionCount));
    // Only the records up to the new count are refilled; any beyond it keep what an earlier list
    // left there, so readers must go by m_partCount.
    for (int i = 0; i < m_partCount; ++i)
        FillPartition(i, msg.m_entries[i]);
    m_state = StateIdle;
    // With no partitions there is no bank list to wait for, so the request is completed here.
    if (m_partCount == 0) {
        if (m_callback)
            m_callback->OnPartitionListCompleted(0, m_parts, 0, kSuccess);
        return 0;
    }
    // Works only because the state was set to idle just above, as GetBankListAsync refuses to
    // start while another request runs. With three partitions the lists of 0, 1 and 2 are fetched
    // one after another.
    GetBankListAsync(0);
    return 0;
}

int CFileTransfer::OnRpyBankList(const PFT::CRpyBankList& msg)
{
    StopTimeout();
    if (!Expect("CRpyBankList", {StateBankList}))
        return 0;
    if (msg.m_status != 0) {
        m_state = StateError;
        if (m_callback)
            m_callback->OnPartitionListCompleted(
                1, m_parts, m_partCount, wxString::Format("CRpyBankList failed: %d", static_cast<int>(msg.m_status)));
        return 0;
    }
    const int p = msg.m_partition;
    // A list for another partition than the one asked would either write
    // past the records or never let the sequence end.
    if (p != m_bankListPartition || p < 0 || p >= kPartitionCount) {
        m_state = StateError;
        if (m_callback)
            m_callback->OnPartitionListCompleted(
                1, m_parts, m_partCount, wxString::Format("CRpyBankList failed: partition %d was not asked for", p));
        return 0;
    }
    SPartInfo& rec = m_parts[p];
    // The record has room for kBankSlotCount banks; entries beyond that are dropped, and bankCount
    // holds the reduced number.
    const int count = static_cast<int>(std::min<uint32_t>(msg.m_count, kBankSlotCount));
    rec.bankCount = count;
    for (int j = 0; j < count; ++j) {
        rec.banks[j].SetName(Cp1252Name(msg.m_entries[j].name));
        rec.banks[j].number = static_cast<int>(msg.m_entries[j].word);
    }
    m_state = StateIdle;
    // After the last partition no further query is sent, and the caller gets its single report
    // with all records filled.
    if (p + 1 < m_partCount)
        GetBankListAsync(p + 1);
    else if (m_callback)
        m_callback->OnPartitionListCompleted(0, m_parts, m_partCount, kSuccess);
    return 0;
}

// --- partition state and listing -------------------------------------------

int CFileTransfer::OnRpyPartState(const PFT::CRpyPartState& msg)
{
    StopTimeout();
    if (!Expect("CRpyPartState", {StatePartState, StatePartStateList}))
        return 0;
    SPartInfo* rec = BegunRecord();
    const bool listing = m_state == StatePartStateList;
    if (msg.m_status != 0 || !rec) {
        m_state = StateError;
        const wxString text = FailText("CRpyPartState failed: %s (%d)", msg.m_status);
        // The callback takes a reference, so an empty record stands in when no partition is begun.
        static const SPartInfo none;
        const SPartInfo& r = rec ? *rec : none;
        if (m_callback) {
            // The two requests report through different overloads, and only the listing form also
            // passes the files.
            if (listing)
                m_callback->OnPartitionState(1, m_files, r, text);
            else
                m_callback->OnPartitionState(1, r, text);
        }
        return 0;
    }
    // Stored before any listing starts, so the report at the end of the listing carries these
    // words too.
    for (int i = 0; i < StateWordCount; ++i)
        rec->state[i] = msg.m_state[i];
    m_state = StateIdle;
    if (!listing) {
        if (m_callback)
            m_callback->OnPartitionState(0, *rec, kSuccess);
        return 0;
    }
    // The files of the previous listing are dropped only now. If the state query fails, they are
    // still in m_files when the callback is told.
    m_current.reset();
    FileMapDeleteAll(m_files);
    SendFileIterate(0, -1);
    m_state = StateIterate;
    return 0;
}

void CFileTransfer::FailListing(const wxString& message)
{
    m_state = StateError;
    static const SPartInfo none;
    SPartInfo* rec = BegunRecord();
    // The files found before the failure stay in m_files and are passed along with result 1.
    if (m_callback)
        m_callback->OnPartitionState(1, m_files, rec ? *rec : none, message);
}

// The key of the file just handled is the starting point, so the instrument answers with the one
// after it.
void CFileTransfer::ContinueListing(const PFT::SKey& key)
{
    m_state = StateIterate;
    SendFileIterate(key.bank, key.location);
}

int CFileTransfer::OnRpyFileIterate(const PFT::CRpyFileIterate& msg)
{
    StopTimeout();
    if (!Expect("CRpyFileIterate", {StateIterate}))
        return 0;
    SPartInfo* rec = BegunRecord();
    if (msg.m_status == 0) {
        const SFileId id(m_begun, msg.m_key.bank, msg.m_key.location);
        // An instrument that names a file it named before would keep the
        // listing going for ever.
        if (FileMapFind(m_files, id)) {
            FailListing(wxString::Format("CRpyFileIterate failed: the file %d/%d came again", id.bank, id.location));
            return 0;
        }
        SendFileInfoQuery(id, StateListInfo);
        return 0;
    }
    // Not found is the normal end of a bank, not an error. The walk moves on to the next bank or,
    // after the last one, ends the listing.
    if (msg.m_status == PFT::StatusNotFound) {
        const int32_t next = msg.m_key.bank + 1;
        // The bank in the reply must not lie before the one asked about, or the walk could go
        // round in circles. Asked about bank 1, a reply for bank 1 gives next = 2 and goes on,
        // while a reply for bank 0 gives next = 1 and fails.
        if (next <= m_iterBank) {
            FailListing(wxString::Format("CRpyFileIterate failed: bank %d came again", msg.m_key.bank));
            return 0;
        }
        // With three banks, next reaches 3 after bank 2 and the listing ends. Without a record the
        // bank count is unknown, so it ends as well.
        if (rec && next < rec->bankCount) {
            m_state = StateIterate;
            SendFileIterate(next, -1);
            return 0;
        }
        m_state = StateIdle;
        static const SPartInfo none;
        if (m_callback)
            m_callback->OnPartitionState(0, m_files, rec ? *rec : none, kSuccess);
        return 0;
    }
    FailListing(FailText("CRpyFileIterate failed: %s (%d)", msg.m_status));
    return 0;
}

// --- file information and dependencies -------------------------------------

int CFileTransfer::OnRpyFileInfo(const PFT::CRpyFileInfo& msg)
{
    StopTimeout();
    if (!Expect("CRpyFileInfo", {StateListInfo, StateFileInfo, StateUpInfo}))
        return 0;
    SPartInfo* rec = BegunRecord();
    const SFileId id(m_begun, msg.m_key.bank, msg.m_key.location);
    // All bits set means the file has no date, which becomes an invalid wxDateTime rather than a
    // day far in the future.
    const wxDateTime date = msg.m_time == 0xFFFFFFFFu ? wxDateTime() : wxDateTime(static_cast<time_t>(msg.m_time));
    // Where the partition keeps no checksums, the number in the message is ignored and all bits
    // set is stored in its place.
    const uint32_t crc = rec && rec->crcFlag ? msg.m_crc : 0xFFFFFFFFu;

    // For an upload the information comes first, because the size is needed before the file is
    // opened and read.
    if (m_state == StateUpInfo) {
        if (msg.m_status != 0) {
            m_state = StateError;
            FinishUpload(1, FailText("CRpyFileInfo failed: %s (%d)", msg.m_status));
            return 0;
        }
        // The record is optional. When there is one, it is brought up to date before
        // OnUploadStarted, so the callback sees current values.
        CFile* r = m_upload->record;
        if (r) {
            r->SetPartition(m_begun);
            r->SetBank(msg.m_key.bank);
            r->SetLocation(msg.m_key.location);
            r->SetName(Cp1252Name(msg.m_name));
            r->SetCRC(crc);
            r->SetDate(date);
            r->SetVersion(static_cast<int>(msg.m_version));
            r->SetCategory(msg.m_category);
            r->SetType(FileStream::SFileType(msg.m_type));
            r->SetSize(static_cast<int>(msg.m_size));
            r->SetFileStatus(msg.m_fileStatus);
        }
        if (m_callback)
            m_callback->OnUploadStarted();
        // The notice may have ended the upload (the link closed, a cancel).
        if (!m_upload || m_state != StateUpInfo)
            return 0;
        m_upload->size = msg.m_size;
        m_upload->position = 0;
        PFT::CReqFileOpen open(*this);
        // The file is opened under the id stored with the upload, not under the key that came back
        // in the reply.
        SetKey(open, m_upload->fileId);
        m_state = StateUpOpen;
        SendRequest(open);
        return 0;
    }

    const bool listing = m_state == StateListInfo;
    // There are three outcomes. Good information makes a full record. In a listing any failure
    // makes a placeholder marked broken, so one bad file does not end the walk. For a single
    // request only "not found" does so, and other failures end it with an error.
    if (msg.m_status == 0) {
        m_current = std::make_unique<CFile>(id, Cp1252Name(msg.m_name), crc, static_cast<int>(msg.m_size),
                                            FileStream::SFileType(msg.m_type), date, static_cast<int>(msg.m_version),
                                            msg.m_category, msg.m_extent, msg.m_fileStatus);
        m_fileInfoStatus = 0;
    } else if (msg.m_status == PFT::StatusNotFound || listing) {
        m_current = std::make_unique<CFile>(id);
        m_current->SetName("(Unknown name)");
        m_current->SetFileStatus(FileBroken);
        // Result 5 marks a file that is not there; it is handed to OnFileInfoCompleted and also
        // keeps the dependency query below from being sent.
        m_fileInfoStatus = msg.m_status == PFT::StatusNotFound ? 5 : 0;
    } else {
        m_state = StateError;
        // The callback gets an empty record rather than a null pointer.
        CFile empty;
        if (m_callback)
            m_callback->OnFileInfoCompleted(1, &empty, FailText("CRpyFileInfo failed: %s (%d)", msg.m_status));
        return 0;
    }

    const bool queryDeps = rec && rec->dependencyFlag && m_fileInfoStatus != 5;
    if (listing) {
        // The map takes ownership only when it inserts, hence the release and the delete on
        // refusal. The record has to be in m_files before its dependencies are asked for, because
        // that reply finds it there by its id.
        CFile* record = m_current.release();
        if (!FileMapInsert(m_files, record).second)
            delete record; // cannot happen: the iteration refuses repeated keys
        if (queryDeps) {
            m_state = StateListDependency;
            PFT::CQryFileGetDependency q(*this);
            SetKey(q, id);
            SendRequest(q);
        } else {
            ContinueListing(msg.m_key);
        }
        return 0;
    }
    // For a single request the record waits in m_current until the dependency reply arrives, and
    // only then is it reported.
    if (queryDeps) {
        m_state = StateInfoDependency;
        PFT::CQryFileGetDependency q(*this);
        SetKey(q, id);
        SendRequest(q);
        return 0;
    }
    m_state = StateIdle;
    FinishFileInfo();
    return 0;
}

void CFileTransfer::FinishFileInfo()
{
    // Moved out of the member first, so a request started from within the callback can fill
    // m_current anew without touching the record being reported.
    std::unique_ptr<CFile> file = std::move(m_current);
    CFile empty;
    if (m_callback)
        m_callback->OnFileInfoCompleted(m_fileInfoStatus, file ? file.get() : &empty, kSuccess);
}

int CFileTransfer::OnRpyFileGetDependency(const PFT::CRpyFileGetDependency& msg)
{
    StopTimeout();
    if (!Expect("CRpyFileGetDependency", {StateDependency, StateListDependency, StateInfoDependency}))
        return 0;
    const SFileId id(m_begun, msg.m_key.bank, msg.m_key.location);
    // Looked up in every state, since the file may be held from an earlier listing even when this
    // query was made on its own.
    CFile* listed = FileMapFind(m_files, id);
    if (msg.m_status == 0) {
        DepList list(msg.m_deps, msg.m_deps + msg.EntryCount());
        switch (m_state) {
        case StateDependency:
            m_state = StateIdle;
            if (m_callback)
                m_callback->OnGetDependency(0, id, list, kSuccess);
            break;
        case StateListDependency:
            if (listed) {
                listed->SetDependencies(std::move(list));
                listed->SetDependencyState(DependenciesRead);
            }
            // The walk goes on even if the file was not found in the map.
            ContinueListing(msg.m_key);
            break;
        // Expect lets only three states through, so this branch is StateInfoDependency.
        default:
            if (m_current) {
                m_current->SetDependencies(list);
                m_current->SetDependencyState(DependenciesRead);
            }
            m_state = StateIdle;
            FinishFileInfo();
            break;
        }
        return 0;
    }
    // A failed query is noted on the listed record instead of ending the listing, so
    // DependenciesFailed can be told apart from a file that has none.
    if (listed)
        listed->SetDependencyState(DependenciesFailed);
    switch (m_state) {
    case StateListDependency: ContinueListing(msg.m_key); break;
    // The file information itself was read, so it is still reported; its dependency state stays at
    // DependenciesNotRead.
    case StateInfoDependency:
        m_state = StateIdle;
        FinishFileInfo();
        break;
    // A single query that fails returns to idle, not to StateError as most requests here do, so
    // the caller can go on without calling AbortRequest.
    default:
        m_state = StateIdle;
        if (m_callback)
            m_callback->OnGetDependency(1, id, DepList(),
                                        FailText("CQryFileGetDependency failed: %s (%d)", msg.m_status));
        break;
    }
    return 0;
}

} // namespace Kolm::Protocol::FileTransfer
