#pragma once

#include "shared/port/protocolbase.h"
#include "shared/protocol/instrctrl/messages.h"

namespace Pryd::Protocol::InstrCtrl {

// Protocol base of both sides of instrument control (id 10). Created with
// the version the instrument reported; its dispatcher accepts frames of
// version 2 or 3 and message ids 0 to 17 and 256, and calls the handler slot
// of the message; the slots do nothing here. Runs on the thread that owns
// the port.
class CInstrCtrlBase : public Port::CProtocolBase
{
public:
    CInstrCtrlBase(Port::CPortBase* port, uint32_t version);

    int Dispatch(CBitStreamI& in, const Port::SMsgHeader& header) override;
    int GetId() const override { return kProtocolId; }

    virtual void OnReqStrokeEnable(const CReqStrokeEnable& msg);
    virtual void OnQryGetNoteParamMap(const CQryGetNoteParamMap& msg);
    virtual void OnReqSetNoteParamMap(const CReqSetNoteParamMap& msg);
    virtual void OnQryGetNoteParam(const CQryGetNoteParam& msg);
    virtual void OnReqSetNoteParam(const CReqSetNoteParam& msg);
    virtual void OnQryGetInstrParam(const CQryGetInstrParam& msg);
    virtual void OnReqSetInstrParam(const CReqSetInstrParam& msg);
    virtual void OnQryGetInstr(const CQryGetInstr& msg);
    virtual void OnReqSetInstr(const CReqSetInstr& msg);
    virtual void OnAckStrokeEnable(const CAckStrokeEnable& msg);
    virtual void OnRpyGetNoteParamMap(const CRpyGetNoteParamMap& msg);
    virtual void OnAckSetNoteParamMap(const CAckSetNoteParamMap& msg);
    virtual void OnRpyGetNoteParam(const CRpyGetNoteParam& msg);
    virtual void OnAckSetNoteParam(const CAckSetNoteParam& msg);
    virtual void OnRpyGetInstrParam(const CRpyGetInstrParam& msg);
    virtual void OnAckSetInstrParam(const CAckSetInstrParam& msg);
    virtual void OnRpyGetInstr(const CRpyGetInstr& msg);
    virtual void OnAckSetInstr(const CAckSetInstr& msg);
    virtual void OnStroke(const CStroke& msg);
};

} // namespace Pryd::Protocol::InstrCtrl
