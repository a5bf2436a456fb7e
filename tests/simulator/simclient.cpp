/*
 * Exchanges data with an instrument in two separate ways. Identify opens a handle of its own,
 * reads the identity with control requests and closes it again. CClient serialises a message into
 * m_packet, writes it and waits for the write; ReceiveOne then takes the finished read from the
 * completion queue and dispatches the frame to the registered recorder ft. Upload and Download
 * pair each request with one reply through Call, except for the write blocks that Download
 * streams. Open or OpenSocket must come first, because they create the queue that ReceiveOne waits
 * on.
 */
#include "simclient.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "shared/crc/bitstream.h"

namespace SimTest {

namespace USB = Kolm::Platform::USB;

// Xorshift generator. Zero would map to itself for ever, so the lowest seed bit is forced on;
// seeds 2 and 3 therefore give the same bytes.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> v(size);
    uint32_t s = seed | 1;
    for (auto& b : v) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        b = uint8_t(s >> 7);
    }
    return v;
}

// A short transfer still succeeds, with out cut to the bytes received, so callers that need a
// fixed size must check it.
static bool Control(USB::HDevice h, uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                    std::vector<uint8_t>& out)
{
    USB::SSetupPacket s;
    s.requestType = type;
    s.request = request;
    s.value = value;
    s.index = index;
    s.length = length;
    uint8_t raw[8];
    s.Pack(raw);
    out.assign(length ? length : 1, 0);
    uint32_t got = 0;
    if (USB::DeviceIoControl(h, USB::IoctlControlTransfer, raw, 8, out.data(), length, got) != 0)
        return false;
    out.resize(got);
    return true;
}

// Reads the string descriptor in two steps: its first two bytes give the total length, then that
// many bytes are requested. The text starts after this two-byte header and keeps the low byte of
// each UTF-16 unit, so a length of 10 yields 4 characters.
static bool StringAt(USB::HDevice h, uint32_t indexRequest, std::string& text)
{
    uint8_t index = 0;
    uint32_t got = 0;
    if (USB::DeviceIoControl(h, indexRequest, nullptr, 0, &index, 1, got) != 0 || got != 1)
        return false;
    std::vector<uint8_t> head, whole;
    if (!Control(h, 0x80, 6, uint16_t(0x0300 + index), 0x0409, 2, head) || head.size() != 2 || head[0] == 0)
        return false;
    if (!Control(h, 0x80, 6, uint16_t(0x0300 + index), 0x0409, head[0], whole) || whole.empty())
        return false;
    text.clear();
    for (size_t i = 2; i < whole.size(); i += 2)
        text += char(whole[i]);
    return true;
}

// Joins two bytes in little-endian order: 0x34, 0x12 becomes 0x1234. On failure out is left alone,
// so the fields of SIdentity keep their 0xFFFF.
static bool Word(USB::HDevice h, uint8_t type, uint8_t n, uint16_t index, uint16_t& out)
{
    std::vector<uint8_t> v;
    if (!Control(h, type, n, 0, index, 2, v) || v.size() != 2)
        return false;
    out = uint16_t(v[0] | v[1] << 8);
    return true;
}

int Identify(const std::string& path, SIdentity& id)
{
    USB::HDevice h;
    if (int err = USB::OpenDevice(path, USB::OpenReadOnly, h))
        return err;
    char text[256];
    uint32_t got = 0;
    bool ok = true;
    // A driver that fails this request or answers with this prefix counts as too old. Nothing more
    // is asked of it, yet the result is marked complete.
    if (USB::DeviceIoControl(h, USB::IoctlDriverId, nullptr, 0, text, 255, got) != 0 ||
        std::string(text, got).compare(0, 8, "MORVAUSB") == 0) {
        id.driverId.assign(text, got);
        id.driverTooOld = true;
        id.complete = true;
        USB::CloseDevice(h);
        return 0;
    }
    id.driverId.assign(text, got);
    std::vector<uint8_t> d;
    if (Control(h, 0x80, 6, 0x0100, 0, 18, d) && d.size() == 18) {
        id.vendorId = uint16_t(d[8] | d[9] << 8);
        id.productId = uint16_t(d[10] | d[11] << 8);
    } else {
        ok = false;
    }
    // The &= operator does not short-circuit, so later fields are still read after a failure. The
    // function returns 0 even then; only id.complete shows the gap.
    ok &= StringAt(h, USB::IoctlManufacturerIndex, id.manufacturer);
    ok &= StringAt(h, USB::IoctlProductIndex, id.product);
    ok &= StringAt(h, USB::IoctlInterfaceIndex, id.interfaceName);
    uint8_t num[2];
    if (USB::DeviceIoControl(h, USB::IoctlInterfaceNumber, nullptr, 0, num, 2, got) == 0 && got == 2)
        id.interfaceNumber = uint16_t(num[0] | num[1] << 8);
    else
        ok = false;
    // The interface number read above is the index of this request, so the order matters.
    uint16_t type;
    if (Word(h, 0xC1, 9, id.interfaceNumber, type))
        id.interfaceType = type;
    else
        ok = false;
    // The top byte is widened before the shift, since shifting an int by 24 could reach its sign
    // bit.
    if (Control(h, 0xC0, 8, 0, 0, 4, d) && d.size() == 4)
        id.maxFrameSize = uint32_t(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24);
    else
        ok = false;
    ok &= StringAt(h, USB::IoctlSerialIndex, id.serial);
    ok &= Word(h, 0xC0, 4, 0, id.osVersion);
    ok &= Word(h, 0xC0, 5, 0, id.osBuild);
    ok &= Word(h, 0xC0, 2, 0, id.firmwareImage);
    ok &= Word(h, 0xC0, 3, 0, id.buildType);
    ok &= Word(h, 0xC0, 1, 0, id.vendorValue1);
    ok &= Word(h, 0xC0, 0, 0, id.variant);
    if (Control(h, 0xC1, 6, 0, id.interfaceNumber, 255, d))
        id.interfaceText.assign(d.begin(), d.end());
    else
        ok = false;
    id.complete = ok;
    USB::CloseDevice(h);
    return 0;
}

CClient::CClient() : m_packet(0xC000), m_readBuffer(0xC000)
{
    Register(&ft);
}

// The device is closed before the members are destroyed, because a pending read still refers to
// m_readBuffer and m_readOv.
CClient::~CClient()
{
    Unregister(&ft);
    Close();
}

int CClient::Open(const std::string& path)
{
    if (int err = USB::OpenDevice(path, USB::OpenReadWrite, m_device))
        return err;
    m_queue.reset(new USB::CCompletionQueue);
    return m_queue->Bind(m_device, 1);
}

int CClient::OpenSocket(int fd)
{
    if (int err = USB::OpenDeviceOnSocket(fd, USB::OpenReadWrite, m_device))
        return err;
    m_queue.reset(new USB::CCompletionQueue);
    return m_queue->Bind(m_device, 1);
}

void CClient::Close()
{
    if (m_device) {
        USB::CloseDevice(m_device);
        m_device = USB::InvalidDevice;
    }
}

// Waits for the write despite its name, so the local ov and the shared m_packet are free again on
// return. GetPos counts bits: 96 bits are sent as 12 bytes.
int CClient::SendAsync(Pryd::Port::CProtocolBase*, Pryd::CBitStreamO& out)
{
    if (!m_device)
        return -1;
    USB::SOverlapped ov;
    if (USB::WriteDevice(m_device, out.GetBuffer(), uint32_t(out.GetPos() / 8), &ov) != 0)
        return -1;
    uint32_t bytes;
    // The completion also reaches the queue; ReceiveOne skips it.
    return USB::GetOverlappedResult(m_device, &ov, bytes, true) == 0 ? 0 : -1;
}

// SendAsync has already waited, so only the failure code differs: 1 instead of -1.
int CClient::SendSync(Pryd::Port::CProtocolBase* p, Pryd::CBitStreamO& out)
{
    return SendAsync(p, out) == 0 ? 0 : 1;
}

bool CClient::Send(Pryd::Port::CMsgBase& msg, Pryd::Port::CProtocolBase& protocol)
{
    Pryd::CBitStreamO out(m_packet.data(), int(m_packet.size() * 8));
    if (msg.Write(out) < 0)
        return false;
    return protocol.Send(out) >= 0;
}

int CClient::ReceiveOne(int timeoutMs)
{
    if (!m_device)
        return -2;
    USB::SOverlapped& ov = m_readOv;
    // While an earlier timed-out call's read is still in progress, it is waited on again; a second
    // read would share the same buffer.
    if (ov.status.load() != EINPROGRESS) {
        ov.Reset();
        int err = USB::ReadDevice(m_device, m_readBuffer.data(), uint32_t(m_readBuffer.size()), &ov);
        if (err == ENODEV)
            return -2;
        if (err)
            return -3;
    }
    for (;;) {
        USB::SCompletion c;
        if (!m_queue->Get(c, timeoutMs))
            return -1; // the read stays pending for the next call
        if (c.overlapped != &ov)
            continue; // a write's completion
        if (c.error == ENODEV)
            return -2;
        if (c.error)
            return -3;
        // The raw frame is kept before dispatch, so it can be inspected even when Receive reports
        // an error.
        lastFrame.assign(m_readBuffer.begin(), m_readBuffer.begin() + c.bytes);
        Pryd::CBitStreamI in(m_readBuffer.data(), int(c.bytes * 8));
        int result = int(Receive(in));
        // Copied now because the next read reuses m_readBuffer.
        if (auto* r = dynamic_cast<FT::CAckFileRead*>(ft.last.get()))
            ft.readData.assign(r->m_data, r->m_data + r->m_count);
        return result;
    }
}

bool CClient::Upload(int32_t bank, int32_t location, std::vector<uint8_t>& data, uint32_t block)
{
    FT::CQryFileInfo q(ft);
    q.m_key = {bank, location};
    auto info = Call<FT::CRpyFileInfo>(q);
    if (!info || info->m_status)
        return false;
    FT::CReqFileOpen o(ft);
    o.m_key = q.m_key;
    auto opened = Call<FT::CAckFileOpen>(o);
    if (!opened || opened->m_status)
        return false;
    data.clear();
    // The offset follows the bytes actually received, so a short reply is continued from where it
    // ended. With the default block of 48640, a file of 100000 bytes takes reads of 48640, 48640
    // and 2720. An empty reply fails instead of looping for ever.
    while (data.size() < info->m_size) {
        FT::CReqFileRead r(ft);
        r.m_key = q.m_key;
        r.m_offset = uint32_t(data.size());
        r.m_length = std::min<uint32_t>(block, info->m_size - uint32_t(data.size()));
        auto got = Call<FT::CAckFileRead>(r);
        if (!got || got->m_status || got->m_count == 0)
            return false;
        data.insert(data.end(), ft.readData.begin(), ft.readData.end());
    }
    FT::CReqFileClose c(ft);
    c.m_key = q.m_key;
    auto closed = Call<FT::CAckFileClose>(c);
    return closed && closed->m_status == 0;
}

// Statuses from the instrument are returned unchanged. The client's own failures count down from
// 0xFFFFFFFF: no create reply, a block not sent, no write acknowledgement, another message in its
// place, no close reply.
uint32_t CClient::Download(FT::SKey key, const std::string& name, uint32_t type, const std::vector<uint8_t>& data,
                           FT::SKey* created, uint32_t block)
{
    FT::CReqFileCreate c(ft);
    c.m_key = key;
    c.m_size = uint32_t(data.size());
    c.m_type = type;
    c.m_time = 1700000000;
    FT::SetNameField(c.m_name, name.c_str());
    auto ack = Call<FT::CAckFileCreate>(c);
    if (!ack)
        return 0xFFFFFFFF;
    if (ack->m_status)
        return ack->m_status;
    if (created)
        *created = ack->m_key;
    // Blocks go out back to back; the instrument answers once at the end.
    for (size_t pos = 0; pos < data.size(); pos += block) {
        FT::CReqFileWrite w(ft);
        // Uses the key from the create reply, which need not be the one requested.
        w.m_key = ack->m_key;
        w.m_offset = uint32_t(pos);
        w.m_count = uint32_t(std::min<size_t>(block, data.size() - pos));
        w.m_data = data.data() + pos;
        if (!Send(w, ft))
            return 0xFFFFFFFE;
    }
    // An empty file sends no blocks, so there is no acknowledgement to wait for.
    if (!data.empty()) {
        ft.last.reset();
        if (ReceiveOne() != 0 || !ft.last)
            return 0xFFFFFFFD;
        auto* w = dynamic_cast<FT::CAckFileWrite*>(ft.last.get());
        if (!w)
            return 0xFFFFFFFC;
        if (w->m_status)
            return w->m_status;
    }
    FT::CReqFileClose cl(ft);
    cl.m_key = ack->m_key;
    auto closed = Call<FT::CAckFileClose>(cl);
    return closed ? closed->m_status : 0xFFFFFFFB;
}

} // namespace SimTest
