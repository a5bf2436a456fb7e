#pragma once

#include "shared/port/protocolbase.h"
#include "shared/protocol/midix/messages.h"

namespace Pryd::Protocol::MIDIX {

// Protocol base of both sides of MIDIX (id 13, version 0). Its dispatcher
// accepts frames of version 0 and message ids 0 to 7 and calls the handler
// slot of the message; the slots do nothing here. Runs on the thread that
// owns the port.
class CMIDIXBase : public Port::CProtocolBase
{
public:
    explicit CMIDIXBase(Port::CPortBase* port);

    int Dispatch(CBitStreamI& in, const Port::SMsgHeader& header) override;
    int GetId() const override { return kProtocolId; }

    virtual void OnReqNoteOff(const CReqNoteOff& msg);
    virtual void OnReqNoteOn(const CReqNoteOn& msg);
    virtual void OnReqUpstreamEnable(const CReqUpstreamEnable& msg);
    virtual void OnAckNoteOff(const CAckNoteOff& msg);
    virtual void OnAckNoteOn(const CAckNoteOn& msg);
    virtual void OnAckUpstreamEnable(const CAckUpstreamEnable& msg);
    virtual void OnNoteOn(const CNoteOn& msg);
    virtual void OnNoteOff(const CNoteOff& msg);
};

} // namespace Pryd::Protocol::MIDIX
