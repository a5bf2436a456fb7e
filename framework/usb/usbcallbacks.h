#pragma once

#include <cstdint>
#include <vector>

#include "framework/usb/usbresult.h"

namespace Kolm::USB {

// Device-level news of the USB manager. Called on the user-interface thread,
// except OnError with code 15, which comes from the event-listener thread.
class IFactoryCallback
{
public:
    virtual ~IFactoryCallback() = default;
    virtual void OnDeviceArrived(uint8_t slot) = 0;
    virtual void OnDeviceRemoved(uint8_t slot) = 0;
    virtual void OnDeviceError(int slot, const SUSBResult& result) = 0;
    virtual void OnError(const SUSBResult& result) = 0;
};

// Traffic of one opened device. OnEvent comes on the event-listener thread,
// OnRead, OnWrite and OnError on the I/O-completion thread, OnRemoved on the
// user-interface thread. Implementations copy what they are given before
// returning: the data stays valid only for the call. A read's bytes come
// through OnReadBuffer, in the manager's own buffer: an implementation may
// take that buffer instead of copying, by swapping in one of the same size
// for the next read.
class IStreamCallback
{
public:
    virtual ~IStreamCallback() = default;
    virtual void OnEvent(const SUSBResult& result, const uint8_t* data, uint32_t length) = 0;
    virtual void OnRead(const SUSBResult& result, const uint8_t* data, uint32_t length) = 0;
    virtual void OnReadBuffer(const SUSBResult& result, std::vector<uint8_t>& buffer, uint32_t length)
    {
        OnRead(result, buffer.data(), length);
    }
    virtual void OnWrite(const SUSBResult& result, uint32_t bytes, uintptr_t writeContext, int32_t writeSequence) = 0;
    virtual void OnError(const SUSBResult& result) = 0;
    virtual void OnRemoved() = 0;
};

} // namespace Kolm::USB
