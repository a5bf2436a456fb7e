/*
 * Runs one chosen operation against a simulated device and judges its outcome from the text log.
 * Prepare must succeed before Start: it finds and begins the right partition, picks a target where
 * one is needed, and empties the log. Start only launches the operation; the link must then be
 * pumped for replies to arrive. Ended and Succeeded read nothing but the log lines, so their
 * prefixes must match the wording the log writes.
 */
#include "ftsession.h"

#include "eventloop.h"

namespace ProtocolTest {

namespace {

struct SOperationName
{
    EFtOperation op;
    const char* name;
};
// Serves both directions of the name lookup; an operation without a row would print as "?" and
// could not be parsed.
const SOperationName kNames[] = {
    {EFtOperation::Listing, "listing"}, {EFtOperation::Download, "download"}, {EFtOperation::Upload, "upload"},
    {EFtOperation::Delete, "delete"},   {EFtOperation::Clean, "clean"},
};

bool StartsWith(const std::string& line, const std::string& prefix)
{
    // A line shorter than the prefix compares unequal and does not throw.
    return line.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

const char* OperationName(EFtOperation op)
{
    for (const SOperationName& n : kNames)
        if (n.op == op)
            return n.name;
    return "?";
}

// Leaves `op` untouched when the name is unknown.
bool ParseOperation(const std::string& name, EFtOperation& op)
{
    for (const SOperationName& n : kNames) {
        if (name == n.name) {
            op = n.op;
            return true;
        }
    }
    return false;
}

CFtSession::CFtSession(const std::string& devicePath, int replyTimeoutMs) : m_link(devicePath, 0xC000)
{
    // Without a link no handler is made, and Prepare then returns false with this error still in
    // place.
    if (!m_link.IsOk()) {
        m_error = "cannot open " + devicePath + ": " + m_link.Error();
        return;
    }
    m_ft = std::make_unique<FT::CFileTransfer>(&m_link, &m_log);
    m_ft->SetVersion(10);
    m_ft->SetReplyTimeoutForTest(replyTimeoutMs);
    m_ft->SetPollIntervalForTest(20);
}

CFtSession::~CFtSession()
{
    // The streams and the record are declared after the handler and would be destroyed before it;
    // resetting it here lets it go while the buffers of an unfinished transfer still exist.
    m_ft.reset();
}

bool CFtSession::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    return OrvanneTest::PumpUntil(done, timeoutMs, [&] { m_link.Pump(1); });
}

// Runs one preparation step to its answer and checks the newest log line against the prefix, which
// includes result code 0, so a failed completion is reported as an error too.
bool CFtSession::Call(const std::function<int()>& start, const std::string& expectedPrefix)
{
    // Counted before the start, so that a line logged during `start` itself also counts as an
    // answer.
    const size_t before = m_log.lines.size();
    if (start() != 0) {
        m_error = "refused before " + expectedPrefix;
        return false;
    }
    const auto answered = [&] {
        const int s = m_ft->GetState();
        // Both parts are needed: a new line may come while the handler is still busy, and the
        // state alone does not show that anything was answered.
        return (s == 0 || s == 2 || s == 4) && m_log.lines.size() > before;
    };
    if (!PumpUntil(answered, kWaitMs)) {
        m_error = "no answer for " + expectedPrefix;
        return false;
    }
    if (!StartsWith(m_log.Last(), expectedPrefix)) {
        m_error = "got " + m_log.Last() + " for " + expectedPrefix;
        return false;
    }
    return true;
}

bool CFtSession::Prepare(EFtOperation op)
{
    m_op = op;
    if (!m_ft)
        return false;
    if (!Call([&] { return m_ft->GetPartitionListAsync(); }, "PartitionList 0 "))
        return false;
    const std::string wanted = op == EFtOperation::Listing || op == EFtOperation::Delete
        ? SFtTargets::kListingPartition
        : SFtTargets::kTransferPartition;
    // If several partitions share the name, the last one wins.
    for (int i = 0; i < m_ft->GetPartitionCount(); ++i)
        if (m_ft->GetPartInfo(i).name == wanted)
            m_partition = i;
    if (m_partition < 0) {
        m_error = "no partition " + wanted;
        return false;
    }
    if (!Call([&] { return m_ft->BeginAsync(uint32_t(m_partition)); }, "BeginSent 0 "))
        return false;
    // Needs its own listing, after the begin, because the file to delete is not known beforehand.
    if (op == EFtOperation::Delete) {
        // The first file the listing names.
        if (!Call([&] { return m_ft->GetPartStateAndFileListAsync(m_partition); }, "PartitionStateList 0 "))
            return false;
        if (m_log.files.empty()) {
            m_error = "nothing to delete";
            return false;
        }
        m_target = FT::SFileId(m_partition, m_log.files[0].GetBank(), m_log.files[0].GetLocation());
    }
    if (op == EFtOperation::Upload)
        m_target = FT::SFileId(m_partition, SFtTargets::kUploadBank, SFtTargets::kUploadLocation);
    // The listing made for a delete leaves "PartitionStateList 0 " in the log, which Ended would
    // take for the end of the delete itself.
    m_log.lines.clear();
    m_log.progress.clear();
    return true;
}

// A nonzero result means the request was refused. The streams and the record are members because
// the transfer goes on after this returns.
int CFtSession::Start()
{
    switch (m_op) {
    case EFtOperation::Listing: return m_ft->GetPartStateAndFileListAsync(m_partition);
    case EFtOperation::Download: {
        // Seeded data, so a test can build the same bytes again and compare them with what was
        // stored.
        m_input = std::make_unique<CMemInput>(Pattern(SFtTargets::kTransferSize, SFtTargets::kDownloadSeed));
        FT::CFile f(FT::SFileId(m_partition, -1, -1));
        f.SetName(SFtTargets::kDownloadName);
        f.SetSize(int(SFtTargets::kTransferSize));
        f.SetType(Kolm::FileStream::SFileType("vfil"));
        f.SetCategory(-1);
        return m_ft->DownloadAsync(f, *m_input);
    }
    case EFtOperation::Upload:
        m_output = std::make_unique<CMemOutput>();
        return m_ft->UploadAsync(m_target, &m_record, *m_output);
    case EFtOperation::Delete: return m_ft->DeleteAsync(m_target);
    case EFtOperation::Clean: return m_ft->EraseAsync(m_partition, 1000000);
    }
    return -1;
}

// The space after the 0 closes the result code, so only code 0 matches.
const char* CFtSession::SuccessPrefix() const
{
    switch (m_op) {
    case EFtOperation::Listing: return "PartitionStateList 0 ";
    case EFtOperation::Download: return "DownloadCompleted 0 ";
    case EFtOperation::Upload: return "UploadCompleted 0 ";
    case EFtOperation::Delete: return "DeleteCompleted 0 ";
    case EFtOperation::Clean: return "EraseCompleted 0 ";
    }
    return "";
}

bool CFtSession::IsEnd(const std::string& line) const
{
    // Lists ends of either outcome, whichever operation is running. "Disconnected" has no trailing
    // space because its log line carries no values.
    static const char* const kEnds[] = {"PartitionStateList ", "DownloadCompleted ", "UploadCompleted ",
                                        "DeleteCompleted ",    "EraseCompleted ",    "Error ",
                                        "Disconnected"};
    for (const char* end : kEnds)
        if (StartsWith(line, end))
            return true;
    return false;
}

bool CFtSession::Succeeded() const
{
    // Searches all lines, not just the last, as other notices may follow the completion.
    for (const std::string& line : m_log.lines)
        if (StartsWith(line, SuccessPrefix()))
            return true;
    return false;
}

// True after a failure as well; ask Succeeded for the outcome.
bool CFtSession::Ended() const
{
    for (const std::string& line : m_log.lines)
        if (IsEnd(line))
            return true;
    return false;
}

bool CFtSession::WaitForEnd(int timeoutMs)
{
    return PumpUntil([&] { return Ended(); }, timeoutMs);
}

} // namespace ProtocolTest
