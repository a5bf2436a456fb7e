/*
 * Declares the instrument-control messages as classes over CBodyMsg, each tying a fixed id to the
 * fields of its body. Two macros supply the repeated declarations and are undefined at the end, so
 * they do not reach the including files. Requests with their acknowledgements and queries with
 * their replies take neighbouring ids from 0 to 17, and the stroke report stands apart at 256. The
 * acknowledgements inherit their body from CInstrAck and add an id. Fields are public: a sender
 * fills them before writing, and ReadBody fills them for a handler.
 */
#pragma once

#include <cstdint>

#include "shared/protocol/bodymsg.h"

namespace Pryd::Protocol::InstrCtrl {

using Port::CProtocolBase;

// Instrument control: instrument text, instrument and note parameters, the
// note-parameter map and the instrument's stroke reports.
constexpr int kProtocolId = 10;
// Both limits are accepted values. Raising the upper one lets newer frames through to the bodies
// here, of which CStroke is the one that looks at the version.
constexpr uint32_t kMinVersion = 2;
constexpr uint32_t kMaxVersion = 3;
// The instrument text: a 65-byte field of which a reader keeps 64 bytes and
// a terminator; the writer sends no more than that, so both sides agree.
constexpr uint32_t kTextSize = 65;
// This fixes the wire size of the map messages, which send no count, so both sides must be built
// with the same value.
constexpr int kNoteCount = 128;

// Dispatch calls this with the version of the frame header before a body is read.
bool IsSupportedVersion(uint32_t version);

// Id can be a case label without an object, while MessageId gives the same number through a base
// class pointer. Both come from one argument, so they cannot differ.
#define ORVANNE_IC_ID(n)                                                                                               \
    static constexpr uint32_t Id = n;                                                                                  \
    uint32_t MessageId() const override                                                                                \
    {                                                                                                                  \
        return Id;                                                                                                     \
    }

// Ends with public access, so fields declared after it can be reached by senders and handlers
// while the two overrides stay protected. A class that uses it must define both functions.
#define ORVANNE_IC_BODY                                                                                                \
protected:                                                                                                             \
    bool WriteBody(CBitStreamO& out, const Port::SMsgHeader& header) override;                                         \
    bool ReadBody(CBitStreamI& in, const Port::SMsgHeader& header) override;                                           \
                                                                                                                       \
public:

// Replies of a status byte only.
class CInstrAck : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    uint8_t m_status = 0;

protected:
    // The derived acknowledgements share this one-byte body, so a change here alters the layout of
    // all of them.
    bool WriteBody(CBitStreamO& out, const Port::SMsgHeader& header) override;
    bool ReadBody(CBitStreamI& in, const Port::SMsgHeader& header) override;
};

// Holder of the instrument text of CReqSetInstr and CRpyGetInstr.
struct SInstrText
{
    // Copies at most kTextSize - 1 bytes and terminates them.
    void Set(const char* text);
    // Sends a 32-bit length and then the bytes; the result is that of PutBytes.
    bool Write(CBitStreamO& out) const;
    bool Read(CBitStreamI& in);

    // The last byte stays zero as long as the field is filled through Set or Read, which both
    // clear it first.
    char m_text[kTextSize] = {};
};

// The text is the whole body, so a request takes at most 4 + 64 = 68 bytes.
class CReqSetInstr : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(0)
    ORVANNE_IC_BODY
    SInstrText m_text;
};

class CAckSetInstr : public CInstrAck
{
public:
    using CInstrAck::CInstrAck;
    ORVANNE_IC_ID(1)
};

// The query has no fields, so it leaves out ORVANNE_IC_BODY and keeps the body handling of
// CBodyMsg.
class CQryGetInstr : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(2)
};

class CRpyGetInstr : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(3)
    ORVANNE_IC_BODY
    uint8_t m_status = 0;
    SInstrText m_text;
};

// The body is 1 + 4 = 5 bytes, the parameter byte before the value.
class CReqSetInstrParam : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(4)
    ORVANNE_IC_BODY
    uint8_t m_param = 0;
    int32_t m_value = 0;
};

class CAckSetInstrParam : public CInstrAck
{
public:
    using CInstrAck::CInstrAck;
    ORVANNE_IC_ID(5)
};

class CQryGetInstrParam : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(6)
    ORVANNE_IC_BODY
    uint8_t m_param = 0;
};

class CRpyGetInstrParam : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(7)
    ORVANNE_IC_BODY
    uint8_t m_byte = 0;
    int32_t m_value = 0;
};

// Two bytes precede the value, making 6 bytes. The matching query sends the same two bytes without
// a value.
class CReqSetNoteParam : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(8)
    ORVANNE_IC_BODY
    uint8_t m_byte1 = 0;
    uint8_t m_byte2 = 0;
    int32_t m_value = 0;
};

class CAckSetNoteParam : public CInstrAck
{
public:
    using CInstrAck::CInstrAck;
    ORVANNE_IC_ID(9)
};

class CQryGetNoteParam : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(10)
    ORVANNE_IC_BODY
    uint8_t m_byte1 = 0;
    uint8_t m_byte2 = 0;
};

// At 5 bytes this is one shorter than CReqSetNoteParam, so the two layouts cannot stand in for
// each other.
class CRpyGetNoteParam : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(11)
    ORVANNE_IC_BODY
    uint8_t m_byte = 0;
    int32_t m_value = 0;
};

class CReqSetNoteParamMap : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(12)
    ORVANNE_IC_BODY
    uint8_t m_byte = 0;
    // The whole map travels each time. Entries the sender leaves alone go out as 0 and not as
    // "unchanged", so a sender that wants to alter one note must fill in the other 127 as well.
    int32_t m_map[kNoteCount] = {};
};

class CAckSetNoteParamMap : public CInstrAck
{
public:
    using CInstrAck::CInstrAck;
    ORVANNE_IC_ID(13)
};

class CQryGetNoteParamMap : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(14)
    ORVANNE_IC_BODY
    uint8_t m_byte = 0;
};

// Has the layout of CReqSetNoteParamMap, which is why both can use the same map helpers; the id
// alone tells them apart on the wire.
class CRpyGetNoteParamMap : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(15)
    ORVANNE_IC_BODY
    uint8_t m_byte = 0;
    int32_t m_map[kNoteCount] = {};
};

class CReqStrokeEnable : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_IC_ID(16)
    ORVANNE_IC_BODY
    bool m_enable = false;
};

class CAckStrokeEnable : public CInstrAck
{
public:
    using CInstrAck::CInstrAck;
    ORVANNE_IC_ID(17)
};

// A stroke report of the instrument; byte h travels from version 3 on.
class CStroke : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    // This id does not fit in 8 bits, so code that carries message ids needs a wider type.
    ORVANNE_IC_ID(256)
    ORVANNE_IC_BODY
    uint8_t m_a = 0;
    uint8_t m_b = 0;
    uint8_t m_c = 0;
    uint32_t m_d = 0;
    int32_t m_e = 0;
    int32_t m_f = 0;
    int32_t m_g = 0;
    // Holds 0 after a version 2 frame is read, which the field alone cannot tell from a 0 that was
    // sent.
    uint8_t m_h = 0;
};

#undef ORVANNE_IC_ID
#undef ORVANNE_IC_BODY

} // namespace Pryd::Protocol::InstrCtrl
