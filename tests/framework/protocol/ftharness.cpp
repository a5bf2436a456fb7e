/*
 * Plays both ends of a file transfer inside one test process. Frames the handler sends pile up on
 * its port until a test asks for one, and only then does the instrument's end parse it; replies
 * are serialised and put into the handler's port by hand. Nothing passes between the two ports by
 * itself, so the test fixes the order of every exchange. Results come back as log lines that tests
 * compare as text. The memory streams stand for local files and can run short at a chosen byte.
 */
#include "ftharness.h"

#include <algorithm>
#include <cstring>

#include "shared/crc/bitstream.h"

namespace ProtocolTest {

using namespace OrvanneTest;

// Partition 1, bank 0, location 5 gives "1/0/5"; expected log lines spell ids this way.
std::string Id(const FT::SFileId& id)
{
    return std::to_string(id.partition) + "/" + std::to_string(id.bank) + "/" + std::to_string(id.location);
}

namespace {

std::string S(const wxString& text)
{
    return text.ToStdString();
}
std::string N(int v)
{
    return std::to_string(v);
}

} // namespace

// Matches a whole line, not a part of it, so the caller must give the result code and message too.
bool CFtLog::Has(const std::string& line) const
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The call is recorded before `answer` runs, so it is kept even if `answer` does not return. The
// result goes straight back to the handler; `answer` must hold a function, as an empty one throws.
int CFtLog::Progress(double p, double r)
{
    progress.emplace_back(p, r);
    return answer(p, r);
}

void CFtLog::Done(const std::string& line)
{
    Add(line);
    // The hook runs once, after its line is in the log. It is moved out and the member cleared
    // before the call, so a completion raised from inside the hook does not run it again, and the
    // hook may install a successor.
    if (afterCompletion) {
        auto f = std::move(afterCompletion);
        afterCompletion = nullptr;
        f();
    }
}

void CFtLog::OnDownloadRelocated(const FT::SFileId& a, const FT::SFileId& b)
{
    // Uses Add, not Done, so a pending `afterCompletion` hook stays armed for the completion
    // itself.
    Add("DownloadRelocated " + Id(a) + " " + Id(b));
}
// The unnamed double is left out of the text, so a test can compare the line exactly without
// knowing it. Success for file 1/0/5 reads "DownloadCompleted 0 1/0/5 Success" if the message is
// "Success".
void CFtLog::OnDownloadCompleted(int r, const FT::SFileId& id, double, const wxString& m)
{
    Done("DownloadCompleted " + N(r) + " " + Id(id) + " " + S(m));
}
void CFtLog::OnUploadCompleted(int r, const FT::SFileId& id, double, const wxString& m)
{
    Done("UploadCompleted " + N(r) + " " + Id(id) + " " + S(m));
}
void CFtLog::OnDeleteCompleted(int r, const wxString& m)
{
    Done("DeleteCompleted " + N(r) + " " + S(m));
}
void CFtLog::OnConvertCompleted(int r, const FT::SFileId& id, const wxString& m)
{
    Done("ConvertCompleted " + N(r) + " " + Id(id) + " " + S(m));
}
void CFtLog::OnEraseCompleted(int r, uint32_t total, uint32_t done, double, const wxString& m)
{
    Done("EraseCompleted " + N(r) + " " + std::to_string(total) + " " + std::to_string(done) + " " + S(m));
}
void CFtLog::OnResetSent(int r, const wxString& m)
{
    Done("ResetSent " + N(r) + " " + S(m));
}
void CFtLog::OnContentVersion(uint32_t v)
{
    Done("ContentVersion " + std::to_string(v));
}
void CFtLog::OnBeginSent(int r, int p, const wxString& m)
{
    Done("BeginSent " + N(r) + " " + N(p) + " " + S(m));
}
void CFtLog::OnEndSent(int r, int p, const wxString& m)
{
    Done("EndSent " + N(r) + " " + N(p) + " " + S(m));
}
void CFtLog::OnMoveCompleted(int r, const FT::SFileId& id, const wxString& m)
{
    Done("MoveCompleted " + N(r) + " " + Id(id) + " " + S(m));
}
void CFtLog::OnRenameCompleted(int r, const FT::SFileId& id, const wxString& m)
{
    Done("RenameCompleted " + N(r) + " " + Id(id) + " " + S(m));
}
void CFtLog::OnSwapCompleted(int r, const wxString& m)
{
    Done("SwapCompleted " + N(r) + " " + S(m));
}
void CFtLog::OnCopyCompleted(int r, const FT::SFileId& id, const wxString& m)
{
    Done("CopyCompleted " + N(r) + " " + Id(id) + " " + S(m));
}
void CFtLog::OnPartitionListCompleted(int r, const FT::SPartInfo (&records)[FT::kPartitionCount], int count,
                                      const wxString& m)
{
    // Only the first record is kept; the array has a fixed size, so the element exists even when
    // `count` is 0.
    record = records[0];
    Done("PartitionList " + N(r) + " " + N(count) + " " + S(m));
}
void CFtLog::OnPartitionState(int r, const FT::FileMap& map, const FT::SPartInfo& rec, const wxString& m)
{
    record = rec;
    // The entries are copied by value, so `files` stays usable whatever later happens to the map.
    // Clearing first keeps an earlier listing from mixing in.
    files.clear();
    for (const auto& entry : map)
        files.push_back(*entry.second);
    listedFiles = map.size();
    Done("PartitionStateList " + N(r) + " " + std::to_string(map.size()) + " " + S(m));
}
// This overload has no map and leaves `files` and `listedFiles` as the last listing set them.
void CFtLog::OnPartitionState(int r, const FT::SPartInfo& rec, const wxString& m)
{
    record = rec;
    Done("PartitionState " + N(r) + " " + S(m));
}
void CFtLog::OnFileInfoCompleted(int status, FT::CFile* file, const wxString& m)
{
    lastInfo = *file;
    Done("FileInfo " + N(status) + " " + S(file->GetName()) + " " + S(m));
}
void CFtLog::OnGetDependency(int r, const FT::SFileId& id, const FT::DepList& list, const wxString& m)
{
    lastDeps = list;
    Done("GetDependency " + N(r) + " " + Id(id) + " " + std::to_string(list.size()) + " " + S(m));
}
void CFtLog::OnSetDependency(int r, const FT::SFileId& id, const wxString& m)
{
    Done("SetDependency " + N(r) + " " + Id(id) + " " + S(m));
}
void CFtLog::OnError(const wxString& text, const wxString& detail)
{
    // Equal text and detail are written once, as "Error X"; otherwise the line is "Error X | Y".
    Done("Error " + S(text) + (text == detail ? "" : " | " + S(detail)));
}
void CFtLog::OnInvalidateEnable(bool failed, int p)
{
    Done("InvalidateEnable " + N(failed) + " " + N(p));
}
void CFtLog::OnInvalidatePartition(int p)
{
    // The partition, bank and file notices go through Add and so do not use up the completion
    // hook, unlike OnInvalidateEnable.
    Add("InvalidatePartition " + N(p));
}
void CFtLog::OnInvalidateBank(int p, int b)
{
    Add("InvalidateBank " + N(p) + " " + N(b));
}
void CFtLog::OnInvalidateFile(int p, int b, int l)
{
    Add("InvalidateFile " + N(p) + " " + N(b) + " " + N(l));
}
void CFtLog::OnSetFocusCompleted(int r, const wxString& m)
{
    Done("SetFocus " + N(r) + " " + S(m));
}
void CFtLog::OnSetCategoryCompleted(int r, const wxString& m)
{
    Done("SetCategory " + N(r) + " " + S(m));
}
void CFtLog::OnGetFocusCompleted(int r, const FT::SFileId& id, const wxString& m)
{
    Done("GetFocus " + N(r) + " " + Id(id) + " " + S(m));
}

// The frame limit is set before the handler is made, and the port is announced open only once the
// handler exists and has its version.
CFtHarness::CFtHarness(uint32_t version, unsigned maxFrame) : inst(&instPort, version)
{
    port.maxFrame = maxFrame;
    instPort.Register(&inst);
    ft = std::make_unique<FT::CFileTransfer>(&port, &log);
    ft->SetVersion(version);
    port.NotifyOpen();
}

// The handler goes first, while the port and log it was given pointers to still exist; then the
// instrument's end leaves its port before either is destroyed.
CFtHarness::~CFtHarness()
{
    ft.reset();
    instPort.Unregister(&inst);
}

std::vector<uint32_t> CFtHarness::SentIds() const
{
    std::vector<uint32_t> ids;
    // The id is read at byte 12. A frame under 16 bytes yields 0xFFFFFFFF instead of being
    // skipped, so ids and frames keep the same index.
    for (const Bytes& f : port.sent)
        ids.push_back(f.size() >= 16 ? GetU32(f, 12) : 0xFFFFFFFF);
    return ids;
}

void CFtHarness::Parse(size_t fromEnd)
{
    // Clearing the last message means a frame that yields none makes Request throw instead of
    // returning the previous one. It also ends the life of any reference Request returned earlier.
    inst.last.reset();
    // Guards the unsigned subtraction below from wrapping. With 3 frames, `fromEnd` 1 picks index
    // 1 and `fromEnd` 3 throws.
    if (port.sent.size() <= fromEnd)
        throw std::runtime_error("the handler sent nothing");
    const Bytes& frame = port.sent[port.sent.size() - 1 - fromEnd];
    if (instPort.ReceiveBytes(frame) != 0)
        throw std::runtime_error("the handler sent a bad frame");
}

void CFtHarness::Deliver(Pryd::Port::CMsgBase& msg)
{
    Bytes buf(0xD000);
    // The stream takes its capacity in bits, while the count Write returns is used as bytes to
    // trim the buffer.
    Pryd::CBitStreamO out(buf.data(), int(buf.size()) * 8);
    const int n = msg.Write(out);
    ASSERT_GT(n, 0);
    buf.resize(size_t(n));
    ASSERT_EQ(port.ReceiveBytes(buf), 0u);
}

// Passes the index of the newest frame, 2 after three frames. Setup and Begin do not call this, so
// a test that needs the notice must.
void CFtHarness::Written()
{
    ft->OnSent(static_cast<int>(port.sent.size()) - 1);
}

// Answers the partition list, then sends one bank list per partition in index order; the
// completion must be the last log line after that. Every partition gets the same settings, and
// partition 0 is the one begun.
void CFtHarness::Setup(const SPartSetup& setup, int partitions)
{
    ASSERT_EQ(ft->GetPartitionListAsync(), 0);
    Reply<PFT::CRpyPartList>([&](PFT::CRpyPartList& m) {
        m.m_count = uint32_t(partitions);
        for (int i = 0; i < partitions; ++i) {
            auto& e = m.m_entries[i];
            std::snprintf(e.name, sizeof(e.name), "Part%d", i);
            e.words[0] = setup.unitSize;
            e.words[2] = setup.alignment;
            e.dependency = setup.dependency;
            e.crc = setup.crc;
            e.clean = true;
        }
    });
    for (int i = 0; i < partitions; ++i) {
        Reply<PFT::CRpyBankList>([&](PFT::CRpyBankList& m) {
            m.m_partition = i;
            m.m_count = uint32_t(setup.banks);
            for (int b = 0; b < setup.banks; ++b) {
                std::snprintf(m.m_entries[b].name, sizeof(m.m_entries[b].name), "Bank %c", 'A' + b);
                m.m_entries[b].word = uint32_t(b);
            }
        });
    }
    ASSERT_EQ(log.Last(), "PartitionList 0 " + std::to_string(partitions) + " Success");
    Begin(0);
}

void CFtHarness::Begin(int partition)
{
    ASSERT_EQ(ft->BeginAsync(uint32_t(partition)), 0);
    Reply<PFT::CAckBegin>([&](PFT::CAckBegin& m) { m.m_partition = partition; });
    ASSERT_EQ(ft->GetBegunPartition(), partition);
    // Tests start with no lines from the preparation; `progress` and `record` are not cleared.
    log.lines.clear();
}

CMemInput::IInput& CMemInput::Read(void* buffer, size_t count)
{
    size_t n = std::min(count, m_data.size() - m_pos);
    // A read that would cross `m_failAt` is cut there: at position 90 with the limit at 100,
    // asking for 30 gives 10, and the next read gives 0. The failure shows only in LastRead, since
    // IsOk stays true.
    if (m_failAt != size_t(-1) && m_pos + n > m_failAt)
        n = m_failAt > m_pos ? m_failAt - m_pos : 0;
    std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    m_last = n;
    return *this;
}

int64_t CMemInput::SeekI(int64_t offset)
{
    // The end itself is a valid position. A refused seek leaves the position unchanged.
    if (offset < 0 || size_t(offset) > m_data.size())
        return -1;
    m_pos = size_t(offset);
    return offset;
}

Kolm::Stream::IOutput& CMemOutput::Write(const void* buffer, size_t count)
{
    // The inner min keeps the subtraction from wrapping if the public `data` already exceeds the
    // capacity. With capacity 100 and 90 bytes held, writing 30 stores 10.
    const size_t n = std::min(count, m_capacity - std::min(m_capacity, data.size()));
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    data.insert(data.end(), p, p + n);
    m_last = n;
    return *this;
}

int64_t CMemOutput::SeekO(int64_t offset)
{
    if (offset < 0 || size_t(offset) > data.size())
        return -1;
    return offset;
}

// The same seed gives the same bytes, and a shorter pattern is a prefix of a longer one, so either
// side can rebuild the expected content. Unsigned overflow wraps by definition.
Bytes Pattern(size_t size, uint32_t seed)
{
    Bytes b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, as the low bits of such a generator repeat quickly. Seed 0 starts
        // at x = 1, steps to 1103527590 and gives 0xC6 first.
        b[i] = uint8_t(x >> 16);
    }
    return b;
}

} // namespace ProtocolTest
