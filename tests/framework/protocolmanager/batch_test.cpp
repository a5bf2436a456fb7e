/*
 * Runs batches of queued entries through an EntryQueueProcessor and checks the order of execution,
 * the moment each entry is deleted and the result handed to the IQueueProcessor. ProcessNext
 * starts a batch, and a further ProcessNext tells the runner that the entry it is waiting for has
 * completed. Several cases call back into the runner, or delete it, from inside an entry's Execute
 * or a report, where the order of deletion matters most. The last cases use the real display and
 * switch entries with a fake display and a loopback port. A batch result of 0 means a plain end, 1
 * cancelled and 2 failed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/protocol/instrctrl/instrctrl.h"
#include "framework/protocol/midix/midix.h"
#include "framework/protocolmanager/entryqueueprocessor.h"
#include "framework/protocolmanager/iqueueprocessor.h"
#include "framework/protocolmanager/uientries.h"
#include "framework/uimanager/uimanager.h"
#include "shared/port/loopbackport.h"
#include "support/consoleloop.h"

namespace PM = Kolm::ProtocolManager;

namespace {

// Everything the runner reports, and every entry's life, in one journal.
struct SJournal
{
    std::vector<std::string> events;
    std::vector<PM::SFailureTexts> failures;
    std::vector<int> results;
};

// An entry whose outcome is fixed by the constructor: execute is what Execute returns (0 is
// success) and complete is what IsComplete answers, so false makes the runner wait. It keeps a
// reference to the journal, which must therefore outlive it.
class CScriptedEntry : public PM::CQueueEntry
{
public:
    CScriptedEntry(SJournal& journal, std::string name, int execute, bool complete)
        : m_journal(journal), m_name(std::move(name)), m_execute(execute), m_complete(complete)
    {}
    // Journals the deletion, so the exact event lists in the tests also prove when the runner
    // frees an entry and that it does so once.
    ~CScriptedEntry() override { m_journal.events.push_back("delete " + m_name); }

    int Execute() override
    {
        m_journal.events.push_back("execute " + m_name);
        if (m_execute != 0)
            SetFailure(wxString("failed " + m_name), wxString("caption " + m_name), wxString("detail " + m_name));
        // Runs after the entry has been journalled and its failure texts set, but before Execute
        // returns, so the hook acts while the runner is still inside this entry.
        if (duringExecute)
            duringExecute();
        return m_execute;
    }
    bool IsComplete() override { return m_complete; }

    std::function<void()> duringExecute;

private:
    SJournal& m_journal;
    std::string m_name;
    int m_execute;
    bool m_complete;
};

// The receiving end of the runner's reports. Each report is journalled before its hook runs,
// because a hook may delete the runner or start another batch whose events have to come later in
// the list.
class CProcessor : public PM::IQueueProcessor
{
public:
    explicit CProcessor(SJournal& journal) : m_journal(journal) {}

    void OnBatchFinished(int result) override
    {
        m_journal.results.push_back(result);
        m_journal.events.push_back("finished " + std::to_string(result));
        if (onFinished)
            onFinished(result);
    }
    void OnEntryFailed(int code, const PM::SFailureTexts& texts) override
    {
        // The code is 2 although the failing entries here return 1 from Execute: the runner
        // reports its own failure code, not the entry's return value.
        EXPECT_EQ(2, code);
        m_journal.failures.push_back(texts);
        m_journal.events.push_back("failed " + texts.message.ToStdString());
        if (onFailed)
            onFailed();
    }

    std::function<void(int)> onFinished;
    std::function<void()> onFailed;

private:
    SJournal& m_journal;
};

struct SStep
{
    const char* name;
    int execute;
    bool complete;
};

class BatchRunner : public ::testing::Test
{
protected:
    // Builds a runner from a list of steps in queue order. The queue owns the new entries and is
    // moved into the runner, which also keeps the address of the fixture's processor; the fixture
    // outlives the runners made in the test bodies.
    std::unique_ptr<PM::EntryQueueProcessor> Make(const std::vector<SStep>& steps)
    {
        PM::OwningQueue queue;
        for (const SStep& step : steps)
            queue.PushBack(new CScriptedEntry(journal, step.name, step.execute, step.complete));
        return std::make_unique<PM::EntryQueueProcessor>(std::move(queue), &processor);
    }

    // Declared before processor, which binds a reference to it during construction.
    SJournal journal;
    CProcessor processor{journal};
};

} // namespace

TEST_F(BatchRunner, EmptyAndImmediateBatchesEndInTheFirstCall)
{
    auto empty = Make({});
    empty->ProcessNext();
    EXPECT_EQ(std::vector<int>{0}, journal.results);
    EXPECT_TRUE(empty->HasEnded());

    // Assigning a fresh value empties the journal but keeps its address, so the references held by
    // the processor and by entries stay valid.
    journal = SJournal();
    auto immediate = Make({{"a", 0, true}, {"b", 0, true}});
    immediate->ProcessNext();
    // One ProcessNext runs both entries, since each is complete as soon as Execute returns. Each
    // is deleted before the next one executes, and the end report comes last.
    EXPECT_EQ((std::vector<std::string>{"execute a", "delete a", "execute b", "delete b", "finished 0"}),
              journal.events);
}

TEST_F(BatchRunner, WaitsForTheProtocolManagerAndReportsOnce)
{
    auto runner = Make({{"wait", 0, false}, {"after", 0, true}});
    runner->ProcessNext();
    EXPECT_EQ((std::vector<std::string>{"execute wait"}), journal.events);
    EXPECT_TRUE(journal.results.empty());
    ASSERT_NE(nullptr, runner->GetCurrent());

    // This call stands for the completion of "wait": the runner deletes it, goes straight on to
    // "after" and ends the batch within the same call.
    runner->ProcessNext();
    EXPECT_EQ((std::vector<std::string>{"execute wait", "delete wait", "execute after", "delete after", "finished 0"}),
              journal.events);
    // Calls after the end must be harmless; the single 0 in results shows that the end was not
    // reported again.
    runner->ProcessNext();
    runner->ProcessNext();
    EXPECT_EQ(std::vector<int>{0}, journal.results);
}

TEST_F(BatchRunner, AFailedEntryIsReportedAndTheBatchGoesOn)
{
    // "first" says it is not complete, yet the batch does not wait for it: a failed Execute ends
    // the entry whatever IsComplete answers. One failure is enough to make the final result 2,
    // even though "end" succeeds.
    auto runner = Make({{"first", 1, false}, {"second", 1, true}, {"end", 0, true}});
    runner->ProcessNext();
    // The doubled word is expected: the processor writes "failed " in front of the message, and
    // the scripted message is itself "failed first".
    EXPECT_EQ(
        (std::vector<std::string>{"execute first", "failed failed first", "delete first", "execute second",
                                  "failed failed second", "delete second", "execute end", "delete end", "finished 2"}),
        journal.events);
    ASSERT_EQ(2u, journal.failures.size());
    EXPECT_EQ("caption first", journal.failures[0].caption);
    EXPECT_EQ("detail first", journal.failures[0].detail);
}

// Marks a waiting batch as cancelled, failed, both or neither, and then completes it. With both
// marks the result is 2 in either order, so a later Cancel must not overwrite a failure, nor an
// earlier one hide it.
TEST_F(BatchRunner, FailedOutranksCancelled)
{
    struct SCase
    {
        bool cancelFirst;
        bool cancel;
        bool fail;
        int result;
    };
    // Columns are cancelFirst, cancel, fail, result. The first column matters only when both marks
    // are set: {false, true, true, 2} calls SetFailed and then Cancel, and still ends with 2.
    const SCase cases[] = {
        {true, true, true, 2},  {false, true, true, 2},  {true, true, false, 1},
        {true, false, true, 2}, {true, false, false, 0},
    };
    for (const SCase& c : cases) {
        journal = SJournal();
        auto runner = Make({{"wait", 0, false}});
        runner->ProcessNext();
        if (c.cancelFirst && c.cancel)
            runner->Cancel();
        if (c.fail)
            runner->SetFailed();
        if (!c.cancelFirst && c.cancel)
            runner->Cancel();
        runner->ProcessNext();
        EXPECT_EQ(std::vector<int>{c.result}, journal.results)
            << "cancel " << c.cancel << " fail " << c.fail << " cancel first " << c.cancelFirst;
    }
}

// A request whose work ends inside its own Execute reports the completion
// from there; no second report comes, so dropping it would hang the batch.
TEST_F(BatchRunner, ACompletionDuringExecuteIsRememberedAndTheEntryStaysAlive)
{
    PM::OwningQueue queue;
    // The raw pointer is kept only to install the hook once the runner exists, as the hook needs
    // the runner. The queue owns the entry from PushBack on.
    auto* entry = new CScriptedEntry(journal, "sync", 0, false);
    queue.PushBack(entry);
    queue.PushBack(new CScriptedEntry(journal, "next", 0, false));
    PM::EntryQueueProcessor runner(std::move(queue), &processor);
    entry->duringExecute = [&] {
        runner.ProcessNext();
        journal.events.push_back("back in execute");
    };
    runner.ProcessNext();
    // "back in execute" comes before "delete sync", so the nested ProcessNext neither deleted the
    // running entry nor started "next" beneath it. It was acted on after Execute returned,
    // although IsComplete is false; "next" is then left waiting, hence no result.
    EXPECT_EQ((std::vector<std::string>{"execute sync", "back in execute", "delete sync", "execute next"}),
              journal.events);
    EXPECT_TRUE(journal.results.empty());
}

// A stop that no completion follows (a failed recovery) ends the waiting
// entry as failed: the manager marks the batch and moves it on.
TEST_F(BatchRunner, AFailedWaitingEntryIsReleasedAndTheBatchEndsFailed)
{
    auto runner = Make({{"wait", 0, false}, {"end", 0, true}});
    runner->ProcessNext();
    runner->SetFailed();
    runner->ProcessNext();
    // SetFailed by itself yields no "failed" event, as no entry failed in Execute. The remaining
    // entry still runs, and the mark shows up only in the final 2.
    EXPECT_EQ((std::vector<std::string>{"execute wait", "delete wait", "execute end", "delete end", "finished 2"}),
              journal.events);
}

TEST_F(BatchRunner, DestroyingAWaitingBatchDeletesEverythingWithoutReport)
{
    auto runner = Make({{"wait", 0, false}, {"queued", 0, true}});
    runner->ProcessNext();
    runner.reset();
    // The current entry goes first, then the queued one, which never executed. Destruction sends
    // no end report, so an owner that drops a batch must not wait for one.
    EXPECT_EQ((std::vector<std::string>{"execute wait", "delete wait", "delete queued"}), journal.events);
    EXPECT_TRUE(journal.results.empty());
}

// The protocol manager deletes the runner and posts the next batch from
// inside the end report (the sanitizer build catches a touch after it).
TEST_F(BatchRunner, TheProcessorMayReplaceTheRunnerInsideTheEndReport)
{
    std::unique_ptr<PM::EntryQueueProcessor> runner = Make({{"one", 0, true}});
    int batches = 0;
    // The first end report replaces the runner that is making it and starts batch "two", whose own
    // end report arrives nested in this one and resets the pointer. With batches at 2 both runners
    // are gone while the outer ProcessNext calls are still returning, so the runner must not use
    // its members after the report.
    processor.onFinished = [&](int) {
        if (++batches == 1) {
            runner = Make({{"two", 0, true}});
            runner->ProcessNext();
        } else {
            runner.reset();
        }
    };
    runner->ProcessNext();
    EXPECT_EQ(2, batches);
    EXPECT_EQ(nullptr, runner);
}

// A disconnect can arrive from inside a request; the protocol manager then
// deletes the runner while the entry's Execute is still on the stack.
TEST_F(BatchRunner, ARunnerDeletedInsideARequestLetsTheRequestFinishFirst)
{
    PM::OwningQueue queue;
    auto* entry = new CScriptedEntry(journal, "request", 0, false);
    queue.PushBack(entry);
    queue.PushBack(new CScriptedEntry(journal, "queued", 0, true));
    auto runner = std::make_unique<PM::EntryQueueProcessor>(std::move(queue), &processor);
    entry->duringExecute = [&] {
        runner.reset();
        journal.events.push_back("request still running");
    };
    runner->ProcessNext();
    // Deleting the runner frees the queued entry at once, but the running one survives until its
    // Execute has returned; otherwise the hook and the rest of Execute would work on a deleted
    // object.
    EXPECT_EQ((std::vector<std::string>{"execute request", "delete queued", "request still running", "delete request"}),
              journal.events);
    EXPECT_TRUE(journal.results.empty());
}

// Clear drops the queue at once and leaves the running entry alive until Execute returns. The
// batch then counts as ended without a result, and a later ProcessNext does not make up for the
// missing report.
TEST_F(BatchRunner, ABatchClearedInsideARequestEndsWithoutReport)
{
    PM::OwningQueue queue;
    auto* entry = new CScriptedEntry(journal, "request", 0, true);
    queue.PushBack(entry);
    queue.PushBack(new CScriptedEntry(journal, "queued", 0, true));
    PM::EntryQueueProcessor runner(std::move(queue), &processor);
    entry->duringExecute = [&] { runner.Clear(); };
    runner.ProcessNext();
    EXPECT_EQ((std::vector<std::string>{"execute request", "delete queued", "delete request"}), journal.events);
    EXPECT_TRUE(runner.HasEnded());
    runner.ProcessNext();
    EXPECT_TRUE(journal.results.empty());
}

// As with the end report, the runner may be gone when OnEntryFailed returns. It must then stop:
// "queued" is deleted without being executed, and no result follows.
TEST_F(BatchRunner, ARunnerDeletedInsideAFailureReportStopsThere)
{
    std::unique_ptr<PM::EntryQueueProcessor> runner = Make({{"bad", 1, true}, {"queued", 0, true}});
    processor.onFailed = [&] { runner.reset(); };
    runner->ProcessNext();
    EXPECT_EQ((std::vector<std::string>{"execute bad", "failed failed bad", "delete bad", "delete queued"}),
              journal.events);
    EXPECT_TRUE(journal.results.empty());
}

// Append takes ownership in either case. While the batch waits, the entry is queued and true
// returned; after the end it is deleted and false returned, so the caller must not touch the
// pointer after a refusal.
TEST_F(BatchRunner, AppendedEntriesRunInOrderAndNoneAfterTheEnd)
{
    auto runner = Make({{"wait", 0, false}});
    runner->ProcessNext();
    EXPECT_TRUE(runner->Append(new CScriptedEntry(journal, "status", 0, true)));
    runner->ProcessNext();
    EXPECT_EQ(
        (std::vector<std::string>{"execute wait", "delete wait", "execute status", "delete status", "finished 0"}),
        journal.events);
    EXPECT_FALSE(runner->Append(new CScriptedEntry(journal, "late", 0, true)));
    EXPECT_EQ("delete late", journal.events.back());
}

namespace {

// A display that journals each call by name and returns answer from it: 0 accepts the request,
// another value refuses it.
class CFakeUi : public Kolm::UIManager::ICommand
{
public:
    int Info() override { return Call("info"); }
    int Begin() override { return Call("begin"); }
    int End() override { return Call("end"); }
    int Text(const wxString& text) override { return Call("text " + text.ToStdString()); }
    int Progress(int) override { return Call("progress"); }
    int ShutdownNoAck() override { return Call("shutdown"); }

    int answer = 0;
    std::vector<std::string> calls;

private:
    int Call(const std::string& name)
    {
        calls.push_back(name);
        return answer;
    }
};

} // namespace

// Runs each display entry twice, once accepted and once refused. Info, begin and end stay
// incomplete after a successful Execute and so hold a batch, while text and shutdown are done at
// once.
TEST(UiEntries, CallTheDisplayAndNameTheStepThatWasRefused)
{
    struct SCase
    {
        std::function<PM::CQueueEntry*(Kolm::UIManager::ICommand*)> make;
        const char* call;
        const char* refused;
        bool complete;
    };
    const SCase cases[] = {
        {[](auto* ui) { return new PM::CUIReqInfo(ui); }, "info", "Unable to execute UIInfo", false},
        {[](auto* ui) { return new PM::CUIReqBegin(ui); }, "begin", "Unable to execute UIBegin", false},
        {[](auto* ui) { return new PM::CUIReqEnd(ui); }, "end", "Unable to execute UIEnd", false},
        {[](auto* ui) { return new PM::CUIReqText(ui, "Hello"); }, "text Hello", "Unable to execute UIReqText", true},
        {[](auto* ui) { return new PM::CUIShutdownNoAck(ui); }, "shutdown", "Unable to execute UIShutdown", true},
    };
    for (const SCase& c : cases) {
        CFakeUi ui;
        std::unique_ptr<PM::CQueueEntry> sent(c.make(&ui));
        EXPECT_EQ(0, sent->Execute()) << c.call;
        EXPECT_EQ(c.complete, sent->IsComplete()) << c.call;
        EXPECT_TRUE(sent->GetFailureTexts().message.empty());
        EXPECT_EQ(std::vector<std::string>{c.call}, ui.calls);

        ui.answer = 2;
        std::unique_ptr<PM::CQueueEntry> refused(c.make(&ui));
        // The display refused with 2 but Execute returns 1: the entry reports that it failed, not
        // the display's own code. Only the message is filled in, leaving caption and detail empty.
        EXPECT_EQ(1, refused->Execute()) << c.call;
        EXPECT_EQ(c.refused, refused->GetFailureTexts().message);
        EXPECT_TRUE(refused->GetFailureTexts().caption.empty());
        EXPECT_TRUE(refused->GetFailureTexts().detail.empty());
    }

    // A missing display is an ordinary failure with its own message, not a crash.
    PM::CUIReqInfo noUi(nullptr);
    EXPECT_EQ(1, noUi.Execute());
    EXPECT_EQ("UIManager is null", noUi.GetFailureTexts().message);
}

// Without a handler there is nothing to switch and no answer to wait for.
TEST(UiEntries, EnablesWithoutAHandlerAreDoneAtOnce)
{
    PM::CInstrCtrlEnable control(nullptr, false);
    EXPECT_EQ(0, control.Execute());
    EXPECT_TRUE(control.IsComplete());
    PM::CMIDIXEnable midix(nullptr, false);
    EXPECT_EQ(0, midix.Execute());
    EXPECT_TRUE(midix.IsComplete());
}

namespace {

// The protocol manager's side of the two handlers: every answer ends the
// waiting entry.
class CSwitchOwner : public Kolm::Protocol::InstrCtrl::IInstrCtrl, public Kolm::Protocol::MIDIX::IMIDIX
{
public:
    // The two handlers report through overloads that differ only in their parameters; both end up
    // in Done, so the order of answers is kept in one list.
    void OnEnableDone(int code, const wxString&) override { Done(code); }
    void OnStroke(const Kolm::Protocol::InstrCtrl::CStrokeEvent&) override {}
    void OnEnableDone(int status) override { Done(status); }
    void OnNote(const Kolm::Protocol::MIDIX::CMIDIXEvent&) override {}

    PM::EntryQueueProcessor* runner = nullptr;
    std::vector<int> answers;

private:
    void Done(int code)
    {
        // Recorded before the runner moves on, because ProcessNext may execute the next entry and
        // bring further answers.
        answers.push_back(code);
        if (runner)
            runner->ProcessNext();
    }
};

} // namespace

// A switch goes out with its flag and the entry waits for the handler's
// answer, which arrives as a reply or, without one, after the time-out.
TEST_F(BatchRunner, SwitchEntriesWaitForTheHandlersAnswer)
{
    // The port, owner and handlers are declared before the queue and runner that point to them, so
    // they are destroyed after them.
    OrvanneTest::CLoopbackPort port;
    CSwitchOwner owner;
    Kolm::Protocol::InstrCtrl::CInstrCtrl control(&port, 3, &owner);
    Kolm::Protocol::MIDIX::CMIDIX midix(&port, &owner);
    port.NotifyOpen();
    // Nothing replies to the MIDIX frame in this test, so this time-out is what ends the second
    // entry; it has to expire within the kWaitMs of the pump below.
    midix.SetReplyTimeoutForTest(20);

    PM::OwningQueue queue;
    queue.PushBack(new PM::CInstrCtrlEnable(&control, false));
    queue.PushBack(new PM::CMIDIXEnable(&midix, true));
    PM::EntryQueueProcessor runner(std::move(queue), &processor);
    owner.runner = &runner;
    runner.ProcessNext();
    // Only the first switch has been sent; the second stays queued until the first is answered.
    // The payload 00 is the false flag, and the 3 is the number given to the control handler
    // above.
    ASSERT_EQ(1u, port.sent.size());
    EXPECT_EQ(OrvanneTest::Frame(10, 3, 16, OrvanneTest::Hex("00")), port.sent[0]);
    EXPECT_TRUE(journal.results.empty());

    // The instrument-control reply (status 0) lets the batch go on.
    port.ReceiveBytes(OrvanneTest::Frame(10, 3, 17, OrvanneTest::Hex("00")));
    // The reply was handled inside ReceiveBytes: the handler called OnEnableDone, which called
    // ProcessNext, which executed the MIDIX entry. Its payload 01 is the true flag.
    ASSERT_EQ(2u, port.sent.size());
    EXPECT_EQ(OrvanneTest::Frame(13, 0, 0, OrvanneTest::Hex("01")), port.sent[1]);
    EXPECT_TRUE(journal.results.empty());
    // MIDIX never answers: its time-out is the answer.
    ASSERT_TRUE(OrvanneTest::PumpUntil([&] { return !journal.results.empty(); }, OrvanneTest::kWaitMs));
    EXPECT_EQ((std::vector<int>{0, Kolm::Protocol::MIDIX::CMIDIX::kTimeoutStatus}), owner.answers);
    // The time-out status does not fail the batch: the owner only calls ProcessNext and never
    // SetFailed, so the result stays 0.
    EXPECT_EQ(std::vector<int>{0}, journal.results);
}
