#pragma once

// One file-transfer session against an orvanne-sim process, as the fault
// matrix test and its child client run it: a handler on a link to the
// published device, the partition list, a begun partition, then one
// operation (a listing, a download, an upload, a delete or a clean) and a
// look at how it ended.

#include <memory>
#include <string>

#include "ftharness.h"
#include "simlink.h"

namespace ProtocolTest {

enum class EFtOperation { Listing, Download, Upload, Delete, Clean };

// The shortened reply time-out of the fault matrix, for the one request whose
// reply the simulator keeps back (silence) or spoils (a bad CRC): a silent
// instrument is noticed quickly. Every other request has the program's own
// time-out, so that no healthy reply of a loaded machine comes too late.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kMatrixReplyTimeoutMs = 3000;
#else
constexpr int kMatrixReplyTimeoutMs = 500;
#endif

const char* OperationName(EFtOperation op);
bool ParseOperation(const std::string& name, EFtOperation& op);

// Where each operation works in a freshly seeded store, and the file the
// upload reads (put into the store by the test before the simulator starts).
struct SFtTargets
{
    static constexpr const char* kListingPartition = "Program";
    static constexpr const char* kTransferPartition = "Samp Lib";
    static constexpr int32_t kUploadBank = 0;
    static constexpr int32_t kUploadLocation = 100;
    static constexpr size_t kTransferSize = 600000;
    static constexpr uint32_t kDownloadSeed = 7;
    static constexpr uint32_t kUploadSeed = 8;
    static constexpr const char* kDownloadName = "Matrix Down";
};

class CFtSession
{
public:
    explicit CFtSession(const std::string& devicePath, int replyTimeoutMs = FT::CFileTransfer::kReplyTimeoutMs);
    ~CFtSession();

    bool IsOk() const { return m_link.IsOk(); }
    const std::string& Error() const { return m_error; }

    // Partition list and begin of the operation's partition; false (with
    // Error) when either fails.
    bool Prepare(EFtOperation op);
    // Starts the operation; the handler's result (0 = sent).
    int Start();
    // Runs the link until the operation has ended: a completion of it, an
    // error or the link closing. False when none came within the time.
    bool WaitForEnd(int timeoutMs);
    // Runs the link until `done` holds; false on time-out.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

    // The lines that mean the operation succeeded, and any end at all.
    bool Succeeded() const;
    bool Ended() const;

    EFtOperation Operation() const { return m_op; }
    int Partition() const { return m_partition; }
    FT::SFileId Target() const { return m_target; }
    CSimLink& Link() { return m_link; }
    CFtLog& Log() { return m_log; }
    FT::CFileTransfer& Handler() { return *m_ft; }

private:
    bool Call(const std::function<int()>& start, const std::string& expectedPrefix);
    bool IsEnd(const std::string& line) const;
    const char* SuccessPrefix() const;

    CSimLink m_link;
    CFtLog m_log;
    std::unique_ptr<FT::CFileTransfer> m_ft;
    EFtOperation m_op = EFtOperation::Listing;
    int m_partition = -1;
    FT::SFileId m_target;
    std::unique_ptr<CMemInput> m_input;
    std::unique_ptr<CMemOutput> m_output;
    FT::CFile m_record;
    std::string m_error;
};

} // namespace ProtocolTest
