// Feeds arbitrary bytes to frame reception and, through the dispatchers, to
// every file-transfer message parser (and to the parsers of the other
// protocols, whose bases sit on the same port). Every message that parses is written
// back and parsed again; the second frame must equal the first.
//
// Input: one control byte, then the frame. Control bits: 0x01 keeps the
// input's length field (else it is set to the byte count), 0x02 keeps its
// CRC (else the CRC is recomputed, so that mutated bodies get past the
// check); bits 4 to 6 choose the receiving protocol's version, 3 to 10.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "shared/crc/bitstream.h"
#include "shared/crc/crc16.h"
#include "shared/port/portusbbase.h"
#include "shared/protocol/ctrl/ctrlbase.h"
#include "shared/protocol/filetransfer/filetransferbase.h"
#include "shared/protocol/instrctrl/instrctrlbase.h"
#include "shared/protocol/midix/midixbase.h"
#include "shared/protocol/ui/uibase.h"

using namespace Pryd;
using namespace Pryd::Port;
using namespace Pryd::Protocol::FileTransfer;

namespace {

class CSink : public CPortUSBBase
{
public:
    int SendSync(CProtocolBase*, CBitStreamO&) override { return 1; }
    int SendAsync(CProtocolBase*, CBitStreamO&) override { return -1; }
    wxString ErrorTextEx(const SPortResult&) const override { return wxString(); }
};

std::vector<uint8_t> g_first;

class CEcho : public CFileTransferBase
{
public:
    CEcho(CPortBase* port, uint32_t version, CEcho* checker) : CFileTransferBase(port, version), m_checker(checker) {}

#define ECHO(id, name)                                                                                                 \
    int On##name(const C##name& m) override                                                                            \
    {                                                                                                                  \
        return Echo(m);                                                                                                \
    }
    ORVANNE_FT_CATALOGUE(ECHO)
#undef ECHO

    CEcho* m_checker;
    CSink* m_peer = nullptr;

private:
    template <class M> int Echo(const M& received)
    {
        M copy(received);
        // Room for the largest frame a reader accepts from this harness.
        static uint8_t packet[2][0x11000];
        uint8_t* const raw = packet[m_checker ? 0 : 1];
        CBitStreamO out(raw, int(sizeof(packet[0])) * 8);
        const int n = copy.Write(out);
        if (n < 18)
            __builtin_trap(); // whatever was read must be writable again
        const std::vector<uint8_t> buf(raw, raw + n);
        if (m_checker) {
            g_first = buf;
            CBitStreamI in(buf.data(), n * 8);
            m_checker->SetVersion(GetVersion());
            if (m_peer->Receive(in) != PortSuccess)
                __builtin_trap();
        } else if (buf != g_first) {
            __builtin_trap();
        }
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Frames larger than the echo buffer are of no further interest.
    if (size < 1 || size > 0x10000)
        return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> frame(data + 1, data + size);
    if (frame.size() >= 4 && !(control & 0x01)) {
        const uint32_t n = uint32_t(frame.size());
        frame[0] = uint8_t(n >> 24);
        frame[1] = uint8_t(n >> 16);
        frame[2] = uint8_t(n >> 8);
        frame[3] = uint8_t(n);
    }
    if (frame.size() >= 18 && !(control & 0x02)) {
        const uint16_t crc = SCRC16().Crc16Update(frame.data(), frame.size() - 2).Crc16Value();
        frame[frame.size() - 2] = uint8_t(crc >> 8);
        frame[frame.size() - 1] = uint8_t(crc);
    }
    const uint32_t version = 3 + ((control >> 4) & 7);

    CSink port, peer;
    CEcho checker(&peer, version, nullptr);
    CEcho echo(&port, version, &checker);
    echo.m_peer = &peer;
    port.Register(&echo);
    peer.Register(&checker);
    Pryd::Protocol::Ctrl::CCtrlBase ctrl(&port);
    Pryd::Protocol::UI::CUIBase ui(&port);
    Pryd::Protocol::InstrCtrl::CInstrCtrlBase instrCtrl(&port, version);
    Pryd::Protocol::MIDIX::CMIDIXBase midix(&port);
    for (CProtocolBase* p : std::initializer_list<CProtocolBase*>{&ctrl, &ui, &instrCtrl, &midix})
        port.Register(p);

    // An exact-size copy, so that any read past the frame hits the
    // sanitizer's redzone.
    std::unique_ptr<uint8_t[]> exact(frame.empty() ? nullptr : new uint8_t[frame.size()]);
    if (!frame.empty())
        std::memcpy(exact.get(), frame.data(), frame.size());
    CBitStreamI in(exact.get(), int(frame.size()) * 8);
    const uint32_t result = port.Receive(in);
    if (result > PortUnknownMessage)
        __builtin_trap();

    for (CProtocolBase* p : std::initializer_list<CProtocolBase*>{&ctrl, &ui, &instrCtrl, &midix})
        port.Unregister(p);
    port.Unregister(&echo);
    peer.Unregister(&checker);
    return 0;
}
