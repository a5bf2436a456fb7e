/*
 * Routes each received Ctrl frame to one handler slot by its message id. Dispatch checks the
 * version, then DeliverMsg builds the matching message, reads it from the stream and calls the
 * slot, which a derived class overrides for the messages it wants.
 */
#include "shared/protocol/ctrl/ctrlbase.h"

namespace Pryd::Protocol::Ctrl {

CCtrlBase::CCtrlBase(Port::CPortBase* port) : CProtocolBase(port, kVersion) {}

void CCtrlBase::OnReqSetSerial(const CReqSetSerial&) {}
void CCtrlBase::OnQryVersionSpec(const CQryVersionSpec&) {}
void CCtrlBase::OnReqBoot(const CReqBoot&) {}
void CCtrlBase::OnReqReboot(const CReqReboot&) {}
void CCtrlBase::OnQryProtocol(const CQryProtocol&) {}
void CCtrlBase::OnQryVersion(const CQryVersion&) {}
void CCtrlBase::OnAckSetSerial(const CAckSetSerial&) {}
void CCtrlBase::OnRpyVersionSpec(const CRpyVersionSpec&) {}
void CCtrlBase::OnRpyProtocol(const CRpyProtocol&) {}
void CCtrlBase::OnRpyVersion(const CRpyVersion&) {}

int CCtrlBase::Dispatch(CBitStreamI& in, const Port::SMsgHeader& header)
{
    // Returning 0 and not kDispatchMalformed means the USB port reports success for a frame that
    // is skipped here.
    if (header.version != kVersion)
        return 0;
    switch (header.message) {
    // The message is a local of DeliverMsg, so the reference a slot receives ends with the call; a
    // handler must copy what it wants to keep.
    case CQryVersion::Id: return DeliverMsg(*this, in, &CCtrlBase::OnQryVersion);
    case CRpyVersion::Id: return DeliverMsg(*this, in, &CCtrlBase::OnRpyVersion);
    case CQryProtocol::Id: return DeliverMsg(*this, in, &CCtrlBase::OnQryProtocol);
    case CRpyProtocol::Id: return DeliverMsg(*this, in, &CCtrlBase::OnRpyProtocol);
    case CReqReboot::Id: return DeliverMsg(*this, in, &CCtrlBase::OnReqReboot);
    case CReqBoot::Id: return DeliverMsg(*this, in, &CCtrlBase::OnReqBoot);
    case CQryVersionSpec::Id: return DeliverMsg(*this, in, &CCtrlBase::OnQryVersionSpec);
    case CRpyVersionSpec::Id: return DeliverMsg(*this, in, &CCtrlBase::OnRpyVersionSpec);
    case CReqSetSerial::Id: return DeliverMsg(*this, in, &CCtrlBase::OnReqSetSerial);
    case CAckSetSerial::Id: return DeliverMsg(*this, in, &CCtrlBase::OnAckSetSerial);
    default: return 0;
    }
}

} // namespace Pryd::Protocol::Ctrl
