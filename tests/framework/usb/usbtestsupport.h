#pragma once

// Helpers of the USB tests: a console event loop, a private device
// directory, and a scriptable device end published in it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/usb/deviceendpoint.h"
#include "platform/usb/driver.h"
#include "support/wait.h"

namespace UsbTest {

// Runs the event loop (timers, posted events) until pred holds or the time
// is up; returns pred's last value.
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs);

// Threads of this process, from /proc.
int ThreadCount();
// Handles the events queued so far.
void HandleQueued();
// Handles the events queued so far, then runs the event loop until a timer
// started then for ms has fired, and so every timer due before it (see
// OrvanneTest::CTimerMark).
bool PumpPast(int ms);

// A fresh device directory, set as ORVANNE_DEVICE_DIR while it lives.
class CDeviceDir
{
public:
    CDeviceDir();
    ~CDeviceDir();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// What the scripted device answers.
struct SDeviceScript
{
    Kolm::Platform::USB::EInterfaceClass cls = Kolm::Platform::USB::ClassGeneric;
    std::string serial = "T0001";
    int interfaceNumber = 0;
    uint16_t vendorId = 0x1F3A;
    uint16_t productId = 44;
    uint16_t interfaceType = 0;
    uint32_t maxFrame = 0x8000;
    uint16_t osVersion = 210;
    uint16_t osBuild = 7;
    uint16_t keyboard = 2;
    std::string driverId = "virtual link";
    std::string manufacturer = "Morvat";
    std::string product = "Vesk Test";
    std::string interfaceName = "Main";
    std::string interfaceText = "main iface";
    // Vendor requests (by number) the device stalls.
    std::vector<int> stalledVendorRequests;
    bool stallDescriptor = false;
    // Echo every bulk frame back to the opener.
    bool echo = false;
    // Answer the abort frame (Ctrl protocol, message 0) with one frame, as an
    // instrument answers a version query.
    bool answerAbort = true;
    // Answer the protocol-list query (Ctrl protocol, message 2) with these
    // {protocol id, version} pairs.
    bool answerProtocols = true;
    std::vector<std::pair<uint8_t, uint8_t>> protocols = {{7, 0}, {12, 7}, {6, 1}, {20, 3}};
};

class CScriptedDevice : public Kolm::Platform::USB::IDeviceFunction
{
public:
    explicit CScriptedDevice(const SDeviceScript& script);
    ~CScriptedDevice() override;

    int Publish(const std::string& dir);
    void Unplug() { m_endpoint.Unpublish(); }
    Kolm::Platform::USB::CDeviceEndpoint& Endpoint() { return m_endpoint; }

    std::vector<std::vector<uint8_t>> Frames();
    size_t FrameCount();
    int VendorRequestCount();
    int Opens() const { return m_opens; }

    int OnControl(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize, std::vector<uint8_t>& out) override;
    void OnBulk(const uint8_t* frame, size_t size) override;
    void OnOpened(Kolm::Platform::USB::EOpenMode mode) override;

    SDeviceScript script;
    // While set, the device takes no bulk frame, so the link fills up and
    // writes stay pending.
    std::atomic<bool> hold{false};
    // A slow link: the device takes a bulk frame only this long after the
    // one before.
    std::atomic<int> paceMs{0};

private:
    Kolm::Platform::USB::CDeviceEndpoint m_endpoint;
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_frames;
    int m_vendorRequests = 0;
    std::atomic<int> m_opens{0};
};

// A frame of the frame layer with the given protocol, message and body.
std::vector<uint8_t> MakeFrame(uint32_t protocol, uint32_t version, uint32_t message, const std::vector<uint8_t>& body);

} // namespace UsbTest
