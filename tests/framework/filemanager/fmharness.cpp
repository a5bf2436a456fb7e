/*
 * Runs a file manager against a simulated instrument and keeps a record of its callbacks for tests
 * to check. The constructor makes a temporary folder, then the link, then the manager on that
 * link; Connect registers the listener and fetches the file lists. A test notes an index into the
 * recorded statuses, starts a request and waits, and each wait pumps the link while scanning the
 * statuses from that index. Requests that reached the instrument are read back from the trace file
 * in the temporary folder.
 */
#include "fmharness.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "framework/product/caps.h"
#include "framework/protocol/ctrl/ctrlprotocol.h"
#include "framework/thread/threadbase.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "support/consoleloop.h"
#include "support/product.h"

namespace FmTest {

void CListener::OnStatus(int partition, int status, const wxString& text)
{
    // Both lists grow together, so one index means the same report in each. Recording comes first,
    // so code run from onStatus already finds this status at the back.
    statusPartitions.push_back(partition);
    statuses.push_back({status, text.ToStdString()});
    if (onStatus)
        onStatus(status);
}

int CListener::OnCommand(int, int type, const wxString& text)
{
    commands.emplace_back(type, text.ToStdString());
    if (onCommand)
        onCommand(type, text.ToStdString());
    return 0;
}

bool CListener::OnProgress(int, int type, const FM::SProgressInfo& info)
{
    progress.emplace_back(type, info);
    return cancel && cancel(type);
}

void CListener::OnResult(const FM::SCommandResult& result)
{
    results.push_back(result);
    if (onResult)
        onResult(result);
}

void CListener::OnPartitionUpdated(int partition, int, const Kolm::Protocol::FileTransfer::SPartInfo&,
                                   const Kolm::Protocol::FileTransfer::FileMap&, const wxString&, bool localUpdate)
{
    updates.emplace_back(partition, localUpdate);
    if (onUpdated)
        onUpdated(partition);
}

void CListener::OnFileChanged(int, const Kolm::Protocol::FileTransfer::CFile&) {}

CFm::CFm(uint32_t version, FM::SFileManagerOptions options, Sim::SInstrumentOptions sim)
{
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string.
    std::string pattern = "/tmp/orvanne-fm-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        abort();
    tempDir = pattern;
    tracePath = tempDir + "/trace.txt";
    sim.tracePath = tracePath;
    sim.fileTransferVersion = version;
    // Only a rate left at its default is replaced; a test's own rate stands, unless it equals that
    // default.
    if (sim.eraseUnitsPerSecond == Sim::SInstrumentOptions().eraseUnitsPerSecond)
        sim.eraseUnitsPerSecond = 4000;
    link = std::make_unique<ProtocolTest::CSimLink>(sim);
    EXPECT_TRUE(link->IsOk()) << link->Error();
    if (options.cacheFolder.empty())
        options.cacheFolder = tempDir + "/cache";
    fm = std::make_unique<FM::CFileManager>(link.get(), options);
    fm->SetHook(&hook);
    if (version != 10)
        fm->SetProtocolVersion(version);
    fm->GetTransferHandler().SetPollIntervalForTest(20);
}

CFm::~CFm()
{
    // The manager goes first because it holds raw pointers to the link, the hook and the listener,
    // all still alive here. The folder goes last, since the trace and the default cache lie in it.
    fm.reset();
    link.reset();
    const std::string cmd = "rm -rf '" + tempDir + "'";
    if (system(cmd.c_str()) != 0) {}
}

bool CFm::Until(const std::function<bool()>& done, int timeoutMs)
{
    return OrvanneTest::PumpUntil(done, timeoutMs, [&] { link->Pump(1); });
}

bool CFm::Settle()
{
    if (!Until([] { return Kolm::Thread::CThreadBase::WaitForWorkers(0); }))
        return false;
    Until([] { return true; });
    struct COwner : Kolm::Protocol::Ctrl::ICtrlProtocol
    {
        void OnProtocolList(int) override { answered = true; }
        bool answered = false;
    } owner;
    // The protocol object is declared after its owner and so is destroyed before it.
    Kolm::Protocol::Ctrl::CCtrlProtocol ctrl(link.get(), &owner);
    return ctrl.QueryProtocolsAsync() == 0 && Until([&] { return owner.answered; });
}

bool CFm::WaitStatus(int status, size_t from, int timeoutMs)
{
    return Until(
        [&] {
            // The size is read anew on each check because pumping appends statuses. With from = 3
            // and three statuses recorded, nothing matches until a fourth arrives.
            for (size_t i = from; i < listener.statuses.size(); ++i)
                if (listener.statuses[i].status == status)
                    return true;
            return false;
        },
        timeoutMs);
}

bool CFm::WaitEnd(size_t from, int timeoutMs)
{
    return Until(
        [&] {
            // The first end status found decides. A "Ready" counts only once the manager is idle;
            // until then the check fails and is repeated.
            for (size_t i = from; i < listener.statuses.size(); ++i)
                if (listener.statuses[i].status == FM::StatusReady ||
                    listener.statuses[i].status == FM::StatusRecoveryFailed)
                    return fm->IsIdle() || listener.statuses[i].status == FM::StatusRecoveryFailed;
            return false;
        },
        timeoutMs);
}

bool CFm::Connect()
{
    // The hook's counter is never reset, so a second Connect must wait for a rise above the
    // present value.
    const int before = hook.listReady;
    if (fm->Register(0, &listener) != 0 || fm->SendResetAsync() != 0)
        return false;
    if (!Until([&] { return hook.listReady > before; }))
        return false;
    for (int p = 0; p < fm->GetPartitionCount(); ++p)
        if (fm->Register(p, &listener) != 0)
            return false;
    // Marked before the request, so that a "Ready" left by the reset cannot end the wait.
    const size_t mark = Mark();
    if (fm->GetPartitionStatesAndFileListsAsync() != 0)
        return false;
    // A failed recovery ends the wait too; the text tells the two apart.
    return WaitEnd(mark) && LastStatusText() == "Ready";
}

std::vector<std::string> CFm::Wire(size_t from) const
{
    std::vector<std::string> names;
    std::ifstream in(tracePath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string time, dir, size, protocol, v, m, name;
        s >> time >> dir >> size >> protocol >> v >> m >> name;
        if (dir == "in" && protocol == "p=12")
            names.push_back(name);
    }
    // Keeps the start iterator within the list: of five names, from = 3 gives the last two and
    // from = 5 gives none.
    if (from >= names.size())
        return {};
    return std::vector<std::string>(names.begin() + long(from), names.end());
}

void CFm::Faults(const std::vector<std::string>& specs)
{
    Sim::SFaults f;
    std::string error;
    // A bad spec leaves this function before SetFaults, but the calling test runs on.
    for (const auto& s : specs)
        ASSERT_TRUE(f.Add(s, error)) << error;
    link->Instrument().SetFaults(f);
}

int CFm::UseSimProduct()
{
    return OrvanneTest::UseProduct(OrvanneTest::Caps(Sim::SInstrumentOptions().model, 150), fm.get());
}

int CFm::PartitionNamed(const wxString& name) const
{
    for (int p = 0; p < fm->GetPartitionCount(); ++p)
        if (fm->GetPartition(p)->GetName() == name)
            return p;
    return -1;
}

int CFm::PartitionWithFiles(size_t count, int start)
{
    for (int p = start; p < fm->GetPartitionCount(); ++p)
        if (fm->GetPartition(p)->GetFileCount() >= count)
            return p;
    return -1;
}

std::vector<SFileId> CFm::FilesOf(int p, size_t count)
{
    std::vector<SFileId> ids;
    const FM::CPartition* rec = fm->GetPartition(p);
    // Gives fewer ids than asked for when the partition holds fewer files.
    for (auto it = rec->FilesBegin(); it != rec->FilesEnd() && ids.size() < count; ++it)
        ids.push_back(it->first);
    return ids;
}

} // namespace FmTest
