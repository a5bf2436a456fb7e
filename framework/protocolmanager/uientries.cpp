#include "framework/protocolmanager/uientries.h"

#include "framework/protocol/instrctrl/instrctrl.h"
#include "framework/protocol/midix/midix.h"
#include "framework/uimanager/uimanager.h"

namespace Kolm::ProtocolManager {

int CUIReqBase::Run(int code, const char* message)
{
    if (code == 0)
        return 0;
    SetFailure(wxString::FromUTF8(message));
    return 1;
}

int CUIReqInfo::Execute()
{
    if (!m_ui) {
        SetFailure(wxT("UIManager is null"));
        return 1;
    }
    return Run(m_ui->Info(), "Unable to execute UIInfo");
}

int CUIReqBegin::Execute()
{
    return m_ui ? Run(m_ui->Begin(), "Unable to execute UIBegin") : Run(1, "Unable to execute UIBegin");
}

int CUIReqEnd::Execute()
{
    return m_ui ? Run(m_ui->End(), "Unable to execute UIEnd") : Run(1, "Unable to execute UIEnd");
}

int CUIReqText::Execute()
{
    return m_ui ? Run(m_ui->Text(m_text), "Unable to execute UIReqText") : Run(1, "Unable to execute UIReqText");
}

int CUIShutdownNoAck::Execute()
{
    return m_ui ? Run(m_ui->ShutdownNoAck(), "Unable to execute UIShutdown") : Run(1, "Unable to execute UIShutdown");
}

// The handlers answer a switch with a reply or, once their reply timer has
// run out, a failure; the protocol manager decides on that answer. Without a
// handler there is nothing to switch, and without a running timer no answer
// would come, so neither case leaves the batch waiting.
int CInstrCtrlEnable::Execute()
{
    m_waiting = false;
    if (!m_handler)
        return 0;
    if (!m_handler->StrokeEnable(m_enable)) {
        SetFailure(wxT("Failed to enable instrument control"));
        return 1;
    }
    m_waiting = true;
    return 0;
}

int CMIDIXEnable::Execute()
{
    m_waiting = false;
    if (!m_handler)
        return 0;
    if (!m_handler->UpstreamEnable(m_enable)) {
        SetFailure(wxT("Failed to enable MIDIX"));
        return 1;
    }
    m_waiting = true;
    return 0;
}

} // namespace Kolm::ProtocolManager
