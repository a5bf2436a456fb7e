#pragma once

#include <cstdint>

#include "shared/protocol/bodymsg.h"

namespace Pryd::Protocol::Ctrl {

using Port::CProtocolBase;

// The instrument's housekeeping protocol: which protocols it speaks, version
// information, boot, reboot and serial number.
constexpr int kProtocolId = 7;
constexpr uint32_t kVersion = 0;
constexpr uint32_t kMessageCount = 10;
constexpr int kMaxProtocols = 16;

// Fields marked "packed" below travel seven bits per byte (16 bits in 3
// bytes, 32 in 5) when the frame header carries the seven-bit flag; the USB
// frame layer never sets it, so over USB they have their plain width.

#define ORVANNE_CTRL_ID(n)                                                                                             \
    static constexpr uint32_t Id = n;                                                                                  \
    uint32_t MessageId() const override                                                                                \
    {                                                                                                                  \
        return Id;                                                                                                     \
    }

#define ORVANNE_CTRL_BODY                                                                                              \
protected:                                                                                                             \
    bool WriteBody(CBitStreamO& out, const Port::SMsgHeader& header) override;                                         \
    bool ReadBody(CBitStreamI& in, const Port::SMsgHeader& header) override;                                           \
                                                                                                                       \
public:

class CQryVersion : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_CTRL_ID(0)
};

class CRpyVersion : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_CTRL_ID(1)
    ORVANNE_CTRL_BODY
    // Wire order: byte1, byte2, word1 (packed), byte3, byte4, word2 and
    // word3 (packed), long (packed). The bytes lose bit 7 in the packed form.
    uint8_t m_byte1 = 0;
    uint8_t m_byte2 = 0;
    uint16_t m_word1 = 0;
    uint8_t m_byte3 = 0;
    uint8_t m_byte4 = 0;
    uint16_t m_word2 = 0;
    uint16_t m_word3 = 0;
    uint32_t m_long = 0;
};

class CQryProtocol : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_CTRL_ID(2)
};

// The protocol list, indexed by protocol id. On the wire: a count and one
// {id, version} byte pair per protocol present.
class CRpyProtocol : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_CTRL_ID(3)
    ORVANNE_CTRL_BODY
    bool m_present[kMaxProtocols] = {};
    int m_version[kMaxProtocols] = {};
};

class CReqReboot : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_CTRL_ID(4)
    ORVANNE_CTRL_BODY
    uint8_t m_value = 0; // sent with bit 7 clear
};

class CReqBoot : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_CTRL_ID(5)
    ORVANNE_CTRL_BODY
    uint32_t m_value = 0; // packed
};

class CQryVersionSpec : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_CTRL_ID(6)
    ORVANNE_CTRL_BODY
    uint8_t m_value = 0;
};

class CRpyVersionSpec : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_CTRL_ID(7)
    ORVANNE_CTRL_BODY
    uint8_t m_value = 0;
    uint16_t m_word1 = 0; // packed
    uint16_t m_word2 = 0; // packed
};

class CReqSetSerial : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_CTRL_ID(8)
    ORVANNE_CTRL_BODY
    uint32_t m_serial = 0; // packed
};

class CAckSetSerial : public CBodyMsg
{
public:
    using CBodyMsg::CBodyMsg;
    ORVANNE_CTRL_ID(9)
    ORVANNE_CTRL_BODY
    uint8_t m_result = 0;
};

#undef ORVANNE_CTRL_ID
#undef ORVANNE_CTRL_BODY

} // namespace Pryd::Protocol::Ctrl
