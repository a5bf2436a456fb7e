#pragma once

// The envelope of the virtual link: every message on a device socket
// (SOCK_SEQPACKET, one message per send) starts with this 8-byte header,
// followed by the kind's body. Bulk bodies are the frame layer's bytes,
// unchanged. Integers are little-endian.
//
//   kind          direction       tag              body
//   Open          computer->dev   0                u8 EOpenMode
//   OpenReply     dev->computer   0                u32 status (0 or errno)
//   Control       computer->dev   request number   u32 request code, u32 output
//                                                  size, then the input bytes
//   ControlReply  dev->computer   request number   u32 status (0 or errno), then
//                                                  the output bytes
//   Bulk          both            0                one frame
//   Event         dev->computer   0                one 16-byte event packet
//
// A connection must begin with Open; the device answers OpenReply and, when
// it refused (EACCES: held by another opener), closes the connection.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kolm::Platform::USB::Envelope {

enum EKind : uint8_t {
    KindOpen = 1,
    KindOpenReply = 2,
    KindControl = 3,
    KindControlReply = 4,
    KindBulk = 5,
    KindEvent = 6,
};

constexpr size_t HeaderSize = 8;
// Largest message: header, control prefix and the largest payload.
constexpr size_t MaxMessage = HeaderSize + 8 + 0xC000;

struct SHeader
{
    uint8_t kind = 0;
    uint32_t tag = 0;
};

void PutHeader(uint8_t* out, const SHeader& header);
// False when the message is shorter than a header or its reserved bytes are
// not zero.
bool GetHeader(const uint8_t* in, size_t size, SHeader& header);

void PutU32(uint8_t* out, uint32_t value);
uint32_t GetU32(const uint8_t* in);

} // namespace Kolm::Platform::USB::Envelope
