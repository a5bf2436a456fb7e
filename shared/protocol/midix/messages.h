/*
 * Declares the MIDIX messages, which are mostly an id on top of a shared body. Note messages
 * derive from CMIDIXNote and acknowledgements from CMIDIXAck, so the layout is written once for
 * each group, and the upstream switch brings its own body. Since several ids share a layout, the
 * id in the frame header is what decides which class reads the bytes.
 */
#pragma once

#include <cstdint>

#include "shared/protocol/bodymsg.h"

namespace Pryd::Protocol::MIDIX {

using Port::CProtocolBase;

// The instrument's upstream notes, note requests and the upstream switch.
constexpr int kProtocolId = 13;
// Dispatch compares with this for equality, so changing it makes frames of the former version go
// unhandled.
constexpr uint32_t kVersion = 0;
// The ids run without a gap from 0 to 7, so this is the highest id plus one and has to grow with a
// new message.
constexpr uint32_t kMessageCount = 8;

// One argument feeds both the constant used as a case label and the virtual getter, which keeps
// them equal.
#define ORVANNE_MX_ID(n)                                                                                               \
    static constexpr uint32_t Id = n;                                                                                  \
    uint32_t MessageId() const override                                                                                \
    {                                                                                                                  \
        return Id;                                                                                                     \
    }

// Replies of a 32-bit status only.
class CMIDIXAck : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    uint32_t m_status = 0;

protected:
    bool WriteBody(CBitStreamO& out, const Port::SMsgHeader& header) override;
    bool ReadBody(CBitStreamI& in, const Port::SMsgHeader& header) override;
};

// Note messages of three words.
class CMIDIXNote : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    // The three words are plain numbers to this class; packing and unpacking them is left to its
    // users.
    uint32_t m_word1 = 0;
    uint32_t m_word2 = 0;
    uint32_t m_word3 = 0;

protected:
    bool WriteBody(CBitStreamO& out, const Port::SMsgHeader& header) override;
    bool ReadBody(CBitStreamI& in, const Port::SMsgHeader& header) override;
};

class CReqUpstreamEnable : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_MX_ID(0)
    bool m_enable = false;

protected:
    bool WriteBody(CBitStreamO& out, const Port::SMsgHeader& header) override;
    bool ReadBody(CBitStreamI& in, const Port::SMsgHeader& header) override;
};

// The status has 32 bits here, against the single byte of the instrument-control acknowledgements.
class CAckUpstreamEnable : public CMIDIXAck
{
public:
    using CMIDIXAck::CMIDIXAck;
    ORVANNE_MX_ID(1)
};

class CNoteOn : public CMIDIXNote
{
public:
    using CMIDIXNote::CMIDIXNote;
    ORVANNE_MX_ID(2)
};

// Has the same fields as CNoteOn but its own id, so it reaches a different handler. The request
// has an acknowledgement class, CAckNoteOn, while CNoteOn has none.
class CReqNoteOn : public CMIDIXNote
{
public:
    using CMIDIXNote::CMIDIXNote;
    ORVANNE_MX_ID(3)
};

class CAckNoteOn : public CMIDIXAck
{
public:
    using CMIDIXAck::CMIDIXAck;
    ORVANNE_MX_ID(4)
};

class CNoteOff : public CMIDIXNote
{
public:
    using CMIDIXNote::CMIDIXNote;
    ORVANNE_MX_ID(5)
};

class CReqNoteOff : public CMIDIXNote
{
public:
    using CMIDIXNote::CMIDIXNote;
    ORVANNE_MX_ID(6)
};

class CAckNoteOff : public CMIDIXAck
{
public:
    using CMIDIXAck::CMIDIXAck;
    ORVANNE_MX_ID(7)
};

#undef ORVANNE_MX_ID

} // namespace Pryd::Protocol::MIDIX
