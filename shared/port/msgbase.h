#pragma once

#include <cstdint>

#include "shared/port/portbase.h"

namespace Pryd::Port {

// Base of every message class. Messages are plain values built on the
// stack: a message serialises itself in place into the sending protocol's
// packet buffer and parses itself in place from the received bytes.
class CMsgBase
{
public:
    explicit CMsgBase(CProtocolBase& protocol) : m_protocol(&protocol) {}
    CMsgBase(const CMsgBase& other) = default;
    CMsgBase& operator=(const CMsgBase& other) = default;
    virtual ~CMsgBase() = default;

    // Builds the whole frame from position 0; returns its length in bytes,
    // or -1 (stream position reset to 0) when it does not fit the buffer.
    virtual int Write(CBitStreamO& out) = 0;
    // Parses the body at the stream's position and consumes the CRC; returns
    // the position in bytes after the frame, or -1 when the fields run past
    // the received bytes.
    virtual int Read(CBitStreamI& in) = 0;

    CProtocolBase* GetProtocol() const { return m_protocol; }
    uint32_t Version() const;

protected:
    bool WriteHeader(CBitStreamO& out, uint32_t message, bool* sevenBit = nullptr);
    bool WriteFooter(CBitStreamO& out);
    bool ReadHeader(CBitStreamI& in, uint32_t message, SMsgHeader* header = nullptr);
    uint16_t ReadFooter(CBitStreamI& in);

    // Closing steps shared by every message: footer, overflow check, result.
    int FinishWrite(CBitStreamO& out);
    int FinishRead(CBitStreamI& in);

    CProtocolBase* m_protocol; // not owned
};

// Bounds-checked pieces of message bodies that the plain stream fields do
// not cover. Each fails (false) without touching anything when the bytes do
// not fit; positions must be byte-aligned.

// n bytes starting at the position, returned as a pointer into the received
// buffer; the position moves past them. Null (and the position unchanged)
// when fewer than n bytes remain.
const uint8_t* TakeBytes(CBitStreamI& in, uint32_t n);
// Moves the position past n bytes; false when fewer remain.
bool SkipBytes(CBitStreamI& in, uint32_t n);
// Copies n bytes into the frame at the position; false when they do not fit.
bool PutBytes(CBitStreamO& out, const void* data, uint32_t n);

} // namespace Pryd::Port
