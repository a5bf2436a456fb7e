// Downloads, uploads, clean and format of the file-transfer handler.

#include <algorithm>
#include <cfloat>
#include <cstring>

#include <wx/time.h>

#include "framework/filesystem/cp1252.h"
#include "framework/protocol/filetransfer/filetransfer.h"
#include "shared/crc/bitstream.h"

namespace Kolm::Protocol::FileTransfer {

namespace {

int64_t NowMs()
{
    return wxGetLocalTimeMillis().GetValue();
}

double Percent(uint64_t part, uint64_t whole)
{
    if (whole == 0)
        return 100.0;
    return static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

template <class M> void SetKey(M& msg, const SFileId& id)
{
    msg.m_key.bank = id.bank;
    msg.m_key.location = id.location;
}

// Seconds since 1970 for the create request, or -1 when the date cannot be
// told in 31 bits.
uint32_t WireTime(const wxDateTime& date)
{
    if (!date.IsValid())
        return 0xFFFFFFFFu;
    const wxLongLong ms = date.GetValue();
    if (ms < 0)
        return 0xFFFFFFFFu;
    const wxLongLong seconds = ms / 1000;
    if (seconds >= 2147483647)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(seconds.GetValue());
}

} // namespace

void CFileTransfer::UpdateRate(CRateBase& transfer)
{
    const int64_t elapsed = NowMs() - transfer.startTime;
    if (elapsed <= 3000)
        return;
    transfer.rate = (static_cast<double>(transfer.GetBytesDone()) / 1024.0) / (static_cast<double>(elapsed) / 1000.0);
}

unsigned CFileTransfer::BlockSizeFor(const SPartInfo& record) const
{
    unsigned w = record.alignment;
    // An alignment that divides nothing or exceeds the block would leave no
    // usable block; whole bytes are then the unit.
    if (w == 0 || w > m_maxBlock)
        w = 1;
    return m_maxBlock - m_maxBlock % w;
}

void CFileTransfer::SendClose(int state, const SFileId& id)
{
    m_state = state;
    PFT::CReqFileClose msg(*this);
    SetKey(msg, id);
    SendRequest(msg);
}

// --- download --------------------------------------------------------------

int CFileTransfer::DownloadAsync(const CFile& file, Stream::IInput& source)
{
    const CFile& f = file;
    if (int r = CheckPartition(f.GetPartition()))
        return r;
    DropTransfers();
    m_blockSize = BlockSizeFor(m_parts[m_begun]);
    m_pendingWrite = -1;
    if (m_callback)
        m_callback->OnDownloadStarted();

    m_download = std::make_unique<CDownload>();
    m_download->fileId = SFileId(f.GetPartition(), f.GetBank(), f.GetLocation());
    m_download->size = static_cast<uint32_t>(std::max(f.GetSize(), 0));
    m_download->source = &source;

    PFT::CReqFileCreate msg(*this);
    SetKey(msg, m_download->fileId);
    msg.m_size = m_download->size;
    msg.m_type = f.GetType().ToInt();
    msg.m_time = WireTime(f.GetDate());
    msg.m_category = f.GetCategory();
    const std::string name = FileSystem::ToCP1252(f.GetName());
    std::memset(msg.m_name, 0, sizeof(msg.m_name));
    std::memcpy(msg.m_name, name.data(), std::min(name.size(), sizeof(msg.m_name)));
    m_state = StateDownCreate;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::OnAckFileCreate(const PFT::CAckFileCreate& msg)
{
    StopTimeout();
    if (!Expect("CAckFileCreate", {StateDownCreate}))
        return 0;
    if (msg.m_status != 0) {
        m_state = StateError;
        FinishDownload(1, FailText("CReqCreateFile failed: %s (%d)", msg.m_status));
        return 0;
    }
    const SFileId created(m_begun, msg.m_key.bank, msg.m_key.location);
    if (created != m_download->fileId && m_callback)
        m_callback->OnDownloadRelocated(m_download->fileId, created);
    if (!m_download)
        return 0;
    m_download->fileId = created;
    m_download->position = 0;
    m_download->startTime = NowMs();
    if (m_download->size == 0) {
        EndWriting();
        return 0;
    }
    m_state = StateDownWrite;
    SendNextWrite();
    // The link may hold the last blocks for seconds after they were sent:
    // progress keeps following the instrument until it acknowledges.
    if (m_state == StateDownWrite)
        StartPoll(m_pollMs);
    return 0;
}

void CFileTransfer::SendNextWrite()
{
    CDownload& d = *m_download;
    const uint32_t length = std::min<uint32_t>(d.size - d.position, m_blockSize);
    PFT::CReqFileWrite msg(*this);
    SetKey(msg, d.fileId);
    msg.m_offset = d.position;
    // The block is read straight into its place in the frame, so that its
    // bytes are copied once on the way; the same frame without data shows
    // where that place is.
    uint8_t* block = m_data.data();
    if (m_port && !m_packet.empty()) {
        Pryd::CBitStreamO probe(m_packet.data(), static_cast<int>(m_packet.size()) * 8);
        const int empty = msg.Write(probe);
        const int at = empty - m_port->GetFooterSize();
        if (empty > 0 && at > 0 && static_cast<size_t>(empty) + length <= m_packet.size())
            block = m_packet.data() + at;
    }
    size_t got = 0;
    if (d.source) {
        d.source->Read(block, length);
        got = d.source->LastRead();
    }
    if (got < length) {
        // The instrument holds a half-written file: close it and delete it
        // before the failure is reported.
        FailDownload("Read from stream failed");
        return;
    }
    d.lastBlock = length;
    msg.m_count = length;
    msg.m_data = block;
    m_pendingWrite = SendFrame(msg);
    // The instrument answers once, after the last block; the timer restarts
    // with every block, so a port that stops writing or an instrument that
    // never acknowledges ends the download instead of leaving it hanging.
    StartTimeout(m_replyTimeoutMs);
}

// A download paces its blocks by their completions; every other frame is a
// request whose reply (or time-out) is what counts.
bool CFileTransfer::WantsSentNotice() const
{
    return m_state == StateDownWrite;
}

void CFileTransfer::OnSent(int sequence)
{
    if (m_state != StateDownWrite || !m_download || sequence != m_pendingWrite)
        return;
    CDownload& d = *m_download;
    m_pendingWrite = -1;
    d.position += d.lastBlock;
    if (ReportDownloadProgress() && d.position < d.size)
        SendNextWrite();
}

bool CFileTransfer::ReportDownloadProgress()
{
    CDownload& d = *m_download;
    const uint64_t untaken = m_port ? m_port->GetUntakenOutput() : 0;
    // The link's count includes frame headers and any other frame queued
    // with the blocks, so it is an upper bound of the block bytes it holds.
    const uint32_t taken = untaken < d.position ? uint32_t(d.position - untaken) : 0;
    d.taken = std::max(d.taken, taken);
    UpdateRate(d);
    const int answer = m_callback ? m_callback->OnDownloadProgress(Percent(d.taken, d.size), d.rate) : 0;
    if (!m_download || m_state != StateDownWrite)
        return false;
    if (answer == 1) {
        // A poll may find the cancel while a block is still on its way: a
        // close sent now would wait, and hold the window, until the link takes
        // that block, and a stalled link fails it as a write time-out. The
        // press stays asked for, so the block's completion closes the file.
        if (m_pendingWrite != -1)
            return true;
        CancelDownload();
        return false;
    }
    return true;
}

int CFileTransfer::OnAckFileWrite(const PFT::CAckFileWrite& msg)
{
    // Blocks already queued when the download was cancelled or failed may
    // each still be answered; the close under way decides the outcome.
    if (m_state == StateDownCancelClose || m_state == StateDownFailClose)
        return 0;
    StopTimeout();
    if (!Expect("CAckFileWrite", {StateDownWrite}))
        return 0;
    if (msg.m_status != 0) {
        m_savedFailure = FailText("CReqFileWrite failed: %s (%d)", msg.m_status);
        SendClose(StateDownFailClose, m_download->fileId);
        return 0;
    }
    m_state = StateIdle;
    EndWriting();
    return 0;
}

void CFileTransfer::EndWriting()
{
    // The instrument answers the last block once it has them all.
    m_download->taken = m_download->position;
    UpdateRate(*m_download);
    SendClose(StateDownClose, m_download->fileId);
}

void CFileTransfer::FailDownload(const wxString& message)
{
    m_savedFailure = message;
    SendClose(StateDownFailClose, m_download->fileId);
}

void CFileTransfer::CancelDownload()
{
    SendClose(StateDownCancelClose, m_download->fileId);
}

void CFileTransfer::FinishDownload(int result, const wxString& message)
{
    std::unique_ptr<CDownload> d = std::move(m_download);
    m_pendingWrite = -1;
    const SFileId id = d ? d->fileId : SFileId();
    const double rate = d ? d->rate : DBL_MAX;
    d.reset();
    if (m_callback)
        m_callback->OnDownloadCompleted(result, id, rate, message);
}

int CFileTransfer::OnAckFileClose(const PFT::CAckFileClose& msg)
{
    StopTimeout();
    if (!Expect("CAckFileClose",
                {StateUpClose, StateDownClose, StateUpCancelClose, StateDownCancelClose, StateDownFailClose,
                 StateUpFailClose}))
        return 0;
    const uint32_t status = msg.m_status;
    switch (m_state) {
    case StateDownClose:
        if (status == 0) {
            m_state = StateIdle;
            FinishDownload(0, "Success");
        } else {
            m_state = StateError;
            FinishDownload(1, FailText("CReqFileClose failed: %s (%d)", status));
        }
        break;
    case StateDownCancelClose:
    case StateDownFailClose: {
        const bool cancelled = m_state == StateDownCancelClose;
        if (status == 0 || status == 38) {
            PFT::CReqFileDelete del(*this);
            SetKey(del, m_download ? m_download->fileId : SFileId());
            m_state = cancelled ? StateDownCancelDelete : StateDownFailDelete;
            SendRequest(del);
        } else {
            m_state = StateError;
            FinishDownload(1,
                           cancelled ? FailText("CancelWrite: CReqFileClose failed: %s (%d)", status) : m_savedFailure);
        }
        break;
    }
    case StateUpClose:
        if (status == 0) {
            m_state = StateIdle;
            FinishUpload(0, "Success");
        } else {
            m_state = StateError;
            FinishUpload(1, FailText("CReqFileClose failed: %s (%d)", status));
        }
        break;
    case StateUpCancelClose:
        if (status == 0) {
            m_state = StateIdle;
            FinishUpload(2, "Upload was cancelled");
        } else {
            m_state = StateError;
            FinishUpload(1, FailText("CancelRead: CReqFileClose failed: %s (%d)", status));
        }
        break;
    default: // StateUpFailClose: the first failure is what counts
        m_state = StateError;
        FinishUpload(1, m_savedFailure);
        break;
    }
    return 0;
}

// --- upload ----------------------------------------------------------------

int CFileTransfer::UploadAsync(const SFileId& id, CFile* record, Stream::IOutput& sink)
{
    if (int r = CheckPartition(id.partition))
        return r;
    DropTransfers();
    m_blockSize = BlockSizeFor(m_parts[m_begun]);
    m_upload = std::make_unique<CUpload>();
    m_upload->fileId = id;
    m_upload->record = record;
    m_upload->sink = &sink;
    PFT::CQryFileInfo msg(*this);
    SetKey(msg, id);
    m_state = StateUpInfo;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::OnAckFileOpen(const PFT::CAckFileOpen& msg)
{
    StopTimeout();
    if (!Expect("CAckFileOpen", {StateUpOpen}))
        return 0;
    if (msg.m_status != 0) {
        m_state = StateError;
        FinishUpload(1, FailText("CReqOpenFile failed: %s (%d)", msg.m_status));
        return 0;
    }
    m_upload->startTime = NowMs();
    if (m_upload->size == 0) {
        // Nothing to read: an empty file needs no read request.
        SendClose(StateUpClose, m_upload->fileId);
        return 0;
    }
    m_state = StateUpRead;
    SendNextRead();
    return 0;
}

void CFileTransfer::SendNextRead()
{
    CUpload& u = *m_upload;
    PFT::CReqFileRead msg(*this);
    SetKey(msg, u.fileId);
    msg.m_offset = u.position;
    msg.m_length = std::min<uint32_t>(u.size - u.position, m_blockSize);
    SendRequest(msg);
}

int CFileTransfer::OnAckFileRead(const PFT::CAckFileRead& msg)
{
    StopTimeout();
    if (!Expect("CAckFileRead", {StateUpRead}))
        return 0;
    if (msg.m_status != 0) {
        FailUpload(FailText("CReqFileRead failed: %s (%d)", msg.m_status), true);
        return 0;
    }
    CUpload& u = *m_upload;
    const uint32_t asked = std::min<uint32_t>(u.size - u.position, m_blockSize);
    // A count that does not advance, or runs past what was asked or past the
    // file, would loop for ever or make the local file too long.
    if (msg.m_count == 0 || msg.m_count > asked || !msg.m_data) {
        FailUpload(wxString::Format("CReqFileRead failed: %u bytes for a request of %u",
                                    static_cast<unsigned>(msg.m_count), static_cast<unsigned>(asked)),
                   true);
        return 0;
    }
    u.position += msg.m_count;
    UpdateRate(u);
    const int answer = m_callback ? m_callback->OnUploadProgress(Percent(u.position, u.size), u.rate) : 0;
    if (!m_upload || m_state != StateUpRead)
        return 0;
    if (answer == 1) {
        CancelUpload();
        return 0;
    }
    size_t written = 0;
    if (u.sink) {
        u.sink->Write(msg.m_data, msg.m_count);
        written = u.sink->LastWrite();
    }
    if (written < msg.m_count) {
        FailUpload("Unable to write to stream", true);
        return 0;
    }
    if (u.position < u.size) {
        m_state = StateUpRead;
        SendNextRead();
    } else {
        SendClose(StateUpClose, u.fileId);
    }
    return 0;
}

void CFileTransfer::FailUpload(const wxString& message, bool fileOpen)
{
    if (fileOpen && m_upload) {
        // Leave the instrument's file closed before the failure is reported.
        m_savedFailure = message;
        SendClose(StateUpFailClose, m_upload->fileId);
        return;
    }
    m_state = StateError;
    FinishUpload(1, message);
}

void CFileTransfer::CancelUpload()
{
    SendClose(StateUpCancelClose, m_upload->fileId);
}

void CFileTransfer::FinishUpload(int result, const wxString& message)
{
    std::unique_ptr<CUpload> u = std::move(m_upload);
    const SFileId id = u ? u->fileId : SFileId();
    const double rate = u ? u->rate : DBL_MAX;
    u.reset();
    if (m_callback)
        m_callback->OnUploadCompleted(result, id, rate, message);
}

// --- clean and format ------------------------------------------------------

int CFileTransfer::EraseAsync(int partition, uint32_t units)
{
    if (int r = CheckPartition(partition))
        return r;
    DropTransfers();
    if (m_callback) {
        m_callback->OnEraseStarted();
        m_callback->OnEraseProgress(0.0, DBL_MAX);
    }
    m_erase = std::make_unique<CErase>();
    m_erase->unitSize = m_parts[partition].eraseUnitSize;
    m_erase->format = false;
    m_erase->startTime = NowMs();
    PFT::CReqEraseBlock msg(*this);
    msg.m_units = units;
    m_state = StateEraseBlock;
    SendRequest(msg);
    return ResultSent;
}

int CFileTransfer::FormatAsync(int partition)
{
    if (int r = CheckPartition(partition))
        return r;
    DropTransfers();
    if (m_callback)
        m_callback->OnEraseStarted();
    m_erase = std::make_unique<CErase>();
    m_erase->unitSize = m_parts[partition].eraseUnitSize;
    m_erase->format = true;
    m_erase->startTime = NowMs();
    PFT::CReqEraseAll msg(*this);
    m_state = StateEraseAll;
    SendRequest(msg);
    return ResultSent;
}

void CFileTransfer::ArmErasePoll()
{
    if (StartPoll(m_pollMs) || IsPollRunning())
        return;
    // The poll timer cannot run: ask at once rather than wait on the spot.
    OnPoll();
}

void CFileTransfer::OnPoll()
{
    if (m_state == StateDownWrite && m_download) {
        if (ReportDownloadProgress())
            StartPoll(m_pollMs);
        return;
    }
    if (m_state != StateCleanPoll && m_state != StateFormatPoll)
        return;
    PFT::CQryEraseStatus msg(*this);
    SendRequest(msg);
}

int CFileTransfer::OnAckEraseBlock(const PFT::CAckEraseBlock& msg)
{
    StopTimeout();
    if (!Expect("CAckBlockErase", {StateEraseBlock}))
        return 0;
    if (msg.m_status != 0) {
        m_state = StateError;
        FinishErase(1, FailText("CReqEraseBlock failed: %s (%d)", msg.m_status));
        return 0;
    }
    m_state = StateCleanPoll;
    ArmErasePoll();
    return 0;
}

int CFileTransfer::OnAckEraseAll(const PFT::CAckEraseAll& msg)
{
    StopTimeout();
    if (!Expect("CAckFormat", {StateEraseAll}))
        return 0;
    if (msg.m_status != 0) {
        m_state = StateError;
        FinishErase(1, FailText("CReqEraseAll failed: %s (%d)", msg.m_status));
        return 0;
    }
    m_state = StateFormatPoll;
    OnPoll();
    return 0;
}

int CFileTransfer::OnRpyEraseStatus(const PFT::CRpyEraseStatus& msg)
{
    StopTimeout();
    if (!Expect("CRpyStatusErase", {StateCleanPoll, StateFormatPoll}))
        return 0;
    if (msg.m_status != 0) {
        m_state = StateError;
        FinishErase(1, FailText("CQryEraseStatus failed: %s (%d)", msg.m_status));
        return 0;
    }
    CErase& e = *m_erase;
    e.total = msg.m_total;
    e.done = std::min(msg.m_done, msg.m_total);
    UpdateRate(e);
    if (msg.m_busy != 0) {
        const double percent = e.total == 0 ? 0.0 : Percent(e.done, e.total);
        const int answer = m_callback ? m_callback->OnEraseProgress(percent, e.rate) : 0;
        if (!m_erase || (m_state != StateCleanPoll && m_state != StateFormatPoll))
            return 0;
        if (answer == 1)
            CancelErase();
        else
            ArmErasePoll();
        return 0;
    }
    m_state = StateIdle;
    FinishErase(0, msg.m_total, msg.m_done, wxString::Format("%s completed successfully.", "Erase"));
    return 0;
}

void CFileTransfer::CancelErase()
{
    StopPoll();
    PFT::CReqEraseCancel msg(*this);
    m_state = StateEraseCancel;
    SendRequest(msg);
}

int CFileTransfer::OnAckEraseCancel(const PFT::CAckEraseCancel& msg)
{
    StopTimeout();
    if (!Expect("CAckEraseCancel", {StateEraseCancel}))
        return 0;
    if (msg.m_status != 0) {
        m_state = StateError;
        FinishErase(1, FailText("CReqEraseCancel failed: %s (%d)", msg.m_status));
        return 0;
    }
    m_state = StateIdle;
    const bool format = m_erase && m_erase->format;
    FinishErase(2, wxString::Format("%s was cancelled.", format ? "Format" : "Clean"));
    return 0;
}

void CFileTransfer::FinishErase(int result, const wxString& message)
{
    const uint32_t total = m_erase ? m_erase->total : 0;
    const uint32_t done = m_erase ? m_erase->done : 0;
    FinishErase(result, total, done, message);
}

void CFileTransfer::FinishErase(int result, uint32_t total, uint32_t done, const wxString& message)
{
    std::unique_ptr<CErase> e = std::move(m_erase);
    const double rate = e ? e->rate : DBL_MAX;
    e.reset();
    if (m_callback)
        m_callback->OnEraseCompleted(result, total, done, rate, message);
}

} // namespace Kolm::Protocol::FileTransfer
