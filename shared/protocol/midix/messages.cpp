/*
 * Reads and writes the MIDIX bodies: a 32-bit status, three 32-bit words, or one switch byte.
 * Messages that differ only in id share a pair of functions through their base class.
 */
#include "shared/protocol/midix/messages.h"

#include "shared/crc/bitstream.h"

namespace Pryd::Protocol::MIDIX {

bool CMIDIXAck::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU32(m_status);
    return true;
}

bool CMIDIXAck::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_status = in.ReadU32();
    return true;
}

bool CMIDIXNote::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    // The words go out as they are, 12 bytes in all, for notes and note requests alike.
    out.WriteU32(m_word1);
    out.WriteU32(m_word2);
    out.WriteU32(m_word3);
    return true;
}

bool CMIDIXNote::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_word1 = in.ReadU32();
    m_word2 = in.ReadU32();
    m_word3 = in.ReadU32();
    return true;
}

bool CReqUpstreamEnable::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_enable ? 1 : 0);
    return true;
}

bool CReqUpstreamEnable::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    // Accepts a nonzero byte of whatever value as on; the writer sends 1 or 0.
    m_enable = in.ReadU8() != 0;
    return true;
}

} // namespace Pryd::Protocol::MIDIX
