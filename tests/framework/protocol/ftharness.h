#pragma once

// A file-transfer handler on a loopback port, with a scripted instrument:
// the test reads each request the handler sent, as the instrument's side of
// the protocol parses it, and answers with replies built from the same
// message classes. Every callback lands in a text log.

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/protocol/filetransfer/filetransfer.h"
#include "shared/port/loopbackport.h"

namespace ProtocolTest {

using OrvanneTest::Bytes;
using OrvanneTest::CLoopbackPort;
namespace FT = Kolm::Protocol::FileTransfer;
namespace PFT = Pryd::Protocol::FileTransfer;

std::string Id(const FT::SFileId& id);

class CSizedPort : public CLoopbackPort
{
public:
    unsigned GetMaxFrameSize() const override { return maxFrame; }
    uint64_t GetUntakenOutput() const override { return untaken; }
    unsigned maxFrame = 0xC000;
    // Bytes the link says the device has not taken yet.
    uint64_t untaken = 0;
};

// Records every IFileTransfer call as one line of text.
class CFtLog : public FT::IFileTransfer
{
public:
    std::vector<std::string> lines;
    // Progress calls (percent, rate) of every kind, and the answer to give.
    std::vector<std::pair<double, double>> progress;
    std::function<int(double, double)> answer = [](double, double) { return 0; };
    // Copies of what the last listing and partition list reported.
    size_t listedFiles = 0;
    std::vector<FT::CFile> files;
    FT::SPartInfo record;
    FT::CFile lastInfo;
    FT::DepList lastDeps;
    // Run after the named kind of completion (re-entrancy tests).
    std::function<void()> afterCompletion;
    // Run inside the upload's start notice.
    std::function<void()> onUploadStarted;

    std::string Last() const { return lines.empty() ? std::string() : lines.back(); }
    bool Has(const std::string& line) const;
    void Add(const std::string& line) { lines.push_back(line); }

    void OnDownloadStarted() override { Add("DownloadStarted"); }
    int OnDownloadProgress(double p, double r) override { return Progress(p, r); }
    void OnDownloadRelocated(const FT::SFileId& a, const FT::SFileId& b) override;
    void OnDownloadCompleted(int r, const FT::SFileId& id, double, const wxString& m) override;
    void OnUploadStarted() override
    {
        Add("UploadStarted");
        if (onUploadStarted)
            onUploadStarted();
    }
    int OnUploadProgress(double p, double r) override { return Progress(p, r); }
    void OnUploadCompleted(int r, const FT::SFileId& id, double, const wxString& m) override;
    void OnDeleteStarted() override { Add("DeleteStarted"); }
    void OnDeleteCompleted(int r, const wxString& m) override;
    void OnConvertStarted() override { Add("ConvertStarted"); }
    void OnConvertCompleted(int r, const FT::SFileId& id, const wxString& m) override;
    void OnEraseStarted() override { Add("EraseStarted"); }
    int OnEraseProgress(double p, double r) override { return Progress(p, r); }
    void OnEraseCompleted(int r, uint32_t total, uint32_t done, double, const wxString& m) override;
    void OnResetSent(int r, const wxString& m) override;
    void OnContentVersion(uint32_t v) override;
    void OnBeginSent(int r, int p, const wxString& m) override;
    void OnEndSent(int r, int p, const wxString& m) override;
    void OnMoveCompleted(int r, const FT::SFileId& id, const wxString& m) override;
    void OnRenameCompleted(int r, const FT::SFileId& id, const wxString& m) override;
    void OnSwapCompleted(int r, const wxString& m) override;
    void OnCopyCompleted(int r, const FT::SFileId& id, const wxString& m) override;
    void OnPartitionListCompleted(int r, const FT::SPartInfo (&records)[FT::kPartitionCount], int count,
                                  const wxString& m) override;
    void OnPartitionState(int r, const FT::FileMap& files, const FT::SPartInfo& rec, const wxString& m) override;
    void OnPartitionState(int r, const FT::SPartInfo& rec, const wxString& m) override;
    void OnFileInfoCompleted(int status, FT::CFile* file, const wxString& m) override;
    void OnGetDependency(int r, const FT::SFileId& id, const FT::DepList& list, const wxString& m) override;
    void OnSetDependency(int r, const FT::SFileId& id, const wxString& m) override;
    void OnError(const wxString& text, const wxString& detail) override;
    void OnResetProgress() override { Add("ResetProgress"); }
    void OnDisconnected() override { Add("Disconnected"); }
    void OnInvalidateEnable(bool failed, int p) override;
    void OnInvalidatePartition(int p) override;
    void OnInvalidateBank(int p, int b) override;
    void OnInvalidateFile(int p, int b, int l) override;
    void OnSetFocusCompleted(int r, const wxString& m) override;
    void OnSetCategoryCompleted(int r, const wxString& m) override;
    void OnGetFocusCompleted(int r, const FT::SFileId& id, const wxString& m) override;

private:
    int Progress(double p, double r);
    void Done(const std::string& line);
};

// The instrument's end: parses what the handler sent.
class CInstrumentEnd : public PFT::CFileTransferBase
{
public:
    CInstrumentEnd(Pryd::Port::CPortBase* port, uint32_t version) : CFileTransferBase(port, version) {}
#define ORVANNE_KEEP(id, name)                                                                                         \
    int On##name(const PFT::C##name& m) override                                                                       \
    {                                                                                                                  \
        last.reset(new PFT::C##name(m));                                                                               \
        return 0;                                                                                                      \
    }
    ORVANNE_FT_CATALOGUE(ORVANNE_KEEP)
#undef ORVANNE_KEEP
    std::unique_ptr<PFT::CFileTransferMsg> last;
};

struct SPartSetup
{
    uint32_t unitSize = 4096;
    uint32_t alignment = 0;
    bool dependency = false;
    bool crc = false;
    int banks = 2;
};

class CFtHarness
{
public:
    explicit CFtHarness(uint32_t version = 10, unsigned maxFrame = 0xC000);
    ~CFtHarness();

    // Message ids of every frame the handler sent, in order.
    std::vector<uint32_t> SentIds() const;
    size_t SentCount() const { return port.sent.size(); }
    // The n-th frame from the end, parsed by the instrument's end.
    template <class M> const M& Request(size_t fromEnd = 0)
    {
        Parse(fromEnd);
        const M* m = dynamic_cast<const M*>(inst.last.get());
        if (!m)
            throw std::runtime_error("the handler sent another request");
        return *m;
    }
    template <class M> void Reply(const std::function<void(M&)>& fill = nullptr)
    {
        M m(inst);
        if (fill)
            fill(m);
        Deliver(m);
    }
    void Deliver(Pryd::Port::CMsgBase& msg);
    // The port reports the last frame written.
    void Written();

    // One partition (index 0 unless given) with banks, begun.
    void Setup(const SPartSetup& setup = SPartSetup(), int partitions = 1);
    void Begin(int partition);

    CSizedPort port;
    CFtLog log;
    std::unique_ptr<FT::CFileTransfer> ft;
    CLoopbackPort instPort;
    CInstrumentEnd inst;

private:
    void Parse(size_t fromEnd);
};

// A local file in memory; short reads or writes on request.
class CMemInput : public Kolm::Stream::IInput
{
public:
    explicit CMemInput(Bytes data, size_t failAt = size_t(-1)) : m_data(std::move(data)), m_failAt(failAt) {}
    bool IsOk() const override { return true; }
    IInput& Read(void* buffer, size_t count) override;
    size_t LastRead() const override { return m_last; }
    int64_t SeekI(int64_t offset) override;
    int64_t TellI() const override { return int64_t(m_pos); }
    int64_t GetLength() const override { return int64_t(m_data.size()); }

private:
    Bytes m_data;
    size_t m_failAt;
    size_t m_pos = 0;
    size_t m_last = 0;
};

class CMemOutput : public Kolm::Stream::IOutput
{
public:
    explicit CMemOutput(size_t capacity = size_t(-1)) : m_capacity(capacity) {}
    bool IsOk() const override { return true; }
    IOutput& Write(const void* buffer, size_t count) override;
    size_t LastWrite() const override { return m_last; }
    int64_t SeekO(int64_t offset) override;
    int64_t TellO() const override { return int64_t(data.size()); }
    int64_t GetLength() const override { return int64_t(data.size()); }
    bool Close() override { return true; }

    Bytes data;

private:
    size_t m_capacity;
    size_t m_last = 0;
};

Bytes Pattern(size_t size, uint32_t seed = 1);

} // namespace ProtocolTest
