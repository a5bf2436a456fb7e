/*
 * Routes incoming MIDIX frames to the virtual handler for their message id. Dispatch first
 * compares the header's version, then passes the stream and the matching member pointer to
 * DeliverMsg. The empty handlers let a derived class override just the messages its side receives.
 */
#include "shared/protocol/midix/midixbase.h"

namespace Pryd::Protocol::MIDIX {

// The protocol has a single version, so the caller passes none.
CMIDIXBase::CMIDIXBase(Port::CPortBase* port) : CProtocolBase(port, kVersion) {}

void CMIDIXBase::OnReqNoteOff(const CReqNoteOff&) {}
void CMIDIXBase::OnReqNoteOn(const CReqNoteOn&) {}
void CMIDIXBase::OnReqUpstreamEnable(const CReqUpstreamEnable&) {}
void CMIDIXBase::OnAckNoteOff(const CAckNoteOff&) {}
void CMIDIXBase::OnAckNoteOn(const CAckNoteOn&) {}
void CMIDIXBase::OnAckUpstreamEnable(const CAckUpstreamEnable&) {}
void CMIDIXBase::OnNoteOn(const CNoteOn&) {}
void CMIDIXBase::OnNoteOff(const CNoteOff&) {}

int CMIDIXBase::Dispatch(CBitStreamI& in, const Port::SMsgHeader& header)
{
    // An exact match, not a range: a frame of version 1 is left unread and 0 is returned.
    if (header.version != kVersion)
        return 0;
    switch (header.message) {
    case CReqUpstreamEnable::Id: return DeliverMsg(*this, in, &CMIDIXBase::OnReqUpstreamEnable);
    case CAckUpstreamEnable::Id: return DeliverMsg(*this, in, &CMIDIXBase::OnAckUpstreamEnable);
    case CNoteOn::Id: return DeliverMsg(*this, in, &CMIDIXBase::OnNoteOn);
    case CReqNoteOn::Id: return DeliverMsg(*this, in, &CMIDIXBase::OnReqNoteOn);
    case CAckNoteOn::Id: return DeliverMsg(*this, in, &CMIDIXBase::OnAckNoteOn);
    case CNoteOff::Id: return DeliverMsg(*this, in, &CMIDIXBase::OnNoteOff);
    case CReqNoteOff::Id: return DeliverMsg(*this, in, &CMIDIXBase::OnReqNoteOff);
    case CAckNoteOff::Id: return DeliverMsg(*this, in, &CMIDIXBase::OnAckNoteOff);
    // An unknown id gives the same 0 as a wrong version, so the caller cannot tell the two apart.
    default: return 0;
    }
}

} // namespace Pryd::Protocol::MIDIX
