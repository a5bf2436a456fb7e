#pragma once

// A simulated instrument: its USB face, its end of the frame layer, the
// instrument side of the Ctrl, UI, file-transfer, instrument-control and
// MIDIX protocols, its store, and the faults, trace and link rate it was
// given. It is published as a device interface in the device directory (the
// orvanne-sim program) or serves one end of a socket pair (tests).
//
// Threads: the device endpoint's thread delivers requests and frames; the
// owner's thread sends commands (panel changes, faults, unplug). One lock
// (m_mutex) serialises everything that touches the protocols and the store;
// frames leave while it is held, so the order of replies is the order of
// requests.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/usb/deviceendpoint.h"
#include "simulator/faults.h"
#include "simulator/ftinstrument.h"
#include "simulator/linkrate.h"
#include "simulator/simport.h"
#include "simulator/store.h"
#include "simulator/trace.h"
#include "simulator/usbdevice.h"

namespace Sim {

class CCtrlInstrument;
class CUIInstrument;
class CInstrCtrlInstrument;
class CMIDIXInstrument;
class CTraceInterface;

struct SInstrumentOptions
{
    int model = 43;         // the USB product id
    uint16_t osVersion = 0; // × 100; 0 = the oldest the product model supports
    uint16_t osBuild = 1;
    uint16_t variant = 0;
    uint32_t fileTransferVersion = 10;
    std::string storeDir;
    std::string serial = "SIM0001";
    double linkRateKiB = 0; // 0 = unlimited
    std::string tracePath;
    uint32_t maxFrameSize = 0xC000;
    uint16_t interfaceType = 0;  // what the main interface reports: 0 main, 1 trace, 2 DSP monitor
    bool traceInterface = false; // also publish the trace interface
    double eraseUnitsPerSecond = 2000;
    SFaults faults;
    int64_t contentVersion = -1; // the content version to report from now on; -1 = the store's
    bool oldPrograms = false;    // a new store also holds programs that need conversion
    int files = -1;              // a new store holds this many files; -1 = the usual content
    int fillMB = 0;              // a new store also holds this many MiB of long samples in one partition
    bool resettable = false;     // keep a copy of the store as it starts, for the command reset
};

class CInstrument : public Kolm::Platform::USB::IDeviceFunction, private IFrameOut, private IInstrumentHooks
{
public:
    explicit CInstrument(const SInstrumentOptions& options);
    ~CInstrument() override;

    // Opens the store (seeding a new one from the product model of the
    // instrument's identity, bringing one written by an older simulator up to
    // date) and builds the protocols. False with a reason on failure.
    bool Start(std::string& error);

    // Publishes the main interface in `dir` (DeviceDirectory() when empty),
    // and the trace interface when the options ask for it.
    int Publish(const std::string& dir = std::string());
    // Serves one end of a socket pair instead.
    int ServeSocket(int fd);
    std::string GetDevicePath() const { return m_endpoint.GetPath(); }
    // Empty when the trace interface is not published.
    std::string GetTracePath() const;

    // The device goes away as if its cable were pulled.
    void Unplug();
    bool IsUnplugged() const { return m_unplugged.load(); }

    // A text command, as orvanne-sim reads them from its standard input:
    //   change-file P B L | change-bank P B | change-partition P
    //   fault SPEC | clear-faults | unplug | stroke KEY VEL | note KEY VEL
    //   status | reset [DIR]
    // Returns false with a reason for a command it cannot carry out.
    bool Command(const std::string& line, std::string& reply);

    // Faults may change while the instrument runs.
    void SetFaults(const SFaults& faults);

    const SUsbIdentity& Identity() const { return m_usb->Identity(); }
    CStore& Store() { return m_store; }
    // The link's rate keeper (tests give it a clock of their own).
    CLinkRate& LinkRate() { return m_rate; }
    // What the UI protocol shows (for tests): begin depth, last text and
    // progress (-1 none).
    int UIDepth();
    std::string UIText();
    int UIProgress();

    // IDeviceFunction
    int OnControl(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize, std::vector<uint8_t>& out) override;
    void OnBulk(const uint8_t* frame, size_t size) override;
    void OnOpened(Kolm::Platform::USB::EOpenMode mode) override;
    void OnClosed() override;

private:
    bool SendFrame(const uint8_t* frame, size_t size) override;
    uint32_t ForcedStatus(const char* requestName) override;
    void CountTransferBytes(size_t bytes) override;
    int64_t EraseExtraUnits() override;
    void MakeProtocols();
    void ApplyProtocolList();
    // The instrument as it started (resettable): off the link, its store
    // back to the copy, its faults those of the options, its trace empty,
    // its protocols new; then published again (in `dir` when given).
    bool Reset(const std::string& dir, std::string& reply);
    void FinishUnplug();
    void UnpublishInterfaces();
    // Ends a hold (m_holdMutex); DropHold also drops one not reached yet
    // (m_mutex, which ReleaseHold's callers may hold).
    void ReleaseHold();
    // The frames after the one being taken wait until released (m_mutex).
    void BeginHold();
    void DropHold();

    SInstrumentOptions m_options;
    std::mutex m_mutex;
    SFaults m_faults;
    std::unique_ptr<CUsbDevice> m_usb;
    Kolm::Platform::USB::CDeviceEndpoint m_endpoint;
    std::unique_ptr<CTraceInterface> m_traceInterface;
    CStore m_store;
    CTrace m_trace;
    CLinkRate m_rate;
    std::unique_ptr<CSimPort> m_port;
    std::unique_ptr<CCtrlInstrument> m_ctrl;
    std::unique_ptr<CUIInstrument> m_ui;
    std::unique_ptr<CFileTransferInstrument> m_ft;
    std::unique_ptr<CInstrCtrlInstrument> m_instrCtrl;
    std::unique_ptr<CMIDIXInstrument> m_midix;
    std::string m_current;   // the request being handled
    std::string m_startCopy; // the store as it started (resettable)
    std::string m_publishDir;
    uint64_t m_transferBytes = 0;
    uint64_t m_holdFrom = 0; // m_transferBytes when the hold-after fault was set
    // While held (a hold-after fault reached), the endpoint's thread waits
    // before it takes the next frame, so that the frame stays in the link.
    std::mutex m_holdMutex;
    std::condition_variable m_released;
    bool m_holding = false;
    bool m_unplugPending = false;
    std::atomic<bool> m_unplugged{false};
};

} // namespace Sim
