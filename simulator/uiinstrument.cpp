/*
 * Answers display requests on an instrument's port and keeps the nesting depth and the latest text
 * and progress. The object registers itself on the port when built and unregisters when destroyed.
 * Queries, begins and ends are answered through SendMsg, and a non-zero status forced by the hooks
 * replaces the normal outcome. Text and progress are stored without a reply.
 */
#include "simulator/uiinstrument.h"

#include "simulator/ftinstrument.h"
#include "simulator/sendmsg.h"

namespace Sim {

namespace UI = Pryd::Protocol::UI;

CUIInstrument::CUIInstrument(Pryd::Port::CPortBase* port, IInstrumentHooks& hooks)
    : CUIBase(port), m_hooks(hooks), m_packet(512)
{
    port->Register(this);
}

CUIInstrument::~CUIInstrument()
{
    if (m_port)
        m_port->Unregister(this);
}

void CUIInstrument::OnQryInfo(const UI::CQryInfo&)
{
    UI::CRpyInfo r(*this);
    r.m_status = m_hooks.ForcedStatus("UI.CQryInfo");
    if (!r.m_status) {
        r.m_count = 1;
        r.m_displays[0].first = 0;
        r.m_displays[0].lines = 2;
        r.m_displays[0].width = 24;
    }
    SendMsg(*this, r, m_packet);
}

void CUIInstrument::OnReqBegin(const UI::CReqBegin&)
{
    UI::CAckBegin r(*this);
    r.m_status = m_hooks.ForcedStatus("UI.CReqBegin");
    if (!r.m_status)
        ++m_depth;
    SendMsg(*this, r, m_packet);
}

void CUIInstrument::OnReqEnd(const UI::CReqEnd&)
{
    UI::CAckEnd r(*this);
    r.m_status = m_hooks.ForcedStatus("UI.CReqEnd");
    if (!r.m_status && m_depth == 0)
        r.m_status = 1; // nothing was begun
    // Only an accepted end lowers the depth: from 2 it goes to 1 and the text stays, from 1 to 0
    // and the display is reset.
    if (!r.m_status && --m_depth == 0) {
        m_text.clear();
        m_progress = -1;
    }
    SendMsg(*this, r, m_packet);
}

void CUIInstrument::OnReqText(const UI::CReqText& msg)
{
    m_text = msg.m_text;
}

void CUIInstrument::OnReqProgress(const UI::CReqProgress& msg)
{
    m_progress = msg.m_value;
}

} // namespace Sim
