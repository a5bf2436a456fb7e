/*
 * Routes an incoming instrument-control frame to the virtual handler for its message id. Dispatch
 * tests the header's version, picks the case of the id and hands DeliverMsg this object, the
 * stream and a pointer to the matching member. A call through a pointer to a virtual member
 * reaches the override of a derived class, so the table serves both sides of the protocol. The
 * handlers here are empty, so a derived class overrides just the ones it needs.
 */
#include "shared/protocol/instrctrl/instrctrlbase.h"

namespace Pryd::Protocol::InstrCtrl {

// The version goes on to CProtocolBase; Dispatch judges each frame by the version in its own
// header, not by this one.
CInstrCtrlBase::CInstrCtrlBase(Port::CPortBase* port, uint32_t version) : CProtocolBase(port, version) {}

// The default handlers leave the parameter unnamed because they ignore the message. As they are
// not pure virtual, a derived class compiles without overriding them.
void CInstrCtrlBase::OnReqStrokeEnable(const CReqStrokeEnable&) {}
void CInstrCtrlBase::OnQryGetNoteParamMap(const CQryGetNoteParamMap&) {}
void CInstrCtrlBase::OnReqSetNoteParamMap(const CReqSetNoteParamMap&) {}
void CInstrCtrlBase::OnQryGetNoteParam(const CQryGetNoteParam&) {}
void CInstrCtrlBase::OnReqSetNoteParam(const CReqSetNoteParam&) {}
void CInstrCtrlBase::OnQryGetInstrParam(const CQryGetInstrParam&) {}
void CInstrCtrlBase::OnReqSetInstrParam(const CReqSetInstrParam&) {}
void CInstrCtrlBase::OnQryGetInstr(const CQryGetInstr&) {}
void CInstrCtrlBase::OnReqSetInstr(const CReqSetInstr&) {}
void CInstrCtrlBase::OnAckStrokeEnable(const CAckStrokeEnable&) {}
void CInstrCtrlBase::OnRpyGetNoteParamMap(const CRpyGetNoteParamMap&) {}
void CInstrCtrlBase::OnAckSetNoteParamMap(const CAckSetNoteParamMap&) {}
void CInstrCtrlBase::OnRpyGetNoteParam(const CRpyGetNoteParam&) {}
void CInstrCtrlBase::OnAckSetNoteParam(const CAckSetNoteParam&) {}
void CInstrCtrlBase::OnRpyGetInstrParam(const CRpyGetInstrParam&) {}
void CInstrCtrlBase::OnAckSetInstrParam(const CAckSetInstrParam&) {}
void CInstrCtrlBase::OnRpyGetInstr(const CRpyGetInstr&) {}
void CInstrCtrlBase::OnAckSetInstr(const CAckSetInstr&) {}
void CInstrCtrlBase::OnStroke(const CStroke&) {}

// Returns 0 for an unsupported version or an unknown id, otherwise the result of DeliverMsg. A new
// message needs a handler slot and a case here; without the case its frames end in the default
// branch.
int CInstrCtrlBase::Dispatch(CBitStreamI& in, const Port::SMsgHeader& header)
{
    // This comes before the switch because body layouts depend on the version. Frames of version 1
    // or 4 leave here with nothing read from the stream.
    if (!IsSupportedVersion(header.version))
        return 0;
    using B = CInstrCtrlBase;
    // The labels are compile-time constants, so giving two messages listed here the same id stops
    // the build with a duplicate case.
    switch (header.message) {
    case CReqSetInstr::Id: return DeliverMsg(*this, in, &B::OnReqSetInstr);
    case CAckSetInstr::Id: return DeliverMsg(*this, in, &B::OnAckSetInstr);
    case CQryGetInstr::Id: return DeliverMsg(*this, in, &B::OnQryGetInstr);
    case CRpyGetInstr::Id: return DeliverMsg(*this, in, &B::OnRpyGetInstr);
    case CReqSetInstrParam::Id: return DeliverMsg(*this, in, &B::OnReqSetInstrParam);
    case CAckSetInstrParam::Id: return DeliverMsg(*this, in, &B::OnAckSetInstrParam);
    case CQryGetInstrParam::Id: return DeliverMsg(*this, in, &B::OnQryGetInstrParam);
    case CRpyGetInstrParam::Id: return DeliverMsg(*this, in, &B::OnRpyGetInstrParam);
    case CReqSetNoteParam::Id: return DeliverMsg(*this, in, &B::OnReqSetNoteParam);
    case CAckSetNoteParam::Id: return DeliverMsg(*this, in, &B::OnAckSetNoteParam);
    case CQryGetNoteParam::Id: return DeliverMsg(*this, in, &B::OnQryGetNoteParam);
    case CRpyGetNoteParam::Id: return DeliverMsg(*this, in, &B::OnRpyGetNoteParam);
    case CReqSetNoteParamMap::Id: return DeliverMsg(*this, in, &B::OnReqSetNoteParamMap);
    case CAckSetNoteParamMap::Id: return DeliverMsg(*this, in, &B::OnAckSetNoteParamMap);
    case CQryGetNoteParamMap::Id: return DeliverMsg(*this, in, &B::OnQryGetNoteParamMap);
    case CRpyGetNoteParamMap::Id: return DeliverMsg(*this, in, &B::OnRpyGetNoteParamMap);
    case CReqStrokeEnable::Id: return DeliverMsg(*this, in, &B::OnReqStrokeEnable);
    case CAckStrokeEnable::Id: return DeliverMsg(*this, in, &B::OnAckStrokeEnable);
    case CStroke::Id: return DeliverMsg(*this, in, &B::OnStroke);
    default: return 0;
    }
}

} // namespace Pryd::Protocol::InstrCtrl
