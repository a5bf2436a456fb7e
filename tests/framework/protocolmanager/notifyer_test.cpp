/*
 * Checks how notifiers pass statuses, results, progress and file reports to the pages registered
 * per partition, and what the protocol manager's notifier adds for the main window. The fake pages
 * write each call as a line of text, and can share one log so that the order across pages is
 * compared as well. The fake window keeps status bar texts, message boxes and progress records
 * apart. Statuses go once to each listener, while reports about a partition go once per
 * registration. Progress travels both ways, as the listeners' return values decide whether the
 * work is cancelled.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/protocolmanager/dummynotifyer.h"
#include "framework/filemanager/fmnotifyer.h"
#include "framework/windowapi/windowprogress.h"
#include "framework/protocolmanager/notifyer.h"

namespace FM = Kolm::FileManager;
namespace PM = Kolm::ProtocolManager;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::FileMap;
using Kolm::Protocol::FileTransfer::SPartInfo;

namespace {

// A page: records every call as one line.
class CPage : public FM::ICallback
{
public:
    explicit CPage(std::string name = "page") : m_name(std::move(name)) {}

    void OnPartitionStatus(int partition, int status, int other, const wxString& text) override
    {
        Log("partstatus " + std::to_string(partition) + " " + std::to_string(status) + " " + std::to_string(other) +
            " " + text.ToStdString());
    }
    void OnStatus(int partition, int status, const wxString& text) override
    {
        Log("status " + std::to_string(partition) + " " + std::to_string(status) + " " + text.ToStdString());
        // Runs after the line is logged, so whatever the hook causes appears behind the status
        // that triggered it.
        if (onStatus)
            onStatus();
    }
    int OnCommand(int partition, int type, const wxString&) override
    {
        Log("command " + std::to_string(partition) + " " + std::to_string(type));
        return 0;
    }
    bool OnProgress(int partition, int, const FM::SProgressInfo&) override
    {
        Log("progress " + std::to_string(partition));
        return cancel;
    }
    void OnResult(const FM::SCommandResult& result) override { Log("result " + std::to_string(result.file.partition)); }
    void OnPartitionUpdated(int partition, int, const SPartInfo&, const FileMap&, const wxString&, bool) override
    {
        Log("updated " + std::to_string(partition));
    }
    void OnFileChanged(int partition, const CFile&) override { Log("changed " + std::to_string(partition)); }

    std::vector<std::string> calls;
    // Not owned; the test's log must live as long as calls can reach the page.
    std::vector<std::string>* shared = nullptr;
    bool cancel = false;
    std::function<void()> onStatus;

private:
    void Log(const std::string& line)
    {
        calls.push_back(line);
        // The shared copy carries the page's name, since lines of several pages mix there; the
        // page's own list goes without it.
        if (shared)
            shared->push_back(m_name + ": " + line);
    }
    std::string m_name;
};

// Stands in for the main window: texts, boxes and progress records are kept for the test, while
// the end of progress and file selections are ignored.
class CWindow : public Kolm::WindowApi::IProgress
{
public:
    void SetStatusText(const wxString& text) override { statusTexts.push_back(text.ToStdString()); }
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        boxes.push_back(caption.ToStdString() + "|" + text.ToStdString());
    }
    void EndProgress(bool) override {}
    void SelectFiles(const FM::FileIdList&) override {}
    void SelectFile(int, int) override {}
    bool ShowProgress(const Kolm::WindowApi::SProgressRecord& record) override
    {
        // Recorded before the answer is given, so a cancelled report counts too.
        records.push_back(record);
        return cancel;
    }

    std::vector<std::string> statusTexts;
    std::vector<std::string> boxes;
    std::vector<Kolm::WindowApi::SProgressRecord> records;
    bool cancel = false;
};

} // namespace

// Partitions run from 0 to 31, so 32 and -1 are the nearest values that must be refused. A refused
// registration leaves the count at 0, and asking for the count of a partition out of range gives 0
// instead of an error.
TEST(Notifyer, RegistrationRefusesBadPartitionsAndNullListeners)
{
    FM::CNotifyer notifyer;
    CPage page;
    EXPECT_EQ(FM::ICommand::ArgumentError, notifyer.Register(32, &page));
    EXPECT_EQ(FM::ICommand::ArgumentError, notifyer.Register(-1, &page));
    EXPECT_EQ(FM::ICommand::ArgumentError, notifyer.Register(0, nullptr));
    EXPECT_EQ(0, notifyer.GetListenerCount(0));
    EXPECT_EQ(0, notifyer.Register(31, &page));
    // Registering the same page again is accepted and counted, not merged: partition 31 then has 2
    // listeners.
    EXPECT_EQ(0, notifyer.Register(31, &page));
    EXPECT_EQ(2, notifyer.GetListenerCount(31));
    EXPECT_EQ(0, notifyer.GetListenerCount(32));
    EXPECT_EQ(0, notifyer.GetListenerCount(-2));
}

// A status reaches every listener once, under the first partition it is
// registered for.
TEST(Notifyer, StatusesReachEachListenerOnceUnderItsFirstPartition)
{
    FM::CNotifyer notifyer;
    CPage both("both");
    CPage five("five");
    std::vector<std::string> log;
    both.shared = &log;
    five.shared = &log;
    // Registered for 7 before 3, and for 3 twice: "first" must mean the lowest partition number,
    // not the oldest registration, and the duplicate must not bring a second call.
    notifyer.Register(7, &both);
    notifyer.Register(3, &both);
    notifyer.Register(3, &both);
    notifyer.Register(5, &five);

    notifyer.OnStatus(FM::kAllPartitions, 0, "Ready");
    notifyer.OnStatus(5, 1, "Busy");
    // A status for one partition goes out under that number, so this page hears 7 here although
    // its first partition is 3.
    notifyer.OnStatus(7, 2, "Busy");
    // Partition 7 gets status 1 and the others status 2. The page registered for both 7 and 3 is
    // met under 3 first and is served only once, so it hears 2, and status 1 appears nowhere in
    // the expected log.
    notifyer.OnPartitionStatus(7, 1, 2, "x");
    EXPECT_EQ((std::vector<std::string>{
                  "both: status 3 0 Ready",
                  "five: status 5 0 Ready",
                  "five: status 5 1 Busy",
                  "both: status 7 2 Busy",
                  "both: status 3 2 x",
                  "five: status 5 2 x",
              }),
              log);
}

// Unlike statuses, these reports are not reduced to one per listener: a page registered twice for
// partition 2 hears each of them twice, and the page on partition 4 hears nothing.
TEST(Notifyer, PartitionReportsReachEveryRegistrationOfThatPartition)
{
    FM::CNotifyer notifyer;
    CPage twice("twice");
    CPage other("other");
    std::vector<std::string> log;
    twice.shared = &log;
    other.shared = &log;
    notifyer.Register(2, &twice);
    notifyer.Register(2, &twice);
    notifyer.Register(4, &other);

    FM::SCommandResult result;
    result.file = FM::SFileId(2, 0, 1);
    notifyer.OnResult(result);
    notifyer.OnCommand(2, 5, "Deleting");
    notifyer.OnProgress(2, 5, FM::SProgressInfo());
    notifyer.OnPartitionUpdated(2, 0, SPartInfo(), FileMap(), "", false);
    CFile file;
    notifyer.OnFileChanged(2, file);
    // Reports for no partition, or one nobody listens to, reach no one.
    result.file = FM::SFileId(-1, -1, -1);
    notifyer.OnResult(result);
    notifyer.OnCommand(3, 5, "");
    // Partition 40 is out of range; with nobody to ask, the answer must be "do not cancel".
    EXPECT_FALSE(notifyer.OnProgress(40, 5, FM::SProgressInfo()));
    // Sent while pages are registered, yet it adds no line to the expected log.
    notifyer.OnContentVersion(9);

    EXPECT_EQ((std::vector<std::string>{
                  "twice: result 2",
                  "twice: result 2",
                  "twice: command 2 5",
                  "twice: command 2 5",
                  "twice: progress 2",
                  "twice: progress 2",
                  "twice: updated 2",
                  "twice: updated 2",
                  "twice: changed 2",
                  "twice: changed 2",
              }),
              log);
}

TEST(Notifyer, ProgressAsksEveryListenerAndAnyOneCancels)
{
    FM::CNotifyer notifyer;
    CPage first;
    CPage second;
    first.cancel = true;
    notifyer.Register(1, &first);
    notifyer.Register(1, &second);
    EXPECT_TRUE(notifyer.OnProgress(1, 2, FM::SProgressInfo()));
    // The first page has already asked to cancel, but the second must still get its report: the
    // walk may not stop at the first true answer.
    EXPECT_EQ(1u, second.calls.size());
    first.cancel = false;
    EXPECT_FALSE(notifyer.OnProgress(1, 2, FM::SProgressInfo()));
}

// A page built while a status is delivered registers from inside the call;
// the walk in progress carries on.
TEST(Notifyer, ARegistrationFromInsideAStatusDoesNotDisturbTheWalk)
{
    FM::CNotifyer notifyer;
    CPage first("first");
    CPage late("late");
    std::vector<std::string> log;
    first.shared = &log;
    late.shared = &log;
    notifyer.Register(0, &first);
    first.onStatus = [&] {
        // So many additions would make a growing vector move its storage, which breaks a walk that
        // holds iterators or references into it.
        for (int i = 0; i < 64; ++i)
            notifyer.Register(0, &late);
    };
    notifyer.OnStatus(FM::kAllPartitions, 0, "Ready");
    // The late page hears the very status during which it registered, and only once despite its 64
    // registrations. The final count of 65 is those plus the first page.
    EXPECT_EQ((std::vector<std::string>{"first: status 0 0 Ready", "late: status 0 0 Ready"}), log);
    EXPECT_EQ(65, notifyer.GetListenerCount(0));
}

TEST(ProtocolManagerNotifyer, StopsGoToTheStatusBarAndRecoveryFailuresToABox)
{
    CWindow window;
    PM::CNotifyer notifyer(&window);
    CPage page;
    notifyer.Register(0, &page);

    // Status 1 leaves no trace in the window: the status bar list below holds only the text of
    // status 5.
    notifyer.OnStatus(FM::kAllPartitions, 1, "Busy");
    notifyer.OnStatus(FM::kAllPartitions, 5, "Cancelled");
    EXPECT_EQ(std::vector<std::string>{"Cancelled"}, window.statusTexts);
    // A stop's text is also remembered, and the next box of status 6 appends it as the cause.
    EXPECT_EQ("Cancelled", notifyer.GetLastErrorText());

    // A box shows the new text, a blank line, then "Error: " and the remembered text. The whole
    // box text is then remembered in turn, so causes pile up from box to box.
    notifyer.OnPartitionStatus(0, 6, 6, "Unable to handle error");
    notifyer.OnStatus(FM::kAllPartitions, 6, "Second");
    ASSERT_EQ(2u, window.boxes.size());
    EXPECT_EQ("Error|Unable to handle error\n\nError: Cancelled", window.boxes[0]);
    // The second box carries the first box's text after "Error: ".
    EXPECT_EQ("Error|Second\n\nError: Unable to handle error\n\nError: Cancelled", window.boxes[1]);
    // The pages heard every status too.
    EXPECT_EQ(4u, page.calls.size());
}

// The second argument of the update decides: with 0 the text "fine" is not remembered, with 2
// "Listing failed" is. The page hears both updates either way.
TEST(ProtocolManagerNotifyer, AFailedUpdateBecomesTheLastErrorText)
{
    CWindow window;
    PM::CNotifyer notifyer(&window);
    CPage page;
    notifyer.Register(3, &page);
    notifyer.OnPartitionUpdated(3, 0, SPartInfo(), FileMap(), "fine", false);
    EXPECT_EQ("", notifyer.GetLastErrorText());
    notifyer.OnPartitionUpdated(3, 2, SPartInfo(), FileMap(), "Listing failed", false);
    EXPECT_EQ("Listing failed", notifyer.GetLastErrorText());
    EXPECT_EQ(2u, page.calls.size());
    // A status 6 for a single partition opens the box just as one for all partitions does, with
    // the failed update's text as the cause.
    notifyer.OnStatus(3, 6, "Lost");
    ASSERT_EQ(1u, window.boxes.size());
    EXPECT_EQ("Error|Lost\n\nError: Listing failed", window.boxes[0]);
}

// The main window shows the whole queue's percent; its cancel answer joins
// the pages' answers.
TEST(ProtocolManagerNotifyer, ProgressReachesTheWindowWithTheQueuePercent)
{
    CWindow window;
    PM::CNotifyer notifyer(&window);
    CPage page;
    notifyer.Register(1, &page);
    FM::SProgressInfo info;
    // The job and queue percents differ on purpose, so that passing on the wrong one would show up
    // as 80 instead of 40.
    info.jobPercent = 80.0;
    info.queuePercent = 40.0;
    info.estimateValid = true;
    info.secondsLeft = 12.0;
    info.rate = 256.0;
    EXPECT_FALSE(notifyer.OnProgress(1, 2, info));
    ASSERT_EQ(1u, window.records.size());
    EXPECT_DOUBLE_EQ(40.0, window.records[0].percent);
    EXPECT_DOUBLE_EQ(256.0, window.records[0].rateKBs);
    EXPECT_TRUE(window.records[0].estimateValid);
    EXPECT_DOUBLE_EQ(12.0, window.records[0].secondsLeft);

    window.cancel = true;
    EXPECT_TRUE(notifyer.OnProgress(1, 2, info));
    // Now only the page asks to cancel, which shows that either side is enough on its own.
    window.cancel = false;
    page.cancel = true;
    EXPECT_TRUE(notifyer.OnProgress(1, 2, info));
    // Three reports, three records: the window was still told of the last one, where the page
    // cancelled.
    EXPECT_EQ(3u, window.records.size());
}

// With no window and no pages behind it, even an error status must be taken quietly, and progress
// must let the work go on.
TEST(DummyNotifyer, NeverAsksToCancel)
{
    PM::CDummyNotifyer dummy;
    dummy.OnStatus(FM::kAllPartitions, 6, "Error");
    EXPECT_FALSE(dummy.OnProgress(0, 2, FM::SProgressInfo()));
}
