/*
 * Turns received bytes into a dispatched message and puts the frame around an outgoing one.
 * Receive checks size, length field, CRC and protocol id in that order, then stores the header in
 * m_header and calls the handler, whose message fetches it back through ReadHeader. For sending,
 * WriteHeader must come first, then the body, then WriteFooter, which completes the length and the
 * CRC.
 */
#include "shared/port/portusbbase.h"

#include "shared/crc/bitstream.h"
#include "shared/crc/crc16.h"
#include "shared/port/protocolbase.h"

namespace Pryd::Port {

uint32_t CPortUSBBase::Receive(CBitStreamI& in)
{
    const int capacity = in.GetCapacity();
    // Nothing shorter than header and CRC can be a frame; refuse it before
    // reading a single field.
    if (!in.GetBuffer() || capacity < kFrameOverhead * 8 || capacity % 8 != 0)
        return PortSizeError;
    const uint32_t bytes = static_cast<uint32_t>(capacity / 8);

    in.SetPos(0);
    const uint32_t length = in.ReadU32();
    if (length != bytes)
        return PortSizeError;

    // The CRC is peeked at its place in the last two bytes, so the read position stays behind the
    // length field, where the id follows. An 18-byte frame has it at bit 128.
    const uint32_t stored = in.PeekBits(static_cast<int>(length - 2) * 8, 16);
    const uint16_t computed = SCRC16().Crc16Update(in.GetBuffer(), length - 2).Crc16Value();
    if (stored != computed)
        return PortCrcError;

    const uint32_t id = in.ReadU32();
    if (id >= kProtocolCount)
        return PortUnknownProtocol;
    const uint32_t version = in.ReadU32();
    const uint32_t message = in.ReadU32();

    m_header = SMsgHeader{static_cast<int>(id), version, message, false, static_cast<int>(length) - kFrameOverhead};
    // An id without a handler reaches the dummy, which returns 0, so such a frame counts as
    // received.
    const int result = m_protocols[id]->Dispatch(in, m_header);
    // Other handler results are not passed on; they all become success.
    return result == kDispatchMalformed ? PortUnknownMessage : PortSuccess;
}

void CPortUSBBase::ReadHeader(CProtocolBase*, CBitStreamI&, uint32_t, SMsgHeader* header)
{
    if (header)
        *header = m_header;
}

void CPortUSBBase::WriteHeader(CProtocolBase* protocol, CBitStreamO& out, uint32_t message, bool* sevenBit)
{
    // The length goes in last, once the body behind it is known.
    out.SetPos(32);
    out.WriteU32(static_cast<uint32_t>(protocol->GetId()));
    out.WriteU32(protocol->GetVersion());
    out.WriteU32(message);
    if (sevenBit)
        *sevenBit = false;
}

uint16_t CPortUSBBase::ReadFooter(CProtocolBase*, CBitStreamI& in)
{
    return static_cast<uint16_t>(in.ReadU16());
}

bool CPortUSBBase::WriteFooter(CProtocolBase*, CBitStreamO& out)
{
    const int pos = out.GetPos();
    if (out.IsOverflow() || !out.GetBuffer() || pos % 8 != 0 || pos < kFrameHeaderSize * 8 ||
        pos > out.GetCapacity() - kFrameFooterSize * 8)
        return false;
    const uint32_t n = static_cast<uint32_t>(pos / 8);
    // The length must be in place before the CRC is computed, because the CRC covers it. With a
    // 4-byte body, n is 20, the length field gets 22 and the CRC runs over bytes 0 to 19.
    out.WriteBitsAt(0, n + kFrameFooterSize, 32);
    out.WriteU16(SCRC16().Crc16Update(out.GetBuffer(), n).Crc16Value());
    return !out.IsOverflow();
}

} // namespace Pryd::Port
