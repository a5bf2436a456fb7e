// Arbitrary answers of a device to the identification: the driver
// identification text, the device and string descriptors, the string
// indices, the interface number and the vendor requests, through the real
// virtual driver and the USB manager's identification.
//
// Input: a list of answers, one per request in the order the device gets
// them. Each answer is one control byte, then a length byte and that many
// bytes of data (cut at the end of the input). Control bit 0 stalls the
// request (EPIPE) instead of answering; once the input is used up every
// further request stalls. Bits 6 and 7 of the first byte choose the
// interface class.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <wx/init.h>

#include "framework/usb/usbcallbacks.h"
#include "framework/usb/usbdeviceinfo.h"
#include "framework/usb/usbman.h"
#include "fuzz/fuzzfile.h"
#include "platform/usb/deviceendpoint.h"
#include "platform/usb/driver.h"

namespace PU = Kolm::Platform::USB;
using namespace Kolm::USB;

namespace {

class CFuzzDevice : public PU::IDeviceFunction
{
public:
    void SetScript(const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script.assign(data, data + size);
        m_at = 0;
    }

    int OnControl(uint32_t, const uint8_t*, size_t, size_t outSize, std::vector<uint8_t>& out) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_at + 2 > m_script.size())
            return EPIPE;
        const uint8_t control = m_script[m_at];
        const size_t length = m_script[m_at + 1];
        m_at += 2;
        const size_t n = std::min(length, m_script.size() - m_at);
        out.assign(m_script.begin() + long(m_at), m_script.begin() + long(m_at + n));
        m_at += n;
        if (out.size() > outSize)
            out.resize(outSize);
        return (control & 1) != 0 ? EPIPE : 0;
    }
    void OnBulk(const uint8_t*, size_t) override {}

private:
    std::mutex m_mutex;
    std::vector<uint8_t> m_script;
    size_t m_at = 0;
};

class CQuietFactory : public IFactoryCallback
{
public:
    void OnDeviceArrived(uint8_t) override {}
    void OnDeviceRemoved(uint8_t) override {}
    void OnDeviceError(int, const SUSBResult&) override {}
    void OnError(const SUSBResult&) override {}
};

struct SWorld
{
    SWorld()
    {
        const std::string dir = FuzzFile::Scratch() + "/devices";
        setenv("ORVANNE_DEVICE_DIR", dir.c_str(), 1);
        PU::DeviceDirectory(); // makes the folder
        manager = new CUSBMan(&factory, 20);
        endpoint = new PU::CDeviceEndpoint(device);
        if (endpoint->Publish(dir, PU::DeviceInterfaceName(PU::ClassGeneric, "FUZZ", 0)) != 0)
            std::abort();
    }

    CFuzzDevice device;
    CQuietFactory factory;
    CUSBMan* manager = nullptr;              // kept until exit
    PU::CDeviceEndpoint* endpoint = nullptr; // kept until exit
};

SWorld* g_world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    g_world = new SWorld;
    // The manager ends first (exit handlers run in reverse order), before the
    // scratch folder is removed and the toolkit ends: its device watcher
    // would otherwise see the removal and post to an application that is gone.
    std::atexit([] {
        delete g_world->manager;
        g_world->manager = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_world->device.SetScript(data, size);
    const int cls = size > 0 ? data[0] >> 6 : 0;
    SUSBDeviceInfo record(0);
    g_world->manager->QueryDeviceCapabilities(g_world->endpoint->GetPath(), PU::InterfaceClassGuid[cls], record);
    return 0;
}
