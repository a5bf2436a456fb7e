/*
 * Writes and reads the link's integers and message header byte by byte with shifts, so the layout
 * does not depend on the host's byte order or on buffer alignment.
 */
#include "platform/usb/envelope.h"

namespace Kolm::Platform::USB::Envelope {

void PutU32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

uint32_t GetU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

void PutHeader(uint8_t* out, const SHeader& header)
{
    out[0] = header.kind;
    out[1] = 0;
    out[2] = 0;
    out[3] = 0;
    PutU32(out + 4, header.tag);
}

bool GetHeader(const uint8_t* in, size_t size, SHeader& header)
{
    // Size is tested first, so a short message is not read past its end.
    if (size < HeaderSize || in[1] != 0 || in[2] != 0 || in[3] != 0)
        return false;
    header.kind = in[0];
    header.tag = GetU32(in + 4);
    return true;
}

} // namespace Kolm::Platform::USB::Envelope
