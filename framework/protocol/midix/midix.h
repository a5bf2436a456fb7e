#pragma once

#include <wx/event.h>

#include "framework/port/timeouthandler.h"
#include "shared/protocol/midix/midixbase.h"

namespace Kolm::Protocol::MIDIX {

// One upstream note (kind 0 on, 1 off) or the end of the link (kind 2),
// valid only during the callback. A plain toolkit event, as the engine links
// no GUI.
class CMIDIXEvent : public wxEvent
{
public:
    enum EKind {
        NoteOn = 0,
        NoteOff = 1,
        PortClosed = 2,
    };
    CMIDIXEvent(int kind = NoteOn, int word2 = 0, int word3 = 0);
    wxEvent* Clone() const override { return new CMIDIXEvent(*this); }

    int m_kind;
    int m_word2;
    int m_word3;
};

wxDECLARE_EVENT(EVT_MIDIX_NOTE, CMIDIXEvent);

// Results of MIDIX, implemented by the protocol manager.
class IMIDIX
{
public:
    virtual ~IMIDIX() = default;
    // The instrument's status word; kTimeoutStatus when it never answered.
    virtual void OnEnableDone(int status) = 0;
    virtual void OnNote(const CMIDIXEvent& event) = 0;
};

// The computer side of MIDIX: switches upstream notes and passes each note
// on.
//
// Threads: user-interface thread only; its send buffer is process-wide and
// used only there.
class CMIDIX : public Pryd::Protocol::MIDIX::CMIDIXBase, public Port::CTimeoutHandler
{
public:
    static constexpr int kReplyTimeoutMs = 60000;
    // Reported as the status of a switch that was never answered, so that a
    // batch waiting for it ends as failed.
    static constexpr int kTimeoutStatus = -1;

    CMIDIX(Pryd::Port::CPortBase* port, IMIDIX* callback);
    ~CMIDIX() override;

    // True when the reply timer runs.
    bool UpstreamEnable(bool enable);

    void SetReplyTimeoutForTest(int ms) { m_replyTimeoutMs = ms; }

    void OnClose() override;
    void OnAckUpstreamEnable(const Pryd::Protocol::MIDIX::CAckUpstreamEnable& msg) override;
    void OnNoteOn(const Pryd::Protocol::MIDIX::CNoteOn& msg) override;
    void OnNoteOff(const Pryd::Protocol::MIDIX::CNoteOff& msg) override;
    void OnTimeout() override;

private:
    IMIDIX* m_callback; // not owned
    int m_replyTimeoutMs = kReplyTimeoutMs;
};

} // namespace Kolm::Protocol::MIDIX
