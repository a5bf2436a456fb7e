#pragma once

#include <cstdint>

#include "shared/port/msgbase.h"

namespace Pryd::Protocol {

// Frame handling shared by the messages of the Ctrl, UI, instrument-control
// and MIDIX protocols: each class supplies its id and body, the header and
// the CRC come from the port. A body that runs past the received bytes makes
// Read fail (-1), so the dispatcher drops it instead of handing on zeros.
class CBodyMsg : public Port::CMsgBase
{
public:
    using CMsgBase::CMsgBase;

    int Write(CBitStreamO& out) override;
    int Read(CBitStreamI& in) override;

    virtual uint32_t MessageId() const = 0;

protected:
    // header.sevenBit and header.version describe the frame being read or
    // built; only the Ctrl messages look at the first, only the stroke
    // report of instrument control at the second. Plain fields report
    // through the stream's overflow flag; false stops at once.
    virtual bool WriteBody(CBitStreamO&, const Port::SMsgHeader&) { return true; }
    virtual bool ReadBody(CBitStreamI&, const Port::SMsgHeader&) { return true; }
};

// Dispatch helper of the protocol bases: builds message M on the protocol,
// reads it and calls the handler slot; a body that cannot be read gives
// Port::kDispatchMalformed and no handler call.
template <class M, class P, class R> int DeliverMsg(P& protocol, CBitStreamI& in, R (P::*slot)(const M&))
{
    M msg(protocol);
    if (msg.Read(in) < 0)
        return Port::kDispatchMalformed;
    (protocol.*slot)(msg);
    return 0;
}

} // namespace Pryd::Protocol
