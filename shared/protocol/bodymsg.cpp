/*
 * Runs header, body and finishing step in that order for both directions, and gives up with -1
 * when the header or body step returns false.
 */
#include "shared/protocol/bodymsg.h"

#include "shared/crc/bitstream.h"
#include "shared/port/protocolbase.h"

namespace Pryd::Protocol {

int CBodyMsg::Write(CBitStreamO& out)
{
    Port::SMsgHeader header;
    header.protocol = m_protocol->GetId();
    header.version = Version();
    header.message = MessageId();
    if (!WriteHeader(out, MessageId(), &header.sevenBit) || !WriteBody(out, header)) {
        // At position 0 the stream is shorter than a bare frame, so CProtocolBase::Send refuses
        // it.
        out.SetPos(0);
        return -1;
    }
    return FinishWrite(out);
}

int CBodyMsg::Read(CBitStreamI& in)
{
    Port::SMsgHeader header;
    header.version = Version();
    if (!ReadHeader(in, MessageId(), &header) || !ReadBody(in, header))
        return -1;
    return FinishRead(in);
}

} // namespace Pryd::Protocol
