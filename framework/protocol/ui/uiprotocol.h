#pragma once

#include <vector>

#include <wx/string.h>

#include "framework/port/timeouthandler.h"
#include "shared/protocol/ui/uibase.h"

namespace Kolm::Protocol::UI {

using Pryd::Protocol::UI::SDisplay;

// Receives the acknowledgements of the UI protocol; implemented by the UI
// manager. A reply time-out or a port error while a request waits arrives as
// a failed acknowledgement of that request, so a waiting batch always ends.
class IUIFinish
{
public:
    virtual ~IUIFinish() = default;
    virtual void OnBegin(bool failed) = 0;
    virtual void OnEnd(bool failed) = 0;
    // result 0 with the displays just received; 1 with those held before.
    virtual void OnInfo(int result, unsigned count, const SDisplay* displays) = 0;
};

// The computer side of the UI protocol: begin, end, display information,
// texts and progress for the instrument's own display.
//
// Threads: user-interface thread only; replies come from the port's
// dispatch there and the reply timer is a toolkit timer.
class CUIProtocol : public Pryd::Protocol::UI::CUIBase, public Port::CTimeoutHandler
{
public:
    static constexpr int kReplyTimeoutMs = 60000;
    static constexpr size_t kPacketSize = 4096;

    enum EState {
        StateIdle = 1,
        StateInfo = 2,
        StateBegin = 3,
        StateEnd = 4,
    };
    enum EResult {
        Sent = 0,
        Busy = 2,
        NoDisplay = 3,
    };

    // Registers with the port.
    CUIProtocol(Pryd::Port::CPortBase* port, IUIFinish* finish);
    ~CUIProtocol() override;

    int Info();
    int Begin();
    int End();
    // Text and progress have no reply and need a known display.
    int Progress(int value);
    int Text(const wxString& text);

    int GetState() const { return m_state; }
    unsigned GetDisplayCount() const { return m_displayCount; }
    const SDisplay* GetDisplays() const { return m_displays; }

    void SetReplyTimeoutForTest(int ms) { m_replyTimeoutMs = ms; }

    void OnError(const Pryd::Port::SPortResult& result) override;
    void OnRpyInfo(const Pryd::Protocol::UI::CRpyInfo& msg) override;
    void OnAckEnd(const Pryd::Protocol::UI::CAckEnd& msg) override;
    void OnAckBegin(const Pryd::Protocol::UI::CAckBegin& msg) override;
    void OnTimeout() override;

private:
    int Request(Pryd::Protocol::CBodyMsg& msg, int state);
    void SendFrame(Pryd::Protocol::CBodyMsg& msg);
    // Ends the waiting request as failed and returns to idle.
    void FailPending();

    std::vector<uint8_t> m_packet;
    IUIFinish* m_finish; // not owned
    int m_state = StateIdle;
    unsigned m_displayCount = 0;
    SDisplay m_displays[Pryd::Protocol::UI::kMaxDisplays];
    int m_replyTimeoutMs = kReplyTimeoutMs;
};

} // namespace Kolm::Protocol::UI
