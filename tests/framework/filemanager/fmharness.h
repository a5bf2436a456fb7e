#pragma once

// A file manager on the in-process simulated instrument, with a listener and
// a protocol-manager hook that record everything, and the simulator's frame
// trace to read what went over the wire.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/filemanager/filemanager.h"
#include "framework/filemanager/hackfilemanager.h"
#include "framework/filemodel/partition.h"
#include "framework/protocol/filetransfer/filetransfer.h"
#include "framework/protocol/simlink.h"
#include "support/wait.h"

namespace FmTest {

namespace FM = Kolm::FileManager;
using FM::SFileId;

struct SStatus
{
    int status;
    std::string text;
};

class CListener : public FM::ICallback
{
public:
    void OnStatus(int partition, int status, const wxString& text) override;
    int OnCommand(int partition, int type, const wxString& text) override;
    bool OnProgress(int partition, int type, const FM::SProgressInfo& info) override;
    void OnResult(const FM::SCommandResult& result) override;
    void OnPartitionUpdated(int partition, int resultClass, const Kolm::Protocol::FileTransfer::SPartInfo& info,
                            const Kolm::Protocol::FileTransfer::FileMap& files, const wxString& text,
                            bool localUpdate) override;
    void OnFileChanged(int partition, const Kolm::Protocol::FileTransfer::CFile& file) override;

    std::vector<SStatus> statuses;
    std::vector<int> statusPartitions;
    std::vector<std::pair<int, std::string>> commands; // type, text
    std::vector<std::pair<int, FM::SProgressInfo>> progress;
    std::vector<FM::SCommandResult> results;
    std::vector<std::pair<int, bool>> updates; // partition, local
    // Asked with every progress report; true cancels.
    std::function<bool(int type)> cancel;
    // Run inside every status report.
    std::function<void(int status)> onStatus;
    // Run inside every command report.
    std::function<void(int type, const std::string& text)> onCommand;
    // Run inside every result report.
    std::function<void(const FM::SCommandResult& result)> onResult;
    // Run inside every partition update.
    std::function<void(int partition)> onUpdated;
};

class CHook : public FM::Hack_IFileManager
{
public:
    void OnPartitionListReady() override { ++listReady; }
    void InvalidateFile(const SFileId& id) override { files.push_back(id); }
    bool InvalidatePartition(int partition) override
    {
        partitions.push_back(partition);
        return true;
    }
    void OnContentVersion(int version) override { versions.push_back(version); }

    int listReady = 0;
    std::vector<SFileId> files;
    std::vector<int> partitions;
    std::vector<int> versions;
};

class CFm
{
public:
    explicit CFm(uint32_t version = 10, FM::SFileManagerOptions options = FM::SFileManagerOptions(),
                 Sim::SInstrumentOptions sim = Sim::SInstrumentOptions());
    ~CFm();

    // Reset, partition list, every partition registered and listed: "Ready".
    bool Connect();
    // Pumps until the predicate holds; false after the time-out.
    bool Until(const std::function<bool()>& done, int timeoutMs = OrvanneTest::kWaitMs);
    // Pumps until a status of the kind arrives after `from` (an index into
    // the statuses).
    bool WaitStatus(int status, size_t from, int timeoutMs = OrvanneTest::kWaitMs);
    // Pumps until the queue has ended ("Ready" or a failed recovery).
    bool WaitEnd(size_t from, int timeoutMs = OrvanneTest::kWaitMs);
    // Lets everything under way come to rest, for a check that something did
    // not happen: worker threads end and what they posted is handled, queued
    // events run, and a query of another protocol goes to the instrument and
    // is answered, which it is after every request sent before it (Wire
    // counts file-transfer requests only).
    bool Settle();
    size_t Mark() const { return listener.statuses.size(); }
    // File-transfer requests the instrument received, by message name, from
    // the given count on.
    std::vector<std::string> Wire(size_t from = 0) const;
    size_t WireCount() const { return Wire().size(); }
    void Faults(const std::vector<std::string>& specs);
    Sim::CStore& Store() { return link->Instrument().Store(); }
    const Sim::SStoredPartition& Part(int p) { return *Store().GetPartition(p); }
    // The first partition (from `start`) holding at least `count` files.
    int PartitionWithFiles(size_t count, int start = 0);
    std::vector<SFileId> FilesOf(int p, size_t count);
    // Makes the simulated model the current product (at OS 150) and orders
    // the partitions as the program does; 0 when the product is taken.
    int UseSimProduct();
    // The partition of that name, or -1.
    int PartitionNamed(const wxString& name) const;
    std::string LastStatusText() const { return listener.statuses.empty() ? "" : listener.statuses.back().text; }

    std::string tempDir;
    std::string tracePath;
    std::unique_ptr<ProtocolTest::CSimLink> link;
    std::unique_ptr<FM::CFileManager> fm;
    CListener listener;
    CHook hook;
};

} // namespace FmTest
