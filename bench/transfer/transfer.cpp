// Throughput of the file-transfer handler over the virtual link:
// - against the raw throughput of the same link measured in the same run
//   (the anchor of the program's own stack), with an instrument end that
//   keeps nothing;
// - through the simulated instrument, which stores the file: its download
//   against the same end storing the file as the simulator's store does
//   (written, its CRC kept, flushed and recorded before the last block is
//   acknowledged), its upload against the end that keeps nothing; every side
//   runs the same handler code on the same file, download then upload, in
//   alternated rounds;
// - through the simulated instrument held to a link rate, against the rate
//   asked;
// and the peak memory of this process and of the simulator while a file
// crosses.
//
//   bench_transfer [megabytes, default 100] [rounds, default 5]
//
// The instruments run in child processes forked before anything else, so
// that their copies of the file do not count in this process's memory: two
// simulated instruments (one unlimited, one held to a rate), an end that
// answers the file-transfer protocol and keeps nothing, and two that only
// count or send raw frames.

#include "bench/support/childprocess.h"
#include "bench/support/stats.h"
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <ftw.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/init.h>

#include "framework/protocol/filetransfer/filetransfer.h"
#include "platform/usb/deviceendpoint.h"
#include "shared/crc/bitstream.h"
#include "shared/crc/crc16.h"
#include "shared/protocol/filetransfer/filetransferbase.h"
#include "simlink.h"
#include "simulator/instrument.h"
#include "simulator/store.h"

namespace FT = Kolm::Protocol::FileTransfer;
namespace USB = Kolm::Platform::USB;
using Clock = std::chrono::steady_clock;

namespace {

using BenchStats::Since;
using BenchStats::Spread;
using BenchSupport::Fork;
using BenchSupport::WaitForParent;
using BenchSupport::PeakKiB;

constexpr uint32_t kFrame = 0xC000;

// The file's bytes: byte i is (i x 131) >> 3, which repeats every 2048
// bytes. Prepared once, so that the ends hand out and check bytes with a
// copy or a compare and the figures show the handler, not the byte source.
constexpr size_t kPeriod = 2048;

const uint8_t* Pattern(uint64_t offset)
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kPeriod + 2 * kFrame);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t(i * 131 >> 3);
        return b;
    }();
    return bytes.data() + offset % kPeriod;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// --- the children -----------------------------------------------------------

// An instrument answering the file-transfer protocol, with one partition
// large enough for the file.
void RunInstrument(int sock, int pipeFd, uint64_t bytes, const std::string& dir, double rateKiB)
{
    Sim::SInstrumentOptions o;
    o.storeDir = dir;
    o.linkRateKiB = rateKiB;
    Sim::CInstrument sim(o);
    std::string error;
    if (!sim.Start(error)) {
        std::fprintf(stderr, "instrument: %s\n", error.c_str());
        _exit(1);
    }
    Sim::CStore& store = sim.Store();
    int best = 0;
    for (size_t i = 0; i < store.PartitionCount(); ++i)
        if (store.GetPartition(int(i))->unitSize > store.GetPartition(best)->unitSize)
            best = int(i);
    Sim::SStoredPartition* p = store.GetPartition(best);
    // Room for the file many times over: a partition that keeps deleted
    // space (a clean flag) gets nothing back from the rounds' deletes.
    p->capacityUnits = uint32_t(bytes * 40 / p->unitSize + 64);
    store.SavePartition(best);
    if (sim.ServeSocket(sock) != 0)
        _exit(1);
    WaitForParent(pipeFd);
    _exit(0);
}

// A device that counts what it gets, and on a one-byte frame sends `bytes`
// of raw frames back. With `crc` it does the frame layer's share as well:
// every frame it receives has its CRC-16 checked and every frame it sends
// gets one.
uint16_t FrameCrc(const uint8_t* frame, size_t size)
{
    return Pryd::SCRC16().Crc16Update(frame, size - 2).Crc16Value();
}

class CRawDevice : public USB::IDeviceFunction
{
public:
    CRawDevice(uint64_t bytes, bool crc) : m_bytes(bytes), m_crc(crc), m_endpoint(*this) {}
    int OnControl(uint32_t, const uint8_t*, size_t, size_t, std::vector<uint8_t>&) override { return 0; }
    void OnBulk(const uint8_t* data, size_t size) override
    {
        if (size == 1) {
            std::vector<uint8_t> frame(kFrame, 0x5A);
            for (uint64_t sent = 0; sent < m_bytes; sent += kFrame) {
                if (m_crc) {
                    const uint16_t c = FrameCrc(frame.data(), frame.size());
                    frame[kFrame - 2] = uint8_t(c >> 8);
                    frame[kFrame - 1] = uint8_t(c);
                }
                m_endpoint.SendBulk(frame.data(), frame.size());
            }
            return;
        }
        if (m_crc && FrameCrc(data, size) != uint16_t(data[size - 2] << 8 | data[size - 1]))
            ++m_bad;
        m_received += size;
        if (m_received >= m_bytes) {
            m_received = 0;
            const uint8_t done = 1;
            m_endpoint.SendBulk(&done, 1);
        }
    }
    uint64_t m_bytes;
    bool m_crc;
    uint64_t m_received = 0;
    uint64_t m_bad = 0;
    USB::CDeviceEndpoint m_endpoint;
};

void RunRawDevice(int sock, int pipeFd, uint64_t bytes, bool crc)
{
    CRawDevice device(bytes, crc);
    if (device.m_endpoint.ServeSocket(sock) != 0)
        _exit(1);
    WaitForParent(pipeFd);
    _exit(0);
}

// The least instrument that answers the transfers of one file: it keeps
// nothing, so the figure shows what the handler and the link reach. Given a
// folder, it stores a downloaded file as the simulator's store does and no
// more: each block written to a file as it comes, a CRC-32 kept over the
// content, the disk's writeback started every 8 MiB, and before the last
// block is acknowledged the content flushed and a small record of the file
// written beside it (written whole, flushed, renamed into place, its folder
// flushed): the anchor of the simulator's download.
namespace PFT = Pryd::Protocol::FileTransfer;

constexpr uint64_t kWritebackStep = 8u << 20;

class CMinimalEnd : public USB::IDeviceFunction, public Pryd::Port::CPortUSBBase, public PFT::CFileTransferBase
{
public:
    explicit CMinimalEnd(std::string folder = std::string())
        : CFileTransferBase(this, 10), m_endpoint(*this), m_packet(kFrame), m_folder(std::move(folder))
    {
        Register(this);
    }
    ~CMinimalEnd() override
    {
        if (m_fd >= 0)
            close(m_fd);
        Unregister(this);
    }

    int OnControl(uint32_t, const uint8_t*, size_t, size_t, std::vector<uint8_t>&) override { return 0; }
    void OnBulk(const uint8_t* frame, size_t size) override
    {
        Pryd::CBitStreamI in(frame, int(size) * 8);
        Receive(in);
    }
    int SendSync(Pryd::Port::CProtocolBase* p, Pryd::CBitStreamO& out) override { return SendAsync(p, out) < 0; }
    int SendAsync(Pryd::Port::CProtocolBase*, Pryd::CBitStreamO& out) override
    {
        return m_endpoint.SendBulk(out.GetBuffer(), size_t(out.GetPos() / 8)) == 0 ? 0 : -1;
    }
    unsigned GetMaxFrameSize() const override { return kFrame; }
    wxString ErrorTextEx(const Pryd::Port::SPortResult&) const override { return "device"; }

    template <class M> void Answer(M& m)
    {
        Pryd::CBitStreamO out(m_packet.data(), int(m_packet.size()) * 8);
        if (m.Write(out) > 0)
            Send(out);
    }
    int OnQryPartList(const PFT::CQryPartList&) override
    {
        PFT::CRpyPartList r(*this);
        r.m_count = 1;
        std::strcpy(r.m_entries[0].name, "Bench");
        r.m_entries[0].words[0] = 65536;
        r.m_entries[0].words[2] = 512;
        Answer(r);
        return 0;
    }
    int OnQryBankList(const PFT::CQryBankList&) override
    {
        PFT::CRpyBankList r(*this);
        r.m_partition = 0;
        r.m_count = 1;
        std::strcpy(r.m_entries[0].name, "Bank");
        Answer(r);
        return 0;
    }
    int OnReqBegin(const PFT::CReqBegin& m) override
    {
        PFT::CAckBegin r(*this);
        r.m_partition = m.m_partition;
        Answer(r);
        return 0;
    }
    int OnReqFileCreate(const PFT::CReqFileCreate& m) override
    {
        m_size = m.m_size;
        m_received = 0;
        if (!m_folder.empty()) {
            if (m_fd >= 0)
                close(m_fd);
            m_fd = open((m_folder + "/content").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            m_crc = Pryd::CRC::CCRC32X();
            m_flushedTo = 0;
        }
        PFT::CAckFileCreate r(*this);
        r.m_key = {0, 0};
        Answer(r);
        return 0;
    }
    int OnReqFileWrite(const PFT::CReqFileWrite& m) override
    {
        m_received += m.m_count;
        if (m_fd >= 0 && !Store(m))
            return 0;
        if (m_received < m_size)
            return 0;
        if (m_fd >= 0 && !Commit())
            return 0;
        PFT::CAckFileWrite r(*this);
        r.m_key = m.m_key;
        Answer(r);
        return 0;
    }
    int OnReqFileClose(const PFT::CReqFileClose& m) override
    {
        PFT::CAckFileClose r(*this);
        r.m_key = m.m_key;
        Answer(r);
        return 0;
    }
    int OnQryFileInfo(const PFT::CQryFileInfo& m) override
    {
        PFT::CRpyFileInfo r(*this);
        r.m_key = m.m_key;
        r.m_size = m_size;
        std::strcpy(r.m_name, "Bench");
        Answer(r);
        return 0;
    }
    int OnReqFileOpen(const PFT::CReqFileOpen& m) override
    {
        PFT::CAckFileOpen r(*this);
        r.m_key = m.m_key;
        Answer(r);
        return 0;
    }
    int OnReqFileRead(const PFT::CReqFileRead& m) override
    {
        // Every round reads the same blocks of the same file: each answer
        // is built once and then sent as it is, as the raw device sends its
        // prepared frames, so that the round trip shows the handler's work.
        const std::array<uint32_t, 4> id = {uint32_t(m.m_key.bank), uint32_t(m.m_key.location), m.m_offset, m.m_length};
        std::vector<uint8_t>& frame = m_replies[id];
        if (frame.empty()) {
            PFT::CAckFileRead r(*this);
            r.m_key = m.m_key;
            r.m_offset = m.m_offset;
            r.m_count = std::min<uint32_t>(m.m_length, 2 * kFrame);
            r.m_data = Pattern(m.m_offset);
            Pryd::CBitStreamO out(m_packet.data(), int(m_packet.size()) * 8);
            if (r.Write(out) <= 0)
                return 0;
            frame.assign(m_packet.data(), m_packet.data() + out.GetPos() / 8);
        }
        m_endpoint.SendBulk(frame.data(), frame.size());
        return 0;
    }
    int OnReqFileDelete(const PFT::CReqFileDelete& m) override
    {
        PFT::CAckFileDelete r(*this);
        r.m_key = m.m_key;
        Answer(r);
        return 0;
    }

    USB::CDeviceEndpoint m_endpoint;

private:
    bool Store(const PFT::CReqFileWrite& m)
    {
        for (size_t done = 0; done < m.m_count;) {
            const ssize_t n = write(m_fd, m.m_data + done, m.m_count - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        m_crc.Update(m.m_data, m.m_count);
        if (m_received - m_flushedTo >= kWritebackStep) {
            sync_file_range(m_fd, off64_t(m_flushedTo), off64_t(m_received - m_flushedTo), SYNC_FILE_RANGE_WRITE);
            m_flushedTo = m_received;
        }
        return true;
    }
    bool Commit()
    {
        const bool flushed = fsync(m_fd) == 0;
        close(m_fd);
        m_fd = -1;
        const std::string record = "Bench " + std::to_string(m_size) + " " + std::to_string(m_crc.GetValue()) + "\n";
        std::string error;
        return flushed && Sim::WriteFileAtomic(m_folder + "/record", record.data(), record.size(), error);
    }

    std::vector<uint8_t> m_packet;
    std::string m_folder;
    int m_fd = -1;
    Pryd::CRC::CCRC32X m_crc;
    uint64_t m_flushedTo = 0;
    std::map<std::array<uint32_t, 4>, std::vector<uint8_t>> m_replies;
    uint32_t m_size = 0;
    uint64_t m_received = 0;
};

void RunMinimalEnd(int sock, int pipeFd, const std::string& folder = std::string())
{
    if (!folder.empty() && mkdir(folder.c_str(), 0700) != 0)
        _exit(1);
    CMinimalEnd end(folder);
    if (end.m_endpoint.ServeSocket(sock) != 0)
        _exit(1);
    WaitForParent(pipeFd);
    _exit(0);
}

// --- the computer's side ----------------------------------------------------

void ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Peak resident memory of a child in KiB over its whole life.
long ChildPeakKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// A local file that is generated as it is read, and a sink that only compares:
// neither holds the file, so the memory measured is the transfer's own.
class CGenInput : public Kolm::Stream::IInput
{
public:
    explicit CGenInput(uint64_t size) : m_size(size) {}
    bool IsOk() const override { return true; }
    IInput& Read(void* buffer, size_t count) override
    {
        size_t n = size_t(std::min<uint64_t>(count, m_size - m_pos));
        m_last = n;
        for (uint8_t* p = static_cast<uint8_t*>(buffer); n > 0;) {
            const size_t k = std::min<size_t>(n, 2 * kFrame);
            std::memcpy(p, Pattern(m_pos), k);
            p += k;
            m_pos += k;
            n -= k;
        }
        return *this;
    }
    size_t LastRead() const override { return m_last; }
    int64_t SeekI(int64_t) override { return -1; }
    int64_t TellI() const override { return int64_t(m_pos); }
    int64_t GetLength() const override { return int64_t(m_size); }

private:
    uint64_t m_size, m_pos = 0;
    size_t m_last = 0;
};

class CCheckOutput : public Kolm::Stream::IOutput
{
public:
    bool IsOk() const override { return true; }
    IOutput& Write(const void* buffer, size_t count) override
    {
        m_last = count;
        for (const uint8_t* p = static_cast<const uint8_t*>(buffer); count > 0;) {
            const size_t k = std::min<size_t>(count, 2 * kFrame);
            if (std::memcmp(p, Pattern(m_pos), k) != 0)
                ++mismatches;
            p += k;
            m_pos += k;
            count -= k;
        }
        return *this;
    }
    size_t LastWrite() const override { return m_last; }
    int64_t SeekO(int64_t) override { return -1; }
    int64_t TellO() const override { return int64_t(m_pos); }
    int64_t GetLength() const override { return int64_t(m_pos); }
    bool Close() override { return true; }
    uint64_t mismatches = 0;
    uint64_t Size() const { return m_pos; }

private:
    uint64_t m_pos = 0;
    size_t m_last = 0;
};

class CLog : public FT::IFileTransfer
{
public:
    std::string last;
    int done = 0;
    void Set(const std::string& s)
    {
        last = s;
        ++done;
    }
    void OnDownloadStarted() override {}
    int OnDownloadProgress(double percent, double) override
    {
        if (percent >= 100.0)
            lastBlock = Clock::now();
        return 0;
    }
    Clock::time_point lastBlock;
    void OnDownloadRelocated(const FT::SFileId&, const FT::SFileId& b) override { created = b; }
    void OnDownloadCompleted(int r, const FT::SFileId& id, double rate, const wxString& m) override
    {
        created = id;
        lastRate = rate;
        Set("download " + std::to_string(r) + " " + m.ToStdString());
    }
    void OnUploadStarted() override {}
    int OnUploadProgress(double, double) override { return 0; }
    void OnUploadCompleted(int r, const FT::SFileId&, double rate, const wxString& m) override
    {
        lastRate = rate;
        Set("upload " + std::to_string(r) + " " + m.ToStdString());
    }
    void OnDeleteStarted() override {}
    void OnDeleteCompleted(int r, const wxString&) override { Set("delete " + std::to_string(r)); }
    void OnConvertStarted() override {}
    void OnConvertCompleted(int, const FT::SFileId&, const wxString&) override {}
    void OnEraseStarted() override {}
    int OnEraseProgress(double, double) override { return 0; }
    void OnEraseCompleted(int, uint32_t, uint32_t, double, const wxString&) override {}
    void OnResetSent(int, const wxString&) override {}
    void OnContentVersion(uint32_t) override {}
    void OnBeginSent(int r, int, const wxString&) override { Set("begin " + std::to_string(r)); }
    void OnEndSent(int, int, const wxString&) override {}
    void OnMoveCompleted(int, const FT::SFileId&, const wxString&) override {}
    void OnRenameCompleted(int, const FT::SFileId&, const wxString&) override {}
    void OnSwapCompleted(int, const wxString&) override {}
    void OnCopyCompleted(int, const FT::SFileId&, const wxString&) override {}
    void OnPartitionListCompleted(int r, const FT::SPartInfo (&)[FT::kPartitionCount], int, const wxString&) override
    {
        Set("list " + std::to_string(r));
    }
    void OnPartitionState(int, const FT::FileMap&, const FT::SPartInfo&, const wxString&) override {}
    void OnPartitionState(int, const FT::SPartInfo&, const wxString&) override {}
    void OnFileInfoCompleted(int, FT::CFile*, const wxString&) override {}
    void OnGetDependency(int, const FT::SFileId&, const FT::DepList&, const wxString&) override {}
    void OnSetDependency(int, const FT::SFileId&, const wxString&) override {}
    void OnError(const wxString& text, const wxString&) override { Set("error " + text.ToStdString()); }
    void OnResetProgress() override {}
    void OnDisconnected() override { Set("disconnected"); }
    void OnInvalidateEnable(bool, int) override {}
    void OnInvalidatePartition(int) override {}
    void OnInvalidateBank(int, int) override {}
    void OnInvalidateFile(int, int, int) override {}
    void OnSetFocusCompleted(int, const wxString&) override {}
    void OnSetCategoryCompleted(int, const wxString&) override {}
    void OnGetFocusCompleted(int, const FT::SFileId&, const wxString&) override {}
    FT::SFileId created;
    double lastRate = 0;
};

bool Run(ProtocolTest::CSimLink& link, CLog& log, const std::function<int()>& start)
{
    const int before = log.done;
    if (start() != 0)
        return false;
    const auto t = Clock::now();
    while (log.done == before && Since(t) < 600)
        link.Pump(20);
    return log.done > before;
}

struct SResult
{
    double downSeconds = 0, upSeconds = 0, streamSeconds = 0;
    long downPeakKiB = 0, upPeakKiB = 0;
    bool ok = false;
};

SResult HandlerTransfer(ProtocolTest::CSimLink& link, FT::CFileTransfer& ft, CLog& log, int partition, uint64_t bytes)
{
    SResult r;
    CGenInput in(bytes);
    FT::CFile file(FT::SFileId(partition, -1, -1));
    file.SetName("Bench");
    file.SetSize(int(bytes));
    file.SetType(Kolm::FileStream::SFileType("vsmp"));
    ResetPeak();
    auto t = Clock::now();
    if (!Run(link, log, [&] { return ft.DownloadAsync(file, in); }) || log.last != "download 0 Success") {
        std::fprintf(stderr, "download: %s\n", log.last.c_str());
        return r;
    }
    r.downSeconds = Since(t);
    r.streamSeconds = std::chrono::duration<double>(log.lastBlock - t).count();
    r.downPeakKiB = PeakKiB();

    CCheckOutput out;
    FT::CFile record;
    ResetPeak();
    t = Clock::now();
    if (!Run(link, log, [&] { return ft.UploadAsync(log.created, &record, out); }) || log.last != "upload 0 Success") {
        std::fprintf(stderr, "upload: %s\n", log.last.c_str());
        return r;
    }
    r.upSeconds = Since(t);
    r.upPeakKiB = PeakKiB();
    if (out.Size() != bytes || out.mismatches) {
        std::fprintf(stderr, "upload gave %" PRIu64 " bytes, %" PRIu64 " pieces wrong\n", out.Size(), out.mismatches);
        return r;
    }
    Run(link, log, [&] { return ft.DeleteAsync(log.created); });
    r.ok = true;
    return r;
}

// Raw frames of the largest size, both ways, through the same driver; with
// `crc` each end also computes or checks every frame's CRC-16, the frame
// layer's share of the work.
void RawLink(USB::HDevice dev, uint64_t bytes, bool crc, double& downMiBs, double& upMiBs)
{
    if (dev == USB::InvalidDevice)
        return;
    std::vector<uint8_t> frame(kFrame, 0xA5), in(kFrame);
    USB::SOverlapped rov;
    uint32_t got = 0;
    uint64_t bad = 0;

    auto t = Clock::now();
    for (uint64_t sent = 0; sent < bytes; sent += kFrame) {
        if (crc) {
            frame[0] = uint8_t(sent >> 16);
            const uint16_t c = FrameCrc(frame.data(), frame.size());
            frame[kFrame - 2] = uint8_t(c >> 8);
            frame[kFrame - 1] = uint8_t(c);
        }
        USB::SOverlapped wov;
        if (USB::WriteDevice(dev, frame.data(), kFrame, &wov) != 0 ||
            USB::GetOverlappedResult(dev, &wov, got, true) != 0)
            return;
    }
    rov.Reset();
    USB::ReadDevice(dev, in.data(), kFrame, &rov);
    USB::GetOverlappedResult(dev, &rov, got, true);
    downMiBs = double(bytes) / (1 << 20) / Since(t);

    const uint8_t ask = 1;
    USB::SOverlapped wov;
    USB::WriteDevice(dev, &ask, 1, &wov);
    USB::GetOverlappedResult(dev, &wov, got, true);
    t = Clock::now();
    uint64_t received = 0;
    while (received < bytes) {
        rov.Reset();
        if (USB::ReadDevice(dev, in.data(), kFrame, &rov) != 0 || USB::GetOverlappedResult(dev, &rov, got, true) != 0)
            return;
        if (crc && FrameCrc(in.data(), got) != uint16_t(in[got - 2] << 8 | in[got - 1]))
            ++bad;
        received += got;
    }
    upMiBs = double(bytes) / (1 << 20) / Since(t);
    if (bad)
        std::fprintf(stderr, "%" PRIu64 " frames with a bad CRC\n", bad);
}

// Lists and begins the roomiest partition of an instrument end.
bool Begin(ProtocolTest::CSimLink& link, CLog& log, FT::CFileTransfer& ft, int& partition)
{
    if (!link.IsOk()) {
        std::fprintf(stderr, "link: %s\n", link.Error().c_str());
        int status = 0;
        const pid_t gone = waitpid(-1, &status, WNOHANG);
        if (gone > 0)
            std::fprintf(stderr, "child %d ended: exit %d signal %d\n", int(gone),
                         WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return false;
    }
    partition = -1;
    if (Run(link, log, [&] { return ft.GetPartitionListAsync(); }) && log.last == "list 0") {
        uint64_t most = 0;
        for (int i = 0; i < ft.GetPartitionCount(); ++i) {
            const uint64_t unit = ft.GetPartInfo(i).eraseUnitSize;
            if (unit > most) {
                most = unit;
                partition = i;
            }
        }
    }
    if (partition < 0 || !Run(link, log, [&] { return ft.BeginAsync(uint32_t(partition)); }) || log.last != "begin 0") {
        std::fprintf(stderr, "setup failed: %s\n", log.last.c_str());
        return false;
    }
    return true;
}

using BenchStats::LoadAverage;
using BenchStats::Median;

} // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const uint64_t bytes = mib << 20;
    // The held instrument moves a tenth of the file at 20 MiB/s: long enough
    // to measure, short enough to wait for.
    const double heldRateKiB = 20 * 1024;
    const uint64_t heldBytes = std::max<uint64_t>(bytes / 10, 4 << 20);

    char tmpl[] = "/tmp/orvanne-bench-transfer-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    const std::string root = dir;

    // Children first, before any thread or toolkit state exists here.
    int rawSock = -1, rawPipe = -1, crcSock = -1, crcPipe = -1, endSock = -1, endPipe = -1, storeSock = -1,
        storePipe = -1, simSock = -1, simPipe = -1, heldSock = -1, heldPipe = -1;
    const pid_t rawPid = Fork(rawSock, rawPipe, [&](int s, int p) { RunRawDevice(s, p, bytes, false); });
    const pid_t crcPid = Fork(crcSock, crcPipe, [&](int s, int p) { RunRawDevice(s, p, bytes, true); });
    const pid_t endPid = Fork(endSock, endPipe, [&](int s, int p) { RunMinimalEnd(s, p); });
    const pid_t storePid = Fork(storeSock, storePipe, [&](int s, int p) { RunMinimalEnd(s, p, root + "/end"); });
    const pid_t simPid = Fork(simSock, simPipe, [&](int s, int p) { RunInstrument(s, p, bytes, root + "/store", 0); });
    const pid_t heldPid =
        Fork(heldSock, heldPipe, [&](int s, int p) { RunInstrument(s, p, heldBytes, root + "/held", heldRateKiB); });
    if (rawPid < 0 || crcPid < 0 || endPid < 0 || storePid < 0 || simPid < 0 || heldPid < 0)
        return 1;

    // A device admits an opener only for a moment after it starts serving:
    // every connection is opened at once, used later.
    wxInitializer init;
    USB::HDevice rawDev = USB::InvalidDevice, crcDev = USB::InvalidDevice;
    USB::OpenDeviceOnSocket(rawSock, USB::OpenReadWrite, rawDev);
    USB::OpenDeviceOnSocket(crcSock, USB::OpenReadWrite, crcDev);
    SResult endLittle, held;
    std::vector<SResult> endBig, storeBig, simBig;
    std::vector<double> rawDown, rawUp, crcDown, crcUp, downRatio, upRatio, simDownRatio, simUpRatio, loads;
    unsigned block = 0;
    long simPeak = -1;
    bool ok = true;
    {
        ProtocolTest::CSimLink endLink(endSock, kFrame);
        ProtocolTest::CSimLink storeLink(storeSock, kFrame);
        ProtocolTest::CSimLink simLink(simSock, kFrame);
        ProtocolTest::CSimLink heldLink(heldSock, kFrame);
        CLog endLog, storeLog, simLog, heldLog;
        FT::CFileTransfer endFt(&endLink, &endLog), storeFt(&storeLink, &storeLog), simFt(&simLink, &simLog),
            heldFt(&heldLink, &heldLog);
        int endPartition = -1, storePartition = -1, simPartition = -1, heldPartition = -1;
        ok = Begin(endLink, endLog, endFt, endPartition) && Begin(storeLink, storeLog, storeFt, storePartition) &&
            Begin(simLink, simLog, simFt, simPartition) && Begin(heldLink, heldLog, heldFt, heldPartition);
        if (ok)
            endLittle = HandlerTransfer(endLink, endFt, endLog, endPartition, bytes / 10);
        // One untimed transfer of the full size on each side first: the end
        // then has every answer of the file prepared, and the simulator's
        // store folder and the disk's caches are as warm as in a round.
        if (ok)
            ok = HandlerTransfer(endLink, endFt, endLog, endPartition, bytes).ok &&
                HandlerTransfer(storeLink, storeFt, storeLog, storePartition, bytes).ok &&
                HandlerTransfer(simLink, simFt, simLog, simPartition, bytes).ok;
        // Raw link, handler against the end, and handler against the
        // simulator alternate (the two handler sides swap places every
        // round), so that a change of the machine's load hits all of them;
        // each round gives one ratio of each kind.
        for (int r = 0; ok && r < rounds; ++r) {
            double rd = 0, ru = 0, cd = 0, cu = 0;
            RawLink(rawDev, bytes, false, rd, ru);
            SResult h, stored, sim;
            if (r % 2 == 0) {
                h = HandlerTransfer(endLink, endFt, endLog, endPartition, bytes);
                stored = HandlerTransfer(storeLink, storeFt, storeLog, storePartition, bytes);
                sim = HandlerTransfer(simLink, simFt, simLog, simPartition, bytes);
            } else {
                sim = HandlerTransfer(simLink, simFt, simLog, simPartition, bytes);
                stored = HandlerTransfer(storeLink, storeFt, storeLog, storePartition, bytes);
                h = HandlerTransfer(endLink, endFt, endLog, endPartition, bytes);
            }
            RawLink(crcDev, bytes, true, cd, cu);
            ok = h.ok && stored.ok && sim.ok && rd > 0 && ru > 0;
            if (!ok)
                break;
            rawDown.push_back(rd);
            rawUp.push_back(ru);
            crcDown.push_back(cd);
            crcUp.push_back(cu);
            const double m = double(bytes) / (1 << 20);
            downRatio.push_back(m / h.downSeconds / rd);
            upRatio.push_back(m / h.upSeconds / ru);
            // The download against the end that stores the file the same
            // way; the upload, which stores nothing, against the end that
            // keeps nothing.
            simDownRatio.push_back(stored.downSeconds / sim.downSeconds);
            simUpRatio.push_back(h.upSeconds / sim.upSeconds);
            loads.push_back(LoadAverage());
            endBig.push_back(h);
            storeBig.push_back(stored);
            simBig.push_back(sim);
        }
        if (ok)
            held = HandlerTransfer(heldLink, heldFt, heldLog, heldPartition, heldBytes);
        block = endFt.GetBlockSize();
        simPeak = ChildPeakKiB(simPid);
    }
    USB::CloseDevice(rawDev);
    USB::CloseDevice(crcDev);
    for (int fd : {rawPipe, crcPipe, endPipe, storePipe, simPipe, heldPipe})
        close(fd);
    for (pid_t pid : {rawPid, crcPid, endPid, storePid, simPid, heldPid})
        waitpid(pid, nullptr, 0);
    nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);

    if (!ok || !held.ok) {
        std::printf("handler transfer failed\n");
        return 1;
    }
    const double m = double(bytes) / (1 << 20);
    std::vector<double> down, up, simDown, simUp, simStream, simClose;
    long downPeak = 0, upPeak = 0;
    for (const SResult& h : endBig) {
        down.push_back(m / h.downSeconds);
        up.push_back(m / h.upSeconds);
        downPeak = std::max(downPeak, h.downPeakKiB);
        upPeak = std::max(upPeak, h.upPeakKiB);
    }
    std::vector<double> storeDown;
    for (const SResult& h : storeBig)
        storeDown.push_back(m / h.downSeconds);
    for (const SResult& h : simBig) {
        simDown.push_back(m / h.downSeconds);
        simUp.push_back(m / h.upSeconds);
        simStream.push_back(m / h.streamSeconds);
        simClose.push_back(h.downSeconds - h.streamSeconds);
    }
    std::printf("%" PRIu64 " MiB file, %u-byte blocks in 0xC000-byte frames; downloads stream with one "
                "acknowledgement per file, uploads ask once per block; medians of %d alternated rounds (min to max)\n",
                mib, block, rounds);
    for (size_t r = 0; r < endBig.size(); ++r)
        std::printf("  round %zu (load %.2f): raw %.0f / %.0f MiB/s, handler to the end %.0f / %.0f MiB/s, "
                    "handler to the storing end %.0f MiB/s, handler to the simulator %.0f / %.0f MiB/s (to / from "
                    "the device)\n",
                    r + 1, loads[r], rawDown[r], rawUp[r], down[r], up[r], storeDown[r], simDown[r], simUp[r]);
    std::printf("raw link (largest frames, no protocol): to the device %.0f MiB/s, from the device %.0f MiB/s\n",
                Median(rawDown), Median(rawUp));
    std::printf("the same frames with their CRC-16 made and checked (the frame layer's own work): to the device "
                "%.0f MiB/s, from the device %.0f MiB/s\n",
                Median(crcDown), Median(crcUp));
    std::printf("handler, instrument end that keeps nothing (anchor: the raw link): download %.0f MiB/s, ratio %.2f "
                "(%.2f to %.2f, goal 0.5); upload %.0f MiB/s, ratio %.2f (%.2f to %.2f, goal 0.4)\n",
                Median(down), Median(downRatio), Spread(downRatio, false), Spread(downRatio, true), Median(up),
                Median(upRatio), Spread(upRatio, false), Spread(upRatio, true));
    std::printf("handler, the end storing the file as the simulator's store does (each block written, CRC-32 kept, "
                "writeback started every 8 MiB, content flushed and a record written atomically before the last "
                "block is acknowledged): download %.0f MiB/s (%.0f to %.0f)\n",
                Median(storeDown), Spread(storeDown, false), Spread(storeDown, true));
    std::printf("handler, simulated instrument that stores the file, each file made durable before its "
                "acknowledgement (anchor of the download: the end storing the file the same way; of the upload: "
                "the end that keeps nothing; same handler and file): download %.0f MiB/s "
                "(%.0f to %.0f), ratio %.2f (%.2f to %.2f); upload %.0f MiB/s (%.0f to %.0f), ratio %.2f (%.2f to "
                "%.2f); goal 200 MiB/s both ways\n",
                Median(simDown), Spread(simDown, false), Spread(simDown, true), Median(simDownRatio),
                Spread(simDownRatio, false), Spread(simDownRatio, true), Median(simUp), Spread(simUp, false),
                Spread(simUp, true), Median(simUpRatio), Spread(simUpRatio, false), Spread(simUpRatio, true));
    std::printf("  of the simulator's downloads: blocks streamed at %.0f MiB/s, then %.3f s (%.3f to %.3f) until "
                "the instrument acknowledged and closed the file\n",
                Median(simStream), Median(simClose), Spread(simClose, false), Spread(simClose, true));
    const double heldM = double(heldBytes) / (1 << 20);
    std::printf("simulated instrument held to %.0f KiB/s, %.0f MiB file (anchor: the rate asked; every frame both "
                "ways counts against it, and the time between a request and its answer is lost to the link): download "
                "blocks streamed at %.0f KiB/s (ratio %.3f), whole download %.0f KiB/s (ratio %.3f), upload %.0f KiB/s "
                "(ratio %.3f)\n",
                heldRateKiB, heldM, heldM * 1024 / held.streamSeconds, heldM * 1024 / held.streamSeconds / heldRateKiB,
                heldM * 1024 / held.downSeconds, heldM * 1024 / held.downSeconds / heldRateKiB,
                heldM * 1024 / held.upSeconds, heldM * 1024 / held.upSeconds / heldRateKiB);
    std::printf("load average %.2f to %.2f\n", Spread(loads, false), Spread(loads, true));
    std::printf("peak resident memory of this process during the transfer: %" PRIu64 " MiB file: download %ld KiB, "
                "upload %ld KiB; %" PRIu64 " MiB file: download %ld KiB, upload %ld KiB; of the simulator process "
                "over all its transfers: %ld KiB\n",
                mib, downPeak, upPeak, mib / 10, endLittle.downPeakKiB, endLittle.upPeakKiB, simPeak);
    return 0;
}
