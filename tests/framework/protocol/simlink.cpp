/*
 * Carries the frame layer's traffic over the USB driver calls to a simulator started here, to a
 * connected socket or to a device path. The three constructors meet in Start, which binds the
 * device to the completion queue, issues the first read and announces the port open. Writes queued
 * by SendAsync and the one pending read finish as completions, and protocols hear of them when
 * Pump drains the queue. m_open gates sending and pumping; it is cleared before NotifyClose, so
 * the destructor does not announce a close that Pump already reported.
 */
#include "simlink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shared/crc/bitstream.h"
#include "shared/port/protocolbase.h"
#include "simulator/messagenames.h"

namespace USB = Kolm::Platform::USB;

namespace ProtocolTest {

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    // A nonzero return stops the nftw walk, so an entry that cannot be removed ends the cleanup
    // there.
    return remove(path);
}

enum : uintptr_t { KeyDevice = 1 };

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

CSimLink::CSimLink(Sim::SInstrumentOptions options) : m_readBuffer(USB::MaxBulkSize)
{
    m_maxFrame = options.maxFrameSize;
    char tmpl[] = "/tmp/orvanne-simlink-XXXXXX";
    if (const char* made = mkdtemp(tmpl))
        m_dir = made;
    options.storeDir = m_dir + "/store";
    m_sim = std::make_unique<Sim::CInstrument>(options);
    if (!m_sim->Start(m_error))
        return;
    int sv[2];
    // SOCK_SEQPACKET keeps record boundaries, so frames written back to back are not merged as
    // they could be on a byte stream.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
        m_error = std::strerror(errno);
        return;
    }
    if (int e = m_sim->ServeSocket(sv[1])) {
        m_error = std::strerror(e);
        close(sv[0]);
        return;
    }
    Connect(sv[0]);
}

CSimLink::CSimLink(int socketFd, unsigned maxFrameSize) : m_readBuffer(USB::MaxBulkSize), m_maxFrame(maxFrameSize)
{
    Connect(socketFd);
}

CSimLink::CSimLink(const std::string& devicePath, unsigned maxFrameSize)
    : m_readBuffer(USB::MaxBulkSize), m_maxFrame(maxFrameSize)
{
    if (int e = USB::OpenDevice(devicePath, USB::OpenReadWrite, m_device)) {
        m_error = std::strerror(e);
        return;
    }
    Start();
}

void CSimLink::Connect(int socketFd)
{
    if (int e = USB::OpenDeviceOnSocket(socketFd, USB::OpenReadWrite, m_device)) {
        m_error = std::strerror(e);
        return;
    }
    Start();
}

void CSimLink::Start()
{
    m_queue = std::make_unique<USB::CCompletionQueue>();
    if (m_queue->Bind(m_device, KeyDevice) != 0 || !StartRead()) {
        m_error = "cannot start reading";
        return;
    }
    m_ok = true;
    // Set before NotifyOpen because SendAsync refuses while it is false, and a protocol may send
    // from its OnOpen.
    m_open = true;
    NotifyOpen();
}

CSimLink::~CSimLink()
{
    if (m_open) {
        m_open = false;
        NotifyClose();
    }
    if (m_device != USB::InvalidDevice)
        USB::CloseDevice(m_device);
    // The queue goes before the writes, since pending operations were given the addresses of their
    // SOverlapped blocks. The simulator goes before the folder that holds its store.
    m_queue.reset();
    m_writes.clear();
    m_sim.reset();
    // FTW_DEPTH visits a folder's contents before the folder, which remove needs to find empty;
    // FTW_PHYS keeps the walk from following symbolic links.
    if (!m_dir.empty())
        nftw(m_dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

int CSimLink::Register(Pryd::Port::CProtocolBase* protocol)
{
    const int id = CPortUSBBase::Register(protocol);
    // As the USB port does: a protocol joining an open port hears of it.
    if (m_open && protocol)
        protocol->OnOpen();
    return id;
}

bool CSimLink::StartRead()
{
    m_readOv.Reset();
    return USB::ReadDevice(m_device, m_readBuffer.data(), uint32_t(m_readBuffer.size()), &m_readOv) == 0;
}

int CSimLink::SendSync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out)
{
    // Does not wait for the write: 0 means it was queued, and OnSent still comes later from Pump.
    return SendAsync(protocol, out) >= 0 ? 0 : 1;
}

int CSimLink::SendAsync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out)
{
    if (!m_open)
        return -1;
    if (onSend) {
        const uint8_t* frame = out.GetBuffer();
        // GetPos counts bits, so 144 gives 18 bytes. The name needs the words at offsets 4 and 12,
        // hence at least 16 bytes.
        const size_t size = size_t(out.GetPos() / 8);
        onSend(size >= 16 ? Sim::MessageName(int(Be32(frame + 4)), Be32(frame + 12)) : std::string());
    }
    auto w = std::make_unique<SWrite>();
    w->sequence = m_sequence++;
    w->sender = protocol;
    if (USB::WriteDevice(m_device, out.GetBuffer(), uint32_t(out.GetPos() / 8), &w->ov) != 0)
        return -1;
    const int sequence = w->sequence;
    // Held by pointer so that ov keeps its address while the deque changes; Pump finds the write
    // by that address.
    m_writes.push_back(std::move(w));
    return sequence;
}

int CSimLink::Pump(int waitMs)
{
    int handled = 0;
    USB::SCompletion c;
    // Waits for the first completion alone; later rounds take what is already there.
    while (m_open && m_queue->Get(c, handled == 0 ? waitMs : 0)) {
        ++handled;
        if (c.overlapped == &m_readOv) {
            if (c.error == ENODEV || c.error == ECANCELED) {
                m_open = false;
                NotifyClose();
                break;
            }
            if (c.error == 0) {
                ++framesReceived;
                Pryd::CBitStreamI in(m_readBuffer.data(), int(c.bytes) * 8);
                const uint32_t result = Receive(in);
                if (result != 0) {
                    ++refusedFrames;
                    NotifyError({result, 0});
                }
                if (onFrame)
                    onFrame();
            }
            // Read again after the dispatch, because a new read reuses m_readBuffer. Other read
            // errors also come here and leave the link open.
            if (m_open && !StartRead()) {
                m_open = false;
                NotifyClose();
            }
            continue;
        }
        for (auto it = m_writes.begin(); it != m_writes.end(); ++it) {
            if (&(*it)->ov != c.overlapped)
                continue;
            // Taken off the list before OnSent, which may send again and so change m_writes. The
            // IsRegistered check skips a sender that has left the port since.
            std::unique_ptr<SWrite> w = std::move(*it);
            m_writes.erase(it);
            if (c.error == 0 && IsRegistered(w->sender))
                w->sender->OnSent(w->sequence);
            break;
        }
    }
    return handled;
}

void CSimLink::Unplug()
{
    if (m_sim)
        m_sim->Unplug();
}

wxString CSimLink::ErrorTextEx(const Pryd::Port::SPortResult& result) const
{
    return wxString::Format("Device error %u", unsigned(result.code));
}

} // namespace ProtocolTest
