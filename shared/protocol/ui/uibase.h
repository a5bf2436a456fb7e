#pragma once

#include "shared/port/protocolbase.h"
#include "shared/protocol/ui/messages.h"

namespace Pryd::Protocol::UI {

// Protocol base of both sides of the UI protocol (id 6, version 1). Its
// dispatcher drops frames of another version and unknown message ids, and
// calls the handler slot of every other message; the slots do nothing here.
// Runs on the thread that owns the port.
class CUIBase : public Port::CProtocolBase
{
public:
    explicit CUIBase(Port::CPortBase* port);

    int Dispatch(CBitStreamI& in, const Port::SMsgHeader& header) override;
    int GetId() const override { return kProtocolId; }

    virtual void OnReqProgress(const CReqProgress& msg);
    virtual void OnReqText(const CReqText& msg);
    virtual void OnQryInfo(const CQryInfo& msg);
    virtual void OnReqEnd(const CReqEnd& msg);
    virtual void OnReqBegin(const CReqBegin& msg);
    virtual void OnRpyInfo(const CRpyInfo& msg);
    virtual void OnAckEnd(const CAckEnd& msg);
    virtual void OnAckBegin(const CAckBegin& msg);
};

} // namespace Pryd::Protocol::UI
