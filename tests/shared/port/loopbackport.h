#pragma once

// A port for tests: frames handed to it are kept, not sent anywhere, and
// received frames go through the real frame checks.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/crc/bitstream.h"
#include "shared/crc/crc16.h"
#include "shared/port/portusbbase.h"
#include "shared/port/protocolbase.h"

namespace OrvanneTest {

using Bytes = std::vector<uint8_t>;

class CLoopbackPort : public Pryd::Port::CPortUSBBase
{
public:
    int SendSync(Pryd::Port::CProtocolBase* p, Pryd::CBitStreamO& out) override
    {
        return SendAsync(p, out) >= 0 ? 0 : 1;
    }
    int SendAsync(Pryd::Port::CProtocolBase* p, Pryd::CBitStreamO& out) override
    {
        const uint8_t* b = out.GetBuffer();
        sent.emplace_back(b, b + out.GetPos() / 8);
        senders.push_back(p);
        return static_cast<int>(sent.size()) - 1;
    }
    unsigned GetMaxFrameSize() const override { return 0xC000; }
    wxString ErrorTextEx(const Pryd::Port::SPortResult& r) const override
    {
        return wxString::Format("Device error %u", static_cast<unsigned>(r.code));
    }

    uint32_t ReceiveBytes(const Bytes& frame)
    {
        Pryd::CBitStreamI in(frame.data(), static_cast<int>(frame.size()) * 8);
        return Receive(in);
    }

    std::vector<Bytes> sent;
    std::vector<Pryd::Port::CProtocolBase*> senders;
};

inline Bytes Hex(const std::string& text)
{
    Bytes out;
    int nibbles = 0;
    uint8_t cur = 0;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        cur = static_cast<uint8_t>(cur << 4 | v);
        if (++nibbles % 2 == 0)
            out.push_back(cur);
    }
    return out;
}

inline void PutU32(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

inline uint32_t GetU32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

inline uint16_t Crc16(const uint8_t* p, size_t n)
{
    return Pryd::SCRC16().Crc16Update(p, n).Crc16Value();
}

// A whole frame around a body, with length and CRC computed here.
inline Bytes Frame(uint32_t protocol, uint32_t version, uint32_t message, const Bytes& body)
{
    // Sized once: growing a 16-byte vector by insert trips a false
    // array-bounds warning in g++ 12 at -O2.
    Bytes f(body.size() + 18);
    PutU32(f, 0, static_cast<uint32_t>(body.size() + 18));
    PutU32(f, 4, protocol);
    PutU32(f, 8, version);
    PutU32(f, 12, message);
    std::copy(body.begin(), body.end(), f.begin() + 16);
    const uint16_t crc = Crc16(f.data(), f.size() - 2);
    f[f.size() - 2] = uint8_t(crc >> 8);
    f[f.size() - 1] = uint8_t(crc);
    return f;
}

// Recomputes the CRC after a frame was changed.
inline void Reseal(Bytes& f)
{
    const uint16_t crc = Crc16(f.data(), f.size() - 2);
    f[f.size() - 2] = uint8_t(crc >> 8);
    f[f.size() - 1] = uint8_t(crc);
}

} // namespace OrvanneTest
