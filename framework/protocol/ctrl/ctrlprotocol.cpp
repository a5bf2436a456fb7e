#include "framework/protocol/ctrl/ctrlprotocol.h"

#include "shared/crc/bitstream.h"

namespace Kolm::Protocol::Ctrl {

namespace PC = Pryd::Protocol::Ctrl;

CCtrlProtocol::CCtrlProtocol(Pryd::Port::CPortBase* port, ICtrlProtocol* owner)
    : CCtrlBase(port), m_owner(owner), m_packet(kPacketSize)
{
    if (m_port)
        m_port->Register(this);
}

CCtrlProtocol::~CCtrlProtocol()
{
    StopTimeout();
    if (m_port)
        m_port->Unregister(this);
}

int CCtrlProtocol::QueryProtocolsAsync()
{
    if (m_waiting == 1)
        return 2;
    PC::CQryProtocol query(*this);
    Pryd::CBitStreamO out(m_packet.data(), static_cast<int>(m_packet.size()) * 8);
    m_waiting = 1;
    if (query.Write(out) > 0)
        Send(out);
    // A frame that never leaves ends in the time-out like a lost reply.
    StartTimeout(m_replyTimeoutMs);
    return 0;
}

bool CCtrlProtocol::IsProtocolPresent(int id) const
{
    if (!m_list || id < 0 || id >= PC::kMaxProtocols)
        return false;
    return m_list->m_present[id];
}

int CCtrlProtocol::GetProtocolVersion(int id) const
{
    if (!m_list)
        return -1;
    if (id < 0 || id >= PC::kMaxProtocols)
        return 0;
    return m_list->m_version[id];
}

void CCtrlProtocol::OnOpen()
{
    m_list.reset();
    m_waiting = 0;
}

void CCtrlProtocol::OnClose()
{
    m_list.reset();
}

void CCtrlProtocol::OnRpyProtocol(const PC::CRpyProtocol& msg)
{
    StopTimeout();
    if (m_waiting != 1)
        return;
    m_waiting = 0;
    m_list = std::make_unique<PC::CRpyProtocol>(msg);
    if (m_owner)
        m_owner->OnProtocolList(0); // may delete this handler
}

void CCtrlProtocol::OnTimeout()
{
    // The query is over either way; a later reply changes nothing.
    m_waiting = 0;
    if (m_owner)
        m_owner->OnProtocolList(1); // may delete this handler
}

} // namespace Kolm::Protocol::Ctrl
