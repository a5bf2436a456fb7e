#pragma once

#include <cstdint>

#include "shared/protocol/bodymsg.h"

namespace Pryd::Protocol::UI {

using Port::CProtocolBase;

// What the instrument's display shows while the computer works on it.
constexpr int kProtocolId = 6;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kMessageCount = 8;
constexpr uint32_t kMaxDisplays = 8;
// Text bytes a reader keeps; the writer never sends more, so the instrument
// shows what the computer meant and nothing is cut on the far side.
constexpr uint32_t kMaxText = 32;

#define ORVANNE_UI_ID(n)                                                                                               \
    static constexpr uint32_t Id = n;                                                                                  \
    uint32_t MessageId() const override                                                                                \
    {                                                                                                                  \
        return Id;                                                                                                     \
    }

#define ORVANNE_UI_BODY                                                                                                \
protected:                                                                                                             \
    bool WriteBody(CBitStreamO& out, const Port::SMsgHeader& header) override;                                         \
    bool ReadBody(CBitStreamI& in, const Port::SMsgHeader& header) override;                                           \
                                                                                                                       \
public:

// Replies of a 32-bit status only.
class CUIAck : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    uint32_t m_status = 0;

protected:
    bool WriteBody(CBitStreamO& out, const Port::SMsgHeader& header) override;
    bool ReadBody(CBitStreamI& in, const Port::SMsgHeader& header) override;
};

class CReqBegin : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_UI_ID(0)
};

class CAckBegin : public CUIAck
{
public:
    using CUIAck::CUIAck;
    ORVANNE_UI_ID(1)
};

class CReqEnd : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_UI_ID(2)
};

class CAckEnd : public CUIAck
{
public:
    using CUIAck::CUIAck;
    ORVANNE_UI_ID(3)
};

class CQryInfo : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_UI_ID(4)
};

// One display of the instrument: an unused first byte, its line count and
// its width in characters.
struct SDisplay
{
    int first = 0;
    int lines = 0;
    int width = 0;
};

// The instrument's displays. The reader keeps the first kMaxDisplays records
// and ignores the rest; m_count is the number kept.
class CRpyInfo : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_UI_ID(5)
    ORVANNE_UI_BODY
    uint32_t m_status = 0;
    uint32_t m_count = 0;
    SDisplay m_displays[kMaxDisplays];
};

// A text for the display: three unused bytes, then the text as a 32-bit
// length and that many 8-bit bytes without terminator.
class CReqText : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_UI_ID(6)
    ORVANNE_UI_BODY
    // Copies at most kMaxText bytes of text and terminates it.
    void SetText(const char* text);

    uint8_t m_a = 0;
    uint8_t m_b = 0;
    uint8_t m_c = 0;
    char m_text[kMaxText + 1] = {};
};

// A progress value; b is 1 on displays of more than one line.
class CReqProgress : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_UI_ID(7)
    ORVANNE_UI_BODY
    uint8_t m_a = 0;
    uint8_t m_b = 0;
    uint8_t m_c = 0;
    uint8_t m_value = 0;
};

#undef ORVANNE_UI_ID
#undef ORVANNE_UI_BODY

} // namespace Pryd::Protocol::UI
