#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include <wx/timer.h>

#include "framework/usb/devicefilter.h"
#include "framework/usb/eventhandlerex.h"
#include "framework/usb/usbresult.h"
#include "shared/port/portusbbase.h"

namespace Kolm {
namespace USB {
class CFactory;
class CStreamDuplex;
class CEvent;
class CResultEvent;
class CIOEvent;
class SUSBDeviceInfo;
} // namespace USB

namespace Port {

// The port whose frames travel over one USB connection: it holds one stream
// at a time, feeds received frames to the frame layer, tells its protocols
// when the device opens, closes or fails, and reports to its owner as port
// events.
//
// Threads: everything runs on the user-interface thread; the stream's
// traffic arrives as queued events. Nothing is locked.
//
// A frame whose handling sends a request is often answered within tens of
// microseconds. The port then waits for that answer briefly and handles it
// at once, instead of letting it take a trip through the event loop (the
// thread's wake-up and the toolkit's pass over its sources and windows cost
// the user-interface thread more than the exchange itself). Such a run of
// answers lasts a few milliseconds at most, so the window stays responsive,
// and stops as soon as any other event is queued, so none is passed by.
//
// The toolkit handles every queued event before it returns to its loop, and
// a conversation with a fast instrument keeps the port's queue filled: a
// thousand files sent in a row would hold the window for a tenth of a
// second. So once the port has spent a turn's worth of the thread on its
// frames, it gives the loop a turn: what reaches it until then is kept in
// order and handled after the loop has polled, with the toolkit's other
// queued events.
class CPortUSB : public CEventHandlerEx, public Pryd::Port::CPortUSBBase
{
public:
    static constexpr int RetryTimerId = 22222;
    static constexpr int RetryDelayMs = 500;
    static constexpr int TurnTimerId = 22223;

    CPortUSB(USB::CFactory* factory, const USB::SDeviceFilter& filter, wxEvtHandler* owner);
    // A port that never opens a device.
    CPortUSB(USB::CFactory* factory, wxEvtHandler* owner);
    ~CPortUSB() override;

    bool IsOpen() const;
    // The device record of the stream; null when the stream holds no slot,
    // an empty record when there is no stream.
    const USB::SUSBDeviceInfo* GetDeviceInfo() const;
    // Refuses the current device and waits for another one.
    virtual bool ResetPort();
    void Close();
    void RecreateStream();
    USB::CStreamDuplex* GetStream() const { return m_stream.get(); }

    int Register(Pryd::Port::CProtocolBase* protocol) override;
    int SendSync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out) override;
    int SendAsync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out) override;
    uint64_t GetUntakenOutput() const override;
    unsigned GetMaxFrameSize() const override { return m_maxFrameSize; }
    wxString ErrorTextEx(const Pryd::Port::SPortResult& result) const override;

    // A USB result as a port code: u + 12 for most codes, 36 for 24 and 25,
    // 45 for anything outside the table.
    static uint32_t PortCodeOf(int32_t usbCode);
    static int32_t UsbCodeOf(uint32_t portCode);

    // How long a run of answers waits for each answer, how long it lasts at
    // most, and how much of the thread the port's frames take before it
    // gives the loop a turn. Tests lengthen them to see runs whatever the
    // machine's load.
    static void SetAnswerRun(std::chrono::microseconds wait, std::chrono::microseconds limit,
                             std::chrono::microseconds turn = DefaultTurn);
    static constexpr std::chrono::microseconds DefaultAnswerWait{4000};
    static constexpr std::chrono::microseconds DefaultRunLimit{4000};
    static constexpr std::chrono::microseconds DefaultTurn{20000};

protected:
    bool TryBefore(wxEvent& event) override;

private:
    void Init();
    void TakeMaxFrameSize();
    bool FromCurrentStream(const USB::CEvent& event) const;
    void PostPortEvent(wxEventType type, const wxString& message);

    void OnDeviceInUse(USB::CEvent& event);
    void OnOpened(USB::CEvent& event);
    void OnRemoved(USB::CEvent& event);
    void OnRead(USB::CIOEvent& event);
    void HandleRead(USB::CIOEvent& event);
    void OnWritten(USB::CIOEvent& event);
    void HandleWritten(USB::CIOEvent& event);
    // Handles a frame or a write's end, then takes the answers that come at once.
    void HandleThenTakeAnswers(const std::function<void()>& handle);
    void TakeAnswersAtOnce(uint64_t sendsBefore);
    void OnEvent(USB::CIOEvent& event);
    void OnError(USB::CResultEvent& event);
    void OnUSBError(const USB::SUSBResult& result);
    void LoseDevice();
    void OnRetry(wxTimerEvent& event);
    void OnSkip(wxEvent& event) { event.Skip(); }
    // Gives the loop a turn: what reaches the port until then waits.
    void GiveTurn();
    void OnLoopPolled(wxTimerEvent& event);
    void OnTurnBack(wxEvent& event);

    USB::CFactory* m_factory;
    std::unique_ptr<USB::CStreamDuplex> m_stream;
    std::unique_ptr<USB::SDeviceFilter> m_filter;
    uint32_t m_maxFrameSize = 0;
    wxTimer m_retryTimer;
    int32_t m_refusedSlot = -1;
    // Frames handed to the stream so far.
    uint64_t m_sends = 0;
    // Frames of the device handled so far.
    uint64_t m_frames = 0;
    bool m_takingAnswers = false;
    // The thread's time spent on frames since the port last gave a turn.
    std::chrono::steady_clock::duration m_spent{};
    // Giving a turn: the timer tells that the loop polled, then a queued
    // event brings the turn back, behind what was queued before it.
    bool m_givingTurn = false;
    wxTimer m_turnTimer;
    // Events that reached the port while it gave its turn, in order.
    std::deque<std::unique_ptr<wxEvent>> m_waiting;
    const wxEvent* m_passing = nullptr;
    // Gone with the port: tells a run of answers that handling one ended it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Port
} // namespace Kolm
