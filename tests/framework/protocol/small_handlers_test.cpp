// The Ctrl, UI, instrument-control and MIDIX handlers on a loopback port,
// answered with frames written by hand.

#include <gtest/gtest.h>

#include <memory>

#include "eventloop.h"
#include "framework/protocol/ctrl/ctrlprotocol.h"
#include "framework/protocol/instrctrl/instrctrl.h"
#include "framework/protocol/midix/midix.h"
#include "framework/protocol/ui/uiprotocol.h"
#include "shared/port/loopbackport.h"

using namespace OrvanneTest;
using namespace ProtocolTest;

namespace {

// --- Ctrl ------------------------------------------------------------------

class CCtrlOwner : public Kolm::Protocol::Ctrl::ICtrlProtocol
{
public:
    void OnProtocolList(int result) override
    {
        // Stored before the reset, which destroys the handler making this call; the owner's own
        // members outlive it.
        results.push_back(result);
        if (deleteOnResult)
            handler.reset();
    }
    std::vector<int> results;
    bool deleteOnResult = false;
    std::unique_ptr<Kolm::Protocol::Ctrl::CCtrlProtocol> handler;
};

// Follows one handler through an unasked list, a query, a reply of the wrong version, a good list
// and an empty one. A version of -1 means no list has been taken yet, while 0 means the list was
// taken and the protocol is not in it.
TEST(CtrlProtocol, AsksOnceAndStoresTheList)
{
    CLoopbackPort port;
    CCtrlOwner owner;
    owner.handler = std::make_unique<Kolm::Protocol::Ctrl::CCtrlProtocol>(&port, &owner);
    auto& ctrl = *owner.handler;
    port.NotifyOpen();
    for (int id = 0; id < 16; ++id) {
        EXPECT_FALSE(ctrl.IsProtocolPresent(id));
        EXPECT_EQ(ctrl.GetProtocolVersion(id), -1);
    }
    // A list nobody asked for changes nothing.
    port.ReceiveBytes(Frame(7, 0, 3, Hex("01 0C07")));
    EXPECT_EQ(ctrl.GetProtocolVersion(12), -1);

    ASSERT_EQ(ctrl.QueryProtocolsAsync(), 0);
    ASSERT_EQ(port.sent.size(), 1u);
    // Four 4-byte words and a two-byte tail make 18 bytes, the 0x12 in the first word. Protocol 7,
    // version 0 and message 2 follow it.
    EXPECT_EQ(port.sent[0], Hex("00000012 00000007 00000000 00000002 6791"));
    // A second query while the first waits returns 2 and puts nothing on the wire.
    EXPECT_EQ(ctrl.QueryProtocolsAsync(), 2);
    EXPECT_EQ(port.sent.size(), 1u);

    // Another version is dropped; the list itself is kept.
    port.ReceiveBytes(Frame(7, 1, 3, Hex("01 0C07")));
    EXPECT_TRUE(owner.results.empty());
    // A count of 3, then pairs of id and version: 0C07 is protocol 12 at version 7, 0601 is 6 at
    // version 1 and 1403 is 20 at version 3. The last lies beyond the ids 0 to 15 checked below.
    port.ReceiveBytes(Frame(7, 0, 3, Hex("03 0C07 0601 1403")));
    EXPECT_EQ(owner.results, std::vector<int>{0});
    for (int id = 0; id < 16; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ctrl.IsProtocolPresent(id), id == 12 || id == 6);
        EXPECT_EQ(ctrl.GetProtocolVersion(id), id == 12 ? 7 : id == 6 ? 1 : 0);
    }

    // An empty list is a list: every protocol absent, result 0.
    ASSERT_EQ(ctrl.QueryProtocolsAsync(), 0);
    // The next reply destroys the handler and leaves ctrl dangling, so the checks after it go
    // through owner and port.
    owner.deleteOnResult = true;
    port.ReceiveBytes(Frame(7, 0, 3, Hex("00")));
    EXPECT_EQ(owner.results, (std::vector<int>{0, 0}));
    EXPECT_FALSE(owner.handler) << "the owner may delete the handler from the call";
    EXPECT_FALSE(port.IsRegistered(nullptr));
}

// Covers the reply timer: its report, the state it leaves behind, and deletion of the handler from
// inside that report.
TEST(CtrlProtocol, SilenceEndsWithResultOne)
{
    CLoopbackPort port;
    CCtrlOwner owner;
    owner.handler = std::make_unique<Kolm::Protocol::Ctrl::CCtrlProtocol>(&port, &owner);
    port.NotifyOpen();
    owner.handler->SetReplyTimeoutForTest(20);
    ASSERT_EQ(owner.handler->QueryProtocolsAsync(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !owner.results.empty(); }, kWaitMs));
    EXPECT_EQ(owner.results, std::vector<int>{1});
    // Still -1 and not 0, since silence is not taken for an empty list.
    EXPECT_EQ(owner.handler->GetProtocolVersion(0), -1);
    // The query is over: a new one may go out, and the late reply is not taken.
    port.ReceiveBytes(Frame(7, 0, 3, Hex("01 0C07")));
    EXPECT_EQ(owner.handler->GetProtocolVersion(12), -1);
    ASSERT_EQ(owner.handler->QueryProtocolsAsync(), 0);

    // The owner deletes the handler from the time-out's report, as the port
    // manager does.
    owner.deleteOnResult = true;
    ASSERT_TRUE(PumpUntil([&] { return owner.results.size() == 2; }, kWaitMs));
    EXPECT_FALSE(owner.handler);
    // Pumps for longer than the 20 ms reply wait, so a timer left behind by the handler would have
    // come due.
    ASSERT_TRUE(PumpPast(30)); // the deleted handler's timer never fires
}

// --- UI protocol -----------------------------------------------------------

class CUIFinish : public Kolm::Protocol::UI::IUIFinish
{
public:
    void OnBegin(bool failed) override { log.push_back(failed ? "begin failed" : "begin"); }
    void OnEnd(bool failed) override { log.push_back(failed ? "end failed" : "end"); }
    // Logs the result and the count; the displays themselves are checked through GetDisplays.
    void OnInfo(int result, unsigned count, const Kolm::Protocol::UI::SDisplay*) override
    {
        log.push_back("info " + std::to_string(result) + " " + std::to_string(count));
    }
    std::vector<std::string> log;
};

using Kolm::Protocol::UI::CUIProtocol;

// The calls return 0 when the request went out, 2 while another request waits and 3 while the
// displays are unknown. GetState reads 1 when idle and 3 while a begin waits.
TEST(UIProtocol, RequestsAcknowledgementsAndRefusals)
{
    CLoopbackPort port;
    CUIFinish finish;
    CUIProtocol ui(&port, &finish);
    port.NotifyOpen();

    EXPECT_EQ(ui.Text("Hi"), 3) << "no display known yet";
    EXPECT_EQ(ui.Progress(5), 3);
    ASSERT_EQ(ui.Info(), 0);
    EXPECT_EQ(port.sent.back(), Frame(6, 1, 4, {}));
    EXPECT_EQ(ui.Begin(), 2);
    // A four-byte result of 0, a count of 2, then three bytes for each display: 000114 and 00022A.
    // The width 0x14, or 20, is the last byte of the first one.
    port.ReceiveBytes(Frame(6, 1, 5, Hex("00000000 02 000114 00022A")));
    EXPECT_EQ(finish.log.back(), "info 0 2");
    EXPECT_EQ(ui.GetDisplays()[0].width, 0x14);
    EXPECT_EQ(ui.GetState(), 1);

    ASSERT_EQ(ui.Text("Hi"), 0);
    // Three zero bytes, the length 2, then 48 69, the ASCII codes of "Hi". Progress is accepted
    // straight afterwards, so a text does not leave the handler waiting for a reply.
    EXPECT_EQ(port.sent.back(), Frame(6, 1, 6, Hex("000000 00000002 4869")));
    ASSERT_EQ(ui.Progress(42), 0);
    EXPECT_EQ(port.sent.back(), Frame(6, 1, 7, Hex("0000002A"))) << "one-line display";

    ASSERT_EQ(ui.Begin(), 0);
    EXPECT_EQ(ui.Text("x"), 2) << "refused while a begin waits";
    port.ReceiveBytes(Frame(6, 1, 3, Hex("00000000"))); // an end nobody asked for
    // Still 3: message 3 acknowledges an end, so it must not finish the waiting begin.
    EXPECT_EQ(ui.GetState(), 3);
    // Message 1 does answer the begin, and its nonzero result, here 4, counts as a failure.
    port.ReceiveBytes(Frame(6, 1, 1, Hex("00000004")));
    EXPECT_EQ(finish.log.back(), "begin failed");
    EXPECT_EQ(ui.GetState(), 1);

    // A failed end is reported and the protocol stays usable.
    ASSERT_EQ(ui.End(), 0);
    port.ReceiveBytes(Frame(6, 1, 3, Hex("00000001")));
    EXPECT_EQ(finish.log.back(), "end failed");
    EXPECT_EQ(ui.Begin(), 0);
    port.ReceiveBytes(Frame(6, 1, 1, Hex("00000000")));
    EXPECT_EQ(finish.log.back(), "begin");

    // So is a failed info, which keeps the displays held before.
    ASSERT_EQ(ui.Info(), 0);
    port.ReceiveBytes(Frame(6, 1, 5, Hex("00000001 00")));
    EXPECT_EQ(finish.log.back(), "info 1 0");
    // The failed reply carried a count of 0, yet the two displays from the first info remain.
    EXPECT_EQ(ui.GetDisplayCount(), 2u);
    EXPECT_EQ(ui.Info(), 0);
}

// A wait can end by the timer or by a port error. Both come through the same callback as a refusal
// by the device, and both return the handler to idle.
TEST(UIProtocol, TimeoutsAndPortErrorsEndTheWaitAsFailures)
{
    CLoopbackPort port;
    CUIFinish finish;
    CUIProtocol ui(&port, &finish);
    port.NotifyOpen();
    ui.SetReplyTimeoutForTest(20);

    ASSERT_EQ(ui.Begin(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !finish.log.empty(); }, kWaitMs));
    EXPECT_EQ(finish.log, std::vector<std::string>{"begin failed"});
    EXPECT_EQ(ui.GetState(), 1);

    // A port error while idle changes nothing; while an end waits it fails it.
    port.NotifyError({2, 0});
    // Still the one entry from the timed-out begin.
    EXPECT_EQ(finish.log.size(), 1u);
    ASSERT_EQ(ui.End(), 0);
    port.NotifyError({2, 0});
    EXPECT_EQ(finish.log.back(), "end failed");
    // Its late acknowledgement is dropped, and the timer no longer runs.
    port.ReceiveBytes(Frame(6, 1, 3, Hex("00000000")));
    // 60 ms is three times the reply wait, so a timer still running for the failed end would add a
    // third entry.
    ASSERT_TRUE(PumpPast(60));
    EXPECT_EQ(finish.log.size(), 2u);
    EXPECT_EQ(ui.Info(), 0);
}

// --- instrument control and MIDIX ------------------------------------------

class CInstrOwner : public Kolm::Protocol::InstrCtrl::IInstrCtrl
{
public:
    void OnEnableDone(int code, const wxString& text) override
    {
        log.push_back(std::to_string(code) + " " + text.ToStdString());
    }
    void OnStroke(const Kolm::Protocol::InstrCtrl::CStrokeEvent& e) override
    {
        // Kind, word, byteC and byteH, in the order the expected strings below use.
        log.push_back("stroke " + std::to_string(e.m_kind) + " " + std::to_string(e.m_word) + " " +
                      std::to_string(e.m_byteC) + " " + std::to_string(e.m_byteH));
        EXPECT_EQ(e.GetEventType(), Kolm::Protocol::InstrCtrl::EVT_INSTRCTRL_STROKE);
    }
    std::vector<std::string> log;
};

// Runs the same exchange for versions 2 and 3, whose stroke frames differ by one trailing byte.
// The state is 1 before the port opens, 0 when idle and 18 while the switch waits for its
// acknowledgement.
TEST(InstrCtrlHandler, SwitchStrokesAndReports)
{
    for (uint32_t version : {2u, 3u}) {
        SCOPED_TRACE(version);
        CLoopbackPort port;
        CInstrOwner owner;
        Kolm::Protocol::InstrCtrl::CInstrCtrl ic(&port, version, &owner);
        EXPECT_EQ(ic.GetState(), 1);
        port.NotifyOpen();
        EXPECT_EQ(ic.GetState(), 0);

        EXPECT_TRUE(ic.StrokeEnable(true));
        EXPECT_EQ(port.sent.back(), Frame(10, version, 16, Hex("01")));
        EXPECT_EQ(ic.GetState(), 18);
        port.ReceiveBytes(Frame(10, version, 17, Hex("05")));
        // The acknowledgement's byte is passed on as the code, and a nonzero one brings the
        // failure text with it.
        EXPECT_EQ(owner.log.back(), "5 StrokePlayedEnable failed");
        EXPECT_EQ(ic.GetState(), 0);
        // Unasked acknowledgements still report and return to idle.
        port.ReceiveBytes(Frame(10, version, 17, Hex("00")));
        EXPECT_EQ(owner.log.back(), "0 Success");

        // Version 3 adds a last byte, which arrives as m_byteH; version 2 has none and the field
        // reads 0.
        const char* tail = version >= 3 ? "09" : "";
        port.ReceiveBytes(
            Frame(10, version, 256, Hex(std::string("07 00 2A 0000003C 00000000 00000000 00000000") + tail)));
        // The leading 07 is reported as kind 2, 0x3C is the word 60 and 0x2A is byteC 42.
        EXPECT_EQ(owner.log.back(), version >= 3 ? "stroke 2 60 42 9" : "stroke 2 60 42 0");
        port.ReceiveBytes(
            Frame(10, version, 256, Hex(std::string("01 00 00 00000001 00000000 00000000 00000000") + tail)));
        // Compares the first eight characters, "stroke 1", so this checks the kind and leaves the
        // other fields open.
        EXPECT_EQ(owner.log.back().substr(0, 8), "stroke 1");
    }
}

// Each wait must end in a single report, whether the timer or a port error ends it.
TEST(InstrCtrlHandler, TimeoutAndPortErrorsAreReportedOnce)
{
    CLoopbackPort port;
    CInstrOwner owner;
    Kolm::Protocol::InstrCtrl::CInstrCtrl ic(&port, 3, &owner);
    port.NotifyOpen();
    ic.SetReplyTimeoutForTest(20);
    port.NotifyError({3, 0});
    EXPECT_TRUE(owner.log.empty()) << "idle: nothing to report";

    ASSERT_TRUE(ic.StrokeEnable(true));
    ASSERT_TRUE(PumpUntil([&] { return !owner.log.empty(); }, kWaitMs));
    EXPECT_EQ(owner.log, std::vector<std::string>{"8 Timeout: No reply from synth"});
    // A timeout leaves state 2, not the idle 0, yet the next StrokeEnable is still accepted.
    EXPECT_EQ(ic.GetState(), 2);

    ASSERT_TRUE(ic.StrokeEnable(false));
    port.NotifyError({2, 0});
    // The port's code 2 reaches the owner as code 1 with the CRC text, so the two numberings are
    // not the same.
    EXPECT_EQ(owner.log.back(), "1 Message CRC error");
    ASSERT_TRUE(PumpPast(60));
    EXPECT_EQ(owner.log.size(), 2u) << "no second report from the timer";
}

class CMidixOwner : public Kolm::Protocol::MIDIX::IMIDIX
{
public:
    void OnEnableDone(int status) override { log.push_back("enable " + std::to_string(status)); }
    void OnNote(const Kolm::Protocol::MIDIX::CMIDIXEvent& e) override
    {
        log.push_back("note " + std::to_string(e.m_kind) + " " + std::to_string(e.m_word2) + " " +
                      std::to_string(e.m_word3));
    }
    std::vector<std::string> log;
};

// Puts acknowledgement, notes and port close into one log to check their order, then lets a second
// enable run out of time.
TEST(MIDIXHandler, SwitchNotesCloseAndSilence)
{
    CLoopbackPort port;
    CMidixOwner owner;
    Kolm::Protocol::MIDIX::CMIDIX mx(&port, &owner);
    port.NotifyOpen();
    mx.SetReplyTimeoutForTest(20);

    EXPECT_TRUE(mx.UpstreamEnable(true));
    EXPECT_EQ(port.sent.back(), Frame(13, 0, 0, Hex("01")));
    port.ReceiveBytes(Frame(13, 0, 1, Hex("00000000")));
    // The log shows the second and third words, 0x3C as 60 and 0x64 as 100. Message 2 is reported
    // as kind 0 and message 5 as kind 1.
    port.ReceiveBytes(Frame(13, 0, 2, Hex("00000001 0000003C 00000064")));
    port.ReceiveBytes(Frame(13, 0, 5, Hex("00000001 0000003C 00000000")));
    port.NotifyClose();
    // Closing the port yields an event of its own, kind 2 with both words zero.
    EXPECT_EQ(owner.log, (std::vector<std::string>{"enable 0", "note 0 60 100", "note 1 60 0", "note 2 0 0"}));

    // An enable that is never answered ends as a failure.
    port.NotifyOpen();
    EXPECT_TRUE(mx.UpstreamEnable(true));
    // Four entries are already logged, so the fifth is the timeout's. The 20 ms wait set before
    // the close still applies after reopening.
    ASSERT_TRUE(PumpUntil([&] { return owner.log.size() == 5; }, kWaitMs));
    EXPECT_EQ(owner.log.back(), "enable -1");
}

} // namespace
