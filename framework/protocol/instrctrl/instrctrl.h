#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include "framework/port/timeouthandler.h"
#include "shared/protocol/instrctrl/instrctrlbase.h"

namespace Kolm::Protocol::InstrCtrl {

// One stroke report of the instrument, valid only during the callback. A
// plain toolkit event: the engine links no GUI, which the command event needs.
class CStrokeEvent : public wxEvent
{
public:
    CStrokeEvent(int kind = 0, int word = 0, int byteC = 0, int byteH = 0);
    wxEvent* Clone() const override { return new CStrokeEvent(*this); }

    int m_kind; // 0 when the stroke's byte a is 0, 1 when it is 1, else 2
    int m_zero = 0;
    int m_word; // the stroke's word d
    int m_byteC;
    int m_byteH; // 0 before version 3
};

wxDECLARE_EVENT(EVT_INSTRCTRL_STROKE, CStrokeEvent);

// Results of instrument control, implemented by the protocol manager.
class IInstrCtrl
{
public:
    virtual ~IInstrCtrl() = default;
    virtual void OnEnableDone(int code, const wxString& text) = 0;
    virtual void OnStroke(const CStrokeEvent& event) = 0;
};

// The computer side of instrument control: switches the instrument's stroke
// reports and passes each report on.
//
// Threads: user-interface thread only; its send buffer is process-wide and
// used only there.
class CInstrCtrl : public Pryd::Protocol::InstrCtrl::CInstrCtrlBase, public Port::CTimeoutHandler
{
public:
    static constexpr int kReplyTimeoutMs = 60000;

    enum EState {
        StateIdle = 0,
        StateClosed = 1,
        StateTimedOut = 2,
        StateEnableSent = 18,
    };

    CInstrCtrl(Pryd::Port::CPortBase* port, uint32_t version, IInstrCtrl* callback);
    ~CInstrCtrl() override;

    // Sends the switch whatever the state; true when the reply timer runs.
    bool StrokeEnable(bool enable);
    int GetState() const { return m_state; }

    void SetReplyTimeoutForTest(int ms) { m_replyTimeoutMs = ms; }

    void OnOpen() override;
    void OnClose() override;
    void OnError(const Pryd::Port::SPortResult& result) override;
    void OnAckStrokeEnable(const Pryd::Protocol::InstrCtrl::CAckStrokeEnable& msg) override;
    void OnAckSetInstrParam(const Pryd::Protocol::InstrCtrl::CAckSetInstrParam& msg) override;
    void OnStroke(const Pryd::Protocol::InstrCtrl::CStroke& msg) override;
    void OnTimeout() override;

private:
    int m_state = StateClosed;
    IInstrCtrl* m_callback; // not owned
    int m_replyTimeoutMs = kReplyTimeoutMs;
};

} // namespace Kolm::Protocol::InstrCtrl
