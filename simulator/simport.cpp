/*
 * Checks frames built by the instrument's protocols and passes them to an IFrameOut; SendSync
 * reduces SendAsync's outcome to 0 for sent, 1 for refused.
 */
#include "simulator/simport.h"

#include "shared/crc/bitstream.h"

namespace Sim {

CSimPort::~CSimPort()
{
    NotifyClose();
}

int CSimPort::SendSync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out)
{
    return SendAsync(protocol, out) >= 0 ? 0 : 1;
}

int CSimPort::SendAsync(Pryd::Port::CProtocolBase*, Pryd::CBitStreamO& out)
{
    if (out.GetPos() % 8 != 0 || out.GetPos() < 8 * Pryd::Port::kFrameOverhead)
        return -1;
    if (!m_out.SendFrame(out.GetBuffer(), size_t(out.GetPos() / 8)))
        return -1;
    int seq = m_sequence;
    // Wraps to 0 before overflow, so no returned number is negative like the -1 of failure.
    m_sequence = m_sequence < 0x7FFFFFFE ? m_sequence + 1 : 0;
    return seq;
}

wxString CSimPort::ErrorTextEx(const Pryd::Port::SPortResult& result) const
{
    return wxString::Format("Port error %u", unsigned(result.code));
}

} // namespace Sim
