// The file manager once through the whole USB stack: the simulated
// instrument program publishes its device, the port manager connects, and
// the file manager lists and deletes on that port, with the program's frame
// trace as the record of what crossed the link.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/filemanager/filemanager.h"
#include "framework/filemodel/partition.h"
#include "framework/port/portusb.h"
#include "framework/protocolmanager/portmanager.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"
#include "usbtestsupport.h"

using namespace Kolm;
namespace FM = Kolm::FileManager;

namespace {

// Counts the port manager's connect and disconnect notices. The test polls the two counters while
// it pumps, so each notice is waited for rather than assumed after a fixed time.
class CManagerLog : public ProtocolManager::IPortManager
{
public:
    void OnConnected() override { ++connected; }
    void OnDisconnected() override { ++disconnected; }
    void SetStatusText(const wxString&) override {}
    void ShowMessage(const wxString&, const wxString&) override {}
    void RequestQuit() override {}
    int connected = 0;
    int disconnected = 0;
};

// Keeps what the file manager reports, in order of arrival. Only statuses and results are
// recorded; the other notifications are accepted and dropped.
class CStatusLog : public FM::ICallback
{
public:
    void OnStatus(int, int status, const wxString& text) override
    {
        // Number and text are joined by a colon, which gives entries such as "0:Ready" and
        // "3:Instrument connected." that the test compares as a whole.
        statuses.push_back(std::to_string(status) + ":" + text.ToStdString());
    }
    int OnCommand(int, int, const wxString&) override { return 0; }
    bool OnProgress(int, int, const FM::SProgressInfo&) override { return false; }
    void OnResult(const FM::SCommandResult& r) override { results.push_back(r.message.ToStdString()); }
    void OnPartitionUpdated(int, int, const Kolm::Protocol::FileTransfer::SPartInfo&,
                            const Kolm::Protocol::FileTransfer::FileMap&, const wxString&, bool) override
    {}
    void OnFileChanged(int, const Kolm::Protocol::FileTransfer::CFile&) override {}
    std::vector<std::string> statuses;
    std::vector<std::string> results;
};

} // namespace

TEST(FileManagerUsb, ListsAndDeletesThroughTheUsbStack)
{
    ASSERT_EQ(access(TestSupport::CSimProcess::Path().c_str(), X_OK), 0) << TestSupport::CSimProcess::Path();
    UsbTest::CDeviceDir dir;
    TestSupport::CTempFolder folder("orvanne-fmusb");
    ASSERT_FALSE(folder.Path().empty());
    const std::string root = folder.Path();
    const std::string trace = root + "/trace.txt";
    CManagerLog log;
    // Declared after the log whose address it holds, so an assertion that leaves the test early
    // still destroys the manager first.
    auto pm = std::make_unique<ProtocolManager::CPortManager>(&log, USB::SDeviceFilter::MainWindowFilter(false));
    // Declared after the folder: the process goes before its store.
    TestSupport::CSimProcess sim;
    ASSERT_TRUE(
        sim.Start({"--device-dir", dir.Path(), "--store", root + "/store", "--serial", "FMUSB1", "--trace", trace}));
    ASSERT_TRUE(UsbTest::PumpUntil([&] { return log.connected == 1; }, OrvanneTest::kWaitMs));

    FM::SFileManagerOptions options;
    options.cacheFolder = wxString(root + "/cache");
    auto fm = std::make_unique<FM::CFileManager>(pm->GetPort(), options);
    CStatusLog listener;
    // The listener is in place before the reset, so the first status it holds is the one about the
    // connection, which is checked near the end.
    ASSERT_EQ(fm->Register(0, &listener), 0);
    ASSERT_EQ(fm->SendResetAsync(), 0);
    ASSERT_TRUE(UsbTest::PumpUntil([&] { return fm->IsIdle() && fm->GetPartitionCount() > 0; }, OrvanneTest::kWaitMs));
    // The number of partitions is known only after the reset. Index 0 is registered a second time
    // here with the same listener, and that must succeed too.
    for (int p = 0; p < fm->GetPartitionCount(); ++p)
        ASSERT_EQ(fm->Register(p, &listener), 0);
    // Waits for a Ready that arrived at or after the given position. Without the position, the
    // Ready of an earlier command would end the wait at once.
    auto ready = [&](size_t from) {
        return UsbTest::PumpUntil(
            [&] {
                for (size_t i = from; i < listener.statuses.size(); ++i)
                    if (listener.statuses[i] == "0:Ready")
                        return true;
                return false;
            },
            20000);
    };
    // Taken before the command is issued, so that no status the command causes can fall before the
    // mark.
    size_t mark = listener.statuses.size();
    ASSERT_EQ(fm->GetPartitionStatesAndFileListsAsync(), 0);
    ASSERT_TRUE(ready(mark));
    int p = -1;
    // Picks the first partition that lists a file. If all are empty p stays -1, and the assertion
    // below stops the test before p is used as an index.
    for (int i = 0; i < fm->GetPartitionCount() && p < 0; ++i)
        if (fm->GetPartition(i)->GetFileCount() > 0)
            p = i;
    ASSERT_GE(p, 0);
    // A copy, because the deletion takes away the entry that the iterator points to.
    const FM::SFileId id = fm->GetPartition(p)->FilesBegin()->first;
    mark = listener.statuses.size();
    ASSERT_EQ(fm->DeleteAsync({id}), 0);
    ASSERT_TRUE(ready(mark));
    // One deletion reports several results: that of the End request comes last, that of the Delete
    // itself somewhere before it.
    EXPECT_EQ(listener.results.back(), "End completed successfully.");
    EXPECT_NE(std::find(listener.results.begin(), listener.results.end(), "Delete completed successfully."),
              listener.results.end());
    EXPECT_EQ(listener.statuses[0], "3:Instrument connected.");

    // The program's own trace saw the bracket.
    std::ifstream in(trace);
    std::string line, seen;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string t, d, n, protocol, v, m, name;
        s >> t >> d >> n >> protocol >> v >> m >> name;
        // Keeps only incoming frames marked p=12 and drops the listing queries by parts of their
        // names, since they would otherwise stand between the requests looked for.
        if (d == "in" && protocol == "p=12" && name.find("Iterate") == std::string::npos &&
            name.find("Info") == std::string::npos && name.find("Dependency") == std::string::npos)
            seen += name + " ";
    }
    // The names are joined by single blanks, so finding this text proves the order and also that
    // no other kept request came in between.
    EXPECT_NE(seen.find("CReqBegin CReqFileDelete CQryPartState CReqEnd"), std::string::npos) << seen;

    sim.Stop(SIGTERM);
    ASSERT_TRUE(UsbTest::PumpUntil([&] { return log.disconnected == 1; }, OrvanneTest::kWaitMs));
    // The file manager was built on the port manager's port, so it goes first.
    fm.reset();
    pm.reset();
}
