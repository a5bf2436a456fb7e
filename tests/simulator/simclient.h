#pragma once

// A test client of a simulated instrument: it reaches the device through the
// virtual driver, identifies it with control transfers as the USB manager
// does, and sends and receives frames with the shared message classes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/completionqueue.h"
#include "platform/usb/driver.h"
#include "shared/port/portusbbase.h"
#include "shared/protocol/ctrl/ctrlbase.h"
#include "shared/protocol/filetransfer/filetransferbase.h"
#include "shared/protocol/ui/uibase.h"
#include "support/tempfolder.h"
#include "support/wait.h"

namespace SimTest {

namespace FT = Pryd::Protocol::FileTransfer;

// What identification read from a device.
struct SIdentity
{
    std::string driverId;
    bool driverTooOld = false;
    uint16_t vendorId = 0, productId = 0;
    std::string manufacturer, product, interfaceName, serial, interfaceText;
    uint16_t interfaceNumber = 0xFFFF;
    int interfaceType = -1;
    uint32_t maxFrameSize = 0;
    uint16_t osVersion = 0xFFFF, osBuild = 0xFFFF, firmwareImage = 0xFFFF, buildType = 0xFFFF, vendorValue1 = 0xFFFF,
             variant = 0xFFFF;
    bool complete = false;
};

// Identifies a device as the USB manager does: read-only open, driver
// identification, descriptors, strings and vendor requests. Returns the open
// error (EACCES when another opener holds it), 0 on success.
int Identify(const std::string& path, SIdentity& id);

class CClient;

// Records the last file-transfer message received.
class CFtRecorder : public FT::CFileTransferBase
{
public:
    CFtRecorder(Pryd::Port::CPortBase* port, uint32_t version) : CFileTransferBase(port, version) {}
#define SIMTEST_SLOT(id, name)                                                                                         \
    int On##name(const FT::C##name& m) override                                                                        \
    {                                                                                                                  \
        last.reset(new FT::C##name(m));                                                                                \
        return 0;                                                                                                      \
    }
    ORVANNE_FT_CATALOGUE(SIMTEST_SLOT)
#undef SIMTEST_SLOT
    std::unique_ptr<FT::CFileTransferMsg> last;
    std::vector<uint8_t> readData; // copy of the last CAckFileRead's bytes
};

class CClient : public Pryd::Port::CPortUSBBase
{
public:
    // The largest block of a 0xC000-byte frame, in whole 512-byte units, as
    // the computer sizes its blocks.
    static constexpr uint32_t kBlock = (0xC000 - 42) / 512 * 512;

    CClient();
    ~CClient() override;

    // Opens the device read-write (or a socket-pair end). 0 or an errno.
    int Open(const std::string& path);
    int OpenSocket(int fd);
    void Close();

    // Sends a message of any protocol registered here.
    bool Send(Pryd::Port::CMsgBase& msg, Pryd::Port::CProtocolBase& protocol);
    // Waits for the next frame and dispatches it. Returns the frame layer's
    // result (0 ok, 2 CRC error, ...), -1 on time-out, -2 when the device went
    // away.
    int ReceiveOne(int timeoutMs = OrvanneTest::kWaitMs);

    // A file-transfer request and its reply of type R; null on time-out, on a
    // refused frame or when another message came (then `lastId` tells which).
    template <class R, class Q> std::unique_ptr<R> Call(Q& request, int timeoutMs = OrvanneTest::kWaitMs)
    {
        ft.last.reset();
        if (!Send(request, ft))
            return nullptr;
        lastResult = ReceiveOne(timeoutMs);
        if (lastResult != 0 || !ft.last)
            return nullptr;
        lastId = int(ft.last->MessageId());
        if (auto* r = dynamic_cast<R*>(ft.last.get())) {
            ft.last.release();
            return std::unique_ptr<R>(r);
        }
        return nullptr;
    }

    // Uploads a file (open, read blocks, close); false on any failure.
    bool Upload(int32_t bank, int32_t location, std::vector<uint8_t>& data, uint32_t block = kBlock);
    // Downloads a file: create, stream blocks, wait for the one acknowledgement,
    // close. Returns the first failing status (0 = success); the created key
    // goes to *created.
    uint32_t Download(FT::SKey key, const std::string& name, uint32_t type, const std::vector<uint8_t>& data,
                      FT::SKey* created = nullptr, uint32_t block = kBlock);

    int SendAsync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out) override;
    int SendSync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out) override;
    unsigned GetMaxFrameSize() const override { return 0xC000; }
    wxString ErrorTextEx(const Pryd::Port::SPortResult&) const override { return wxT("client"); }

    CFtRecorder ft{this, 10};
    int lastResult = 0;
    int lastId = -1;
    std::vector<uint8_t> lastFrame;

private:
    Kolm::Platform::USB::HDevice m_device = Kolm::Platform::USB::InvalidDevice;
    std::unique_ptr<Kolm::Platform::USB::CCompletionQueue> m_queue;
    std::vector<uint8_t> m_packet;
    std::vector<uint8_t> m_readBuffer;
    Kolm::Platform::USB::SOverlapped m_readOv; // the read that stays pending
};

// Ctrl and UI replies the tests look at.
class CCtrlRecorder : public Pryd::Protocol::Ctrl::CCtrlBase
{
public:
    explicit CCtrlRecorder(Pryd::Port::CPortBase* port) : CCtrlBase(port) { port->Register(this); }
    ~CCtrlRecorder() override { m_port->Unregister(this); }
    void OnRpyProtocol(const Pryd::Protocol::Ctrl::CRpyProtocol& m) override
    {
        protocols.reset(new Pryd::Protocol::Ctrl::CRpyProtocol(m));
    }
    void OnRpyVersion(const Pryd::Protocol::Ctrl::CRpyVersion&) override { ++versions; }
    std::unique_ptr<Pryd::Protocol::Ctrl::CRpyProtocol> protocols;
    int versions = 0;
};

class CUIRecorder : public Pryd::Protocol::UI::CUIBase
{
public:
    explicit CUIRecorder(Pryd::Port::CPortBase* port) : CUIBase(port) { port->Register(this); }
    ~CUIRecorder() override { m_port->Unregister(this); }
    void OnAckBegin(const Pryd::Protocol::UI::CAckBegin& m) override { begin = int(m.m_status); }
    void OnAckEnd(const Pryd::Protocol::UI::CAckEnd& m) override { end = int(m.m_status); }
    void OnRpyInfo(const Pryd::Protocol::UI::CRpyInfo& m) override { info.reset(new Pryd::Protocol::UI::CRpyInfo(m)); }
    int begin = -1, end = -1;
    std::unique_ptr<Pryd::Protocol::UI::CRpyInfo> info;
};

// A temporary folder removed with the object.
struct STempDir : TestSupport::CTempFolder
{
    STempDir() : CTempFolder("simtest") {}
    const std::string path = Path();
};

// Some bytes that do not repeat.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed);

} // namespace SimTest
