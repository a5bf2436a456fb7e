/*
 * Routes an incoming UI frame to one virtual handler: Dispatch checks the version, picks the
 * message type by its id and hands DeliverMsg the stream together with the handler to call. The
 * handlers have empty bodies, so a derived class overrides just those for the messages its side
 * receives.
 */
#include "shared/protocol/ui/uibase.h"

namespace Pryd::Protocol::UI {

CUIBase::CUIBase(Port::CPortBase* port) : CProtocolBase(port, kVersion) {}

void CUIBase::OnReqProgress(const CReqProgress&) {}
void CUIBase::OnReqText(const CReqText&) {}
void CUIBase::OnQryInfo(const CQryInfo&) {}
void CUIBase::OnReqEnd(const CReqEnd&) {}
void CUIBase::OnReqBegin(const CReqBegin&) {}
void CUIBase::OnRpyInfo(const CRpyInfo&) {}
void CUIBase::OnAckEnd(const CAckEnd&) {}
void CUIBase::OnAckBegin(const CAckBegin&) {}

int CUIBase::Dispatch(CBitStreamI& in, const Port::SMsgHeader& header)
{
    // Tested before the id, so another version's frame returns 0, as an unknown id does, without
    // being parsed.
    if (header.version != kVersion)
        return 0;
    switch (header.message) {
    case CReqBegin::Id: return DeliverMsg(*this, in, &CUIBase::OnReqBegin);
    case CAckBegin::Id: return DeliverMsg(*this, in, &CUIBase::OnAckBegin);
    case CReqEnd::Id: return DeliverMsg(*this, in, &CUIBase::OnReqEnd);
    case CAckEnd::Id: return DeliverMsg(*this, in, &CUIBase::OnAckEnd);
    case CQryInfo::Id: return DeliverMsg(*this, in, &CUIBase::OnQryInfo);
    case CRpyInfo::Id: return DeliverMsg(*this, in, &CUIBase::OnRpyInfo);
    case CReqText::Id: return DeliverMsg(*this, in, &CUIBase::OnReqText);
    case CReqProgress::Id: return DeliverMsg(*this, in, &CUIBase::OnReqProgress);
    default: return 0;
    }
}

} // namespace Pryd::Protocol::UI
