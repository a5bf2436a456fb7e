#pragma once

#include <wx/string.h>

#include "framework/protocolmanager/queueentry.h"

namespace Kolm::UIManager {
class ICommand;
}
namespace Kolm::Protocol::InstrCtrl {
class CInstrCtrl;
}
namespace Kolm::Protocol::MIDIX {
class CMIDIX;
}

namespace Kolm::ProtocolManager {

// An entry that drives the instrument's display. A null UI manager refuses
// every step.
class CUIReqBase : public CQueueEntry
{
protected:
    explicit CUIReqBase(Kolm::UIManager::ICommand* ui) : m_ui(ui) {}
    // 0 when the step went out; otherwise the failure message is set.
    int Run(int code, const char* message);

    Kolm::UIManager::ICommand* m_ui; // not owned
};

// Waits for the display's acknowledgement.
class CUIReqInfo : public CUIReqBase
{
public:
    explicit CUIReqInfo(Kolm::UIManager::ICommand* ui) : CUIReqBase(ui) {}
    int Execute() override;
    bool IsComplete() override { return false; }
};

class CUIReqBegin : public CUIReqBase
{
public:
    explicit CUIReqBegin(Kolm::UIManager::ICommand* ui) : CUIReqBase(ui) {}
    int Execute() override;
    bool IsComplete() override { return false; }
};

class CUIReqEnd : public CUIReqBase
{
public:
    explicit CUIReqEnd(Kolm::UIManager::ICommand* ui) : CUIReqBase(ui) {}
    int Execute() override;
    bool IsComplete() override { return false; }
};

// Not acknowledged: done once sent.
class CUIReqText : public CUIReqBase
{
public:
    CUIReqText(Kolm::UIManager::ICommand* ui, const wxString& text) : CUIReqBase(ui), m_text(text) {}
    int Execute() override;
    bool IsComplete() override { return true; }

private:
    wxString m_text;
};

// Not acknowledged: done once sent.
class CUIShutdownNoAck : public CUIReqBase
{
public:
    explicit CUIShutdownNoAck(Kolm::UIManager::ICommand* ui) : CUIReqBase(ui) {}
    int Execute() override;
    bool IsComplete() override { return true; }
};

// Switches the instrument's stroke reports and waits for the handler's
// answer (a reply or its time-out). Without a handler it is done at once; a
// switch whose reply timer did not start fails, as no answer would come.
class CInstrCtrlEnable : public CQueueEntry
{
public:
    CInstrCtrlEnable(Kolm::Protocol::InstrCtrl::CInstrCtrl* handler, bool enable) : m_handler(handler), m_enable(enable)
    {}
    int Execute() override;
    bool IsComplete() override { return !m_waiting; }

private:
    Kolm::Protocol::InstrCtrl::CInstrCtrl* m_handler; // not owned
    bool m_enable;
    bool m_waiting = false;
};

// Switches upstream notes; like CInstrCtrlEnable it waits for the answer.
class CMIDIXEnable : public CQueueEntry
{
public:
    CMIDIXEnable(Kolm::Protocol::MIDIX::CMIDIX* handler, bool enable) : m_handler(handler), m_enable(enable) {}
    int Execute() override;
    bool IsComplete() override { return !m_waiting; }

private:
    Kolm::Protocol::MIDIX::CMIDIX* m_handler; // not owned
    bool m_enable;
    bool m_waiting = false;
};

} // namespace Kolm::ProtocolManager
