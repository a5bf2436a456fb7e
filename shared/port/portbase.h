#pragma once

#include <cstdint>

#include <wx/string.h>

namespace Pryd {
class CBitStreamI;
class CBitStreamO;
}

namespace Pryd::Port {

class CProtocolBase;

// Frame geometry: 16-byte header, body, 2-byte CRC-16.
constexpr int kFrameHeaderSize = 16;
constexpr int kFrameFooterSize = 2;
constexpr int kFrameOverhead = kFrameHeaderSize + kFrameFooterSize;
constexpr int kProtocolCount = 16;

// Codes of the frame layer; a concrete port numbers its own codes above them.
enum EPortResult : uint32_t {
    PortSuccess = 0,
    PortFailure = 1,
    PortCrcError = 2,
    PortSizeError = 3,
    PortUnknownProtocol = 4,
    PortUnregisteredProtocol = 5,
    PortSendFailed = 6,
    PortUnknownMessage = 7,
};

// The parsed header of a received frame.
struct SMsgHeader
{
    int protocol = 0;
    uint32_t version = 0;
    uint32_t message = 0;
    bool sevenBit = false; // never set by the USB frame layer
    int bodySize = 0;      // frame length - 18
};

struct SPortResult
{
    uint32_t code = 0;
    uint32_t systemError = 0; // 0 when none
};

// A protocol dispatcher returns this when a message's fields run past the
// frame's body; the port then refuses the frame as PortUnknownMessage.
constexpr int kDispatchMalformed = -0x7FFF0007;

// The sixteen protocols of one device connection and the port's operations.
// Runs on the user-interface thread only; nothing is locked.
class CPortBase
{
public:
    CPortBase();
    virtual ~CPortBase();

    CPortBase(const CPortBase&) = delete;
    CPortBase& operator=(const CPortBase&) = delete;

    // Puts the protocol into entry GetId(), replacing what was there.
    virtual int Register(CProtocolBase* protocol);
    // Puts the placeholder back into entry GetId() when that entry still
    // holds this protocol; a protocol that was replaced leaves its successor
    // in place.
    virtual int Unregister(CProtocolBase* protocol);

    // Checks and dispatches one received frame (stream capacity = bytes
    // received × 8); returns a frame-layer code, 0 on success.
    virtual uint32_t Receive(CBitStreamI& in) = 0;
    // Writes GetPos() / 8 bytes of the stream and waits: 0 done, 1 failed.
    virtual int SendSync(CProtocolBase* protocol, CBitStreamO& out) = 0;
    // Queues the frame; returns a write sequence number (>= 0) or -1.
    virtual int SendAsync(CProtocolBase* protocol, CBitStreamO& out) = 0;
    // Bytes of the frames sent that the device has not taken yet: a write
    // completes when the link has room for it, which on a slow device may be
    // long before the device reads it. 0 where the link cannot tell.
    virtual uint64_t GetUntakenOutput() const { return 0; }

    virtual int GetHeaderSize() const = 0;
    virtual int GetFooterSize() const = 0;
    virtual unsigned GetMaxFrameSize() const = 0;
    // Text of a code that is not a frame-layer code.
    virtual wxString ErrorTextEx(const SPortResult& result) const = 0;

    // Copies the header of the frame being dispatched; reads nothing.
    virtual void ReadHeader(CProtocolBase* protocol, CBitStreamI& in, uint32_t message, SMsgHeader* header) = 0;
    virtual void WriteHeader(CProtocolBase* protocol, CBitStreamO& out, uint32_t message, bool* sevenBit) = 0;
    virtual uint16_t ReadFooter(CProtocolBase* protocol, CBitStreamI& in) = 0;
    // Fills in the length field and appends the CRC; false (and nothing
    // written) when the stream overflowed or has no room for the CRC.
    virtual bool WriteFooter(CProtocolBase* protocol, CBitStreamO& out) = 0;

    wxString ErrorText(const SPortResult& result) const;
    bool IsRegistered(const CProtocolBase* protocol) const;
    CProtocolBase* GetProtocol(int id) const;

    void NotifyOpen();
    void NotifyClose();
    void NotifyError(const SPortResult& result);

protected:
    CProtocolBase* m_protocols[kProtocolCount];
    SMsgHeader m_header; // of the frame being dispatched
};

// Text of a frame-layer code (1 to 7), or null for any other code.
const char* FrameResultText(uint32_t code);

} // namespace Pryd::Port
