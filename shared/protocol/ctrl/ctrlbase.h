#pragma once

#include "shared/port/protocolbase.h"
#include "shared/protocol/ctrl/messages.h"

namespace Pryd::Protocol::Ctrl {

// Protocol base of both sides of the Ctrl protocol (id 7, version 0). Its
// dispatcher drops frames of another version and message ids above 9, and
// calls the handler slot of every other message; the slots do nothing here.
// Runs on the thread that owns the port.
class CCtrlBase : public Port::CProtocolBase
{
public:
    explicit CCtrlBase(Port::CPortBase* port);

    int Dispatch(CBitStreamI& in, const Port::SMsgHeader& header) override;
    int GetId() const override { return kProtocolId; }

    virtual void OnReqSetSerial(const CReqSetSerial& msg);
    virtual void OnQryVersionSpec(const CQryVersionSpec& msg);
    virtual void OnReqBoot(const CReqBoot& msg);
    virtual void OnReqReboot(const CReqReboot& msg);
    virtual void OnQryProtocol(const CQryProtocol& msg);
    virtual void OnQryVersion(const CQryVersion& msg);
    virtual void OnAckSetSerial(const CAckSetSerial& msg);
    virtual void OnRpyVersionSpec(const CRpyVersionSpec& msg);
    virtual void OnRpyProtocol(const CRpyProtocol& msg);
    virtual void OnRpyVersion(const CRpyVersion& msg);
};

} // namespace Pryd::Protocol::Ctrl
