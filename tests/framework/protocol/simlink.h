#pragma once

// A simulated instrument served in-process on a socket pair, reached through
// the virtual driver as the USB port reaches a device: frames go out as
// asynchronous writes whose completions report OnSent to the sending
// protocol, and one read stays pending, each frame it delivers going through
// the frame layer's checks and dispatch.
//
// Threads: everything on the calling (test) thread; the driver's completion
// queue is drained by Pump, never by a thread of its own.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/completionqueue.h"
#include "platform/usb/driver.h"
#include "shared/port/portusbbase.h"
#include "simulator/instrument.h"

namespace ProtocolTest {

class CSimLink : public Pryd::Port::CPortUSBBase
{
public:
    // Starts an instrument on a fresh store in a private temporary folder.
    explicit CSimLink(Sim::SInstrumentOptions options = Sim::SInstrumentOptions());
    // Reaches an instrument served elsewhere (another process) on the other
    // end of the connected socket, which the link takes over.
    CSimLink(int socketFd, unsigned maxFrameSize);
    // Opens a device interface published in a device directory (an
    // orvanne-sim process).
    CSimLink(const std::string& devicePath, unsigned maxFrameSize);
    ~CSimLink() override;

    bool IsOk() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    // Only for an instrument the link started itself.
    Sim::CInstrument& Instrument() { return *m_sim; }

    // Drains what completed: write notices first, then received frames.
    // Waits up to waitMs for the first completion. Returns the number handled.
    int Pump(int waitMs = 0);
    // Drops the link as a pulled cable would; NotifyClose follows.
    void Unplug();

    int SendSync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out) override;
    int SendAsync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out) override;
    unsigned GetMaxFrameSize() const override { return m_maxFrame; }
    wxString ErrorTextEx(const Pryd::Port::SPortResult& result) const override;
    int Register(Pryd::Port::CProtocolBase* protocol) override;

    uint64_t framesReceived = 0;
    uint64_t refusedFrames = 0;
    // Runs after each frame received and dispatched: a test acts there in
    // the middle of an exchange, which one Pump may carry through whole.
    std::function<void()> onFrame;
    // Runs as each frame goes out, with the name the simulator gives its
    // message ("CReqFileWrite", "UI.CReqBegin"; see Sim::MessageName).
    std::function<void(const std::string& message)> onSend;

private:
    struct SWrite
    {
        Kolm::Platform::USB::SOverlapped ov;
        int sequence = 0;
        Pryd::Port::CProtocolBase* sender = nullptr;
    };
    bool StartRead();
    void Connect(int socketFd);
    void Start();

    std::string m_dir;
    std::unique_ptr<Sim::CInstrument> m_sim;
    Kolm::Platform::USB::HDevice m_device = Kolm::Platform::USB::InvalidDevice;
    std::unique_ptr<Kolm::Platform::USB::CCompletionQueue> m_queue;
    std::vector<uint8_t> m_readBuffer;
    Kolm::Platform::USB::SOverlapped m_readOv;
    std::deque<std::unique_ptr<SWrite>> m_writes;
    int m_sequence = 0;
    unsigned m_maxFrame;
    bool m_ok = false;
    bool m_open = false;
    std::string m_error;
};

// Makes the handler wait `ms` for the reply to each request named `held` and
// the program's own time-out for every other request: the simulator keeps
// that one reply back (silence) or spoils it (a bad CRC), while every healthy
// reply of a loaded machine still comes in time. A handler starts its reply
// timer once the frame has gone, so the time-out set here is the one used.
template <class THandler> void ShortenReplyWaitOf(CSimLink& link, THandler& handler, const std::string& held, int ms)
{
    link.onSend = [&handler, held, ms](const std::string& message) {
        handler.SetReplyTimeoutForTest(message == held ? ms : THandler::kReplyTimeoutMs);
    };
}

} // namespace ProtocolTest
