#pragma once

// The device's end of the virtual link, used by simulated instruments. An
// endpoint publishes one device interface as a socket in the device
// directory (or serves one end of a socket pair in-process), lets one opener
// at a time in, answers the driver requests through its IDeviceFunction and
// passes bulk frames both ways.
//
// Publishing takes a lock file beside the socket (".<name>.lock") that stays
// locked while the endpoint lives; the kernel drops it when the process
// dies, which is how the computer side tells a killed device from a present
// one. Unpublish (or destruction) removes socket and lock.
//
// Threads: the endpoint runs one thread of its own; every IDeviceFunction
// call is made on it, one at a time. SendBulk, SendEvent, Disconnect and
// SetRefuseOpens may be called from any thread, the IDeviceFunction calls
// included. Stop the endpoint (Unpublish) before the IDeviceFunction it
// calls is taken apart.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/driver.h"

namespace Kolm::Platform::USB {

class IDeviceFunction
{
public:
    virtual ~IDeviceFunction() {}
    // A driver request that the device answers (all but event registration and
    // event-packet reads, which the computer's side keeps). Fill `out` with at
    // most `outSize` bytes; return 0 or an errno (e.g. EPIPE for a stalled
    // control transfer).
    virtual int OnControl(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize,
                          std::vector<uint8_t>& out) = 0;
    // One bulk frame from the computer.
    virtual void OnBulk(const uint8_t* frame, size_t size) = 0;
    // An opener was let in / went away (closed, or the link was dropped).
    virtual void OnOpened(EOpenMode /*mode*/) {}
    virtual void OnClosed() {}
};

class CDeviceEndpoint
{
public:
    explicit CDeviceEndpoint(IDeviceFunction& function);
    ~CDeviceEndpoint(); // Unpublish / StopServing
    CDeviceEndpoint(const CDeviceEndpoint&) = delete;
    CDeviceEndpoint& operator=(const CDeviceEndpoint&) = delete;

    // Publishes the interface as `dir`/`name` (DeviceInterfaceName) and starts
    // serving. A stale socket of the same name whose lock is free is replaced;
    // one whose lock is held gives EADDRINUSE. Returns 0 or an errno.
    int Publish(const std::string& dir, const std::string& name);
    // Serves a connected socket (a socket-pair end) instead; takes it over.
    // A further socket may follow, as when the device is opened again.
    int ServeSocket(int socketFd);
    // Stops serving, drops the opener and removes the published socket: the
    // device is unplugged.
    void Unpublish();
    std::string GetPath() const;

    // Sends one frame / one event packet to the opener. Returns 0, ENOTCONN
    // when nobody has the device open, or the errno of the send. Blocks while
    // the socket's buffer is full.
    int SendBulk(const void* frame, size_t size);
    int SendEvent(const uint8_t packet[16]);
    // Drops the current opener (the link breaks, the device stays published).
    void Disconnect();
    bool IsOpen() const;

    // While set, every open is refused with EACCES, as when another
    // application holds the device.
    void SetRefuseOpens(bool refuse);

    struct SImpl;

private:
    std::unique_ptr<SImpl> m_impl;
};

} // namespace Kolm::Platform::USB
