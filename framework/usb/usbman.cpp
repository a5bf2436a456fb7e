#include "framework/usb/usbman.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <wx/strconv.h>
#include <wx/utils.h>

#include "platform/usb/envelope.h"
#include "shared/crc/crc16.h"

namespace Kolm::USB {

namespace PU = Platform::USB;

namespace {

CUSBMan* g_manager = nullptr;

std::mutex g_writeLock;
int32_t g_writeCounter = 0;

wxDEFINE_EVENT(EVT_USBMAN_REARM, wxThreadEvent);
wxDEFINE_EVENT(EVT_USBMAN_DEVICE_CHANGE, wxThreadEvent);
wxDEFINE_EVENT(EVT_USBMAN_POWER, wxThreadEvent);

// Completion keys carry the slot index in the low byte and the slot's bind
// generation above it; the quit key wakes the completion thread to end.
constexpr uintptr_t QuitKey = ~uintptr_t(0);
// Ends the wait of a thread in CompleteHere.
constexpr uintptr_t WakeKey = ~uintptr_t(1);
// The thread in CompleteHere: what it queues itself it sees without a wake-up.
thread_local bool t_completingHere = false;
uintptr_t MakeKey(uint8_t slot, uint32_t generation)
{
    return uintptr_t(slot) | (uintptr_t(generation) << 8);
}

constexpr int WritePendingChecks = 100; // 1 ms each, before a synchronous write
// A queued write waits for the one before it while the device keeps taking
// what it was sent: a slow instrument holds every write back behind the
// blocks queued before it, however many. Only a device that takes nothing
// for this long fails the write.
constexpr int AsyncWriteIdleLimitMs = 5000;
constexpr int SyncWriteLimitMs = 5000;
constexpr int AbortWaitChecks = 100; // 5 ms each
constexpr int MaxDrainedEventPackets = 1024;

wxString Text8(const uint8_t* bytes, size_t length)
{
    size_t n = 0;
    while (n < length && bytes[n] != 0)
        ++n;
    if (n == 0)
        return wxString();
    return wxString(reinterpret_cast<const char*>(bytes), wxCSConv(wxFONTENCODING_CP1252), n);
}

bool ControlTransfer(PU::HDevice device, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                     uint16_t length, uint8_t* out, uint32_t& returned)
{
    PU::SSetupPacket setup;
    setup.requestType = requestType;
    setup.request = request;
    setup.value = value;
    setup.index = index;
    setup.length = length;
    uint8_t packed[8];
    setup.Pack(packed);
    return PU::DeviceIoControl(device, PU::IoctlControlTransfer, packed, sizeof packed, out, length, returned) == 0;
}

} // namespace

SUSBPortSlot::SUSBPortSlot(uint8_t index)
    : slotIndex(index), readBuffer(CUSBMan::BufferSize), writeBuffer(new uint8_t[CUSBMan::BufferSize])
{}

const uint8_t* CUSBMan::AbortFrame()
{
    static const struct SAbort
    {
        uint8_t bytes[AbortFrameSize];
        SAbort() : bytes{}
        {
            bytes[3] = AbortFrameSize; // length
            bytes[7] = 7;              // Ctrl protocol; version 0, message 0
            uint16_t crc = Pryd::SCRC16().Crc16Update(bytes, 16).Crc16Value();
            bytes[16] = uint8_t(crc >> 8);
            bytes[17] = uint8_t(crc);
        }
    } frame;
    return frame.bytes;
}

int32_t CUSBMan::GetWriteCounter()
{
    std::lock_guard<std::mutex> lock(g_writeLock);
    return g_writeCounter;
}

void CUSBMan::SetWriteCounter(int32_t value)
{
    std::lock_guard<std::mutex> lock(g_writeLock);
    g_writeCounter = value;
}

CUSBMan* CUSBMan::GetInstance()
{
    return g_manager;
}

CUSBMan::CUSBMan(IFactoryCallback* factory, int slotCount)
    : m_factory(factory), m_rescanTimer(this, 0), m_resumeTimer(this, 1),
      m_slotCount(slotCount < 0 ? 0 : (slotCount > 255 ? 255 : slotCount))
{
    g_manager = this;
    Bind(wxEVT_TIMER, &CUSBMan::OnTimer, this);
    Bind(EVT_USBMAN_REARM, &CUSBMan::OnRearm, this);
    Bind(EVT_USBMAN_DEVICE_CHANGE, &CUSBMan::OnDeviceChangeEvent, this);
    Bind(EVT_USBMAN_POWER, &CUSBMan::OnPowerEventPosted, this);
    Init();
}

CUSBMan::~CUSBMan()
{
    Shutdown();
    if (g_manager == this)
        g_manager = nullptr;
}

void CUSBMan::Init()
{
    for (int i = 0; i < m_slotCount; ++i)
        m_slots.emplace_back(new SUSBPortSlot(uint8_t(i)));

    m_quit.reset(new PU::CEventObject());
    for (int i = 0; i < m_slotCount; ++i)
        m_slotEvents.emplace_back(new PU::CEventObject());
    if (!m_listener.joinable())
        m_listener = std::thread(&CUSBMan::EventListenerThread, this);

    // The completion queue stands where the original had its completion port;
    // the program cannot talk to any device without it.
    m_queue.reset(new PU::CCompletionQueue());
    if (!m_completion.joinable())
        m_completion = std::thread(&CUSBMan::IOCompletionThread, this);

    // Device changes and power events reach the user-interface thread as
    // posted events, where the original had its hidden window.
    m_watcher.reset(new PU::CDeviceWatcher(*this));
    int err = m_watcher->Start();
    if (err != 0 && m_factory)
        m_factory->OnError(SUSBResult(UsbBuildListFailed, uint32_t(err)));
}

void CUSBMan::Shutdown()
{
    m_rescanTimer.Stop();
    m_resumeTimer.Stop();
    if (m_watcher) {
        m_watcher->Stop();
        m_watcher.reset();
    }
    if (m_listener.joinable()) {
        m_quit->Set();
        m_listener.join();
    }
    if (m_completion.joinable()) {
        m_queue->Post(0, QuitKey, nullptr);
        m_completion.join();
    }
    // Devices are normally closed by their streams before this; close what is
    // left so no handle outlives the manager.
    for (auto& s : m_slots) {
        if (s->handle != PU::InvalidDevice)
            CloseHandleOf(*s);
    }
    m_queue.reset();
    m_slotEvents.clear();
    m_quit.reset();
    DeletePendingEvents();
    m_slots.clear();
}

SUSBPortSlot* CUSBMan::Slot(int slot) const
{
    if (slot < 0 || slot >= m_slotCount)
        return nullptr;
    return m_slots[size_t(slot)].get();
}

static SUSBPortSlot& RequireSlot(SUSBPortSlot* s)
{
    if (!s)
        throw XUSBException(UsbOpenFailed, EINVAL);
    return *s;
}

void CUSBMan::CloseHandleOf(SUSBPortSlot& s)
{
    PU::CloseDevice(s.handle);
    s.handle = PU::InvalidDevice;
    s.bound = false;
}

void CUSBMan::ResetSlot(SUSBPortSlot& s)
{
    if (s.handle != PU::InvalidDevice)
        CloseHandleOf(s);
    s.path.clear();
    s.opened = false;
    s.opening = false;
    s.readPending = false;
    s.writePending = false;
    s.closing = false;
    s.eventPipe = false;
    s.writeContext = 0;
    s.writeSequence = -1;
    s.record.reset();
    s.callback = nullptr;
}

const SUSBDeviceInfo* CUSBMan::GetDeviceInfo(int slot) const
{
    SUSBPortSlot* s = Slot(slot);
    return s ? s->record.get() : nullptr;
}

bool CUSBMan::HasDevice(int slot) const
{
    SUSBPortSlot* s = Slot(slot);
    return s && !s->path.empty();
}

bool CUSBMan::IsPortOpen(int slot) const
{
    SUSBPortSlot* s = Slot(slot);
    return s && s->opened && s->handle != PU::InvalidDevice;
}

uint64_t CUSBMan::GetUntakenOutput(int slot) const
{
    SUSBPortSlot* s = Slot(slot);
    uint64_t bytes = 0;
    if (!s || !s->opened || s->handle == PU::InvalidDevice || PU::GetUntakenOutput(s->handle, bytes) != 0)
        return 0;
    return bytes;
}

bool CUSBMan::IsReadPending(int slot) const
{
    SUSBPortSlot* s = Slot(slot);
    return s && s->opened && s->readPending;
}

void CUSBMan::MarkInUse(int slot, bool flag)
{
    SUSBPortSlot* s = Slot(slot);
    if (s && s->record)
        s->record->MarkInUse(flag);
}

void CUSBMan::OpenPort(int slot, IStreamCallback* callback, bool bind)
{
    SUSBPortSlot& s = RequireSlot(Slot(slot));
    if (s.path.empty())
        throw XUSBException(UsbOpenFailed, ENODEV);
    if (s.opened && s.handle != PU::InvalidDevice)
        throw XUSBException(UsbOpenFailed, EBUSY);
    s.callback = callback;

    PU::HDevice device = PU::InvalidDevice;
    int err = PU::OpenDevice(s.path, PU::OpenReadWrite, device);
    if (err == EACCES) {
        MarkInUse(slot, true);
        if (m_factory)
            m_factory->OnDeviceError(slot, SUSBResult(UsbInUse, uint32_t(err)));
        throw XUSBException(UsbInUse, 0);
    }
    if (err != 0)
        throw XUSBException(UsbOpenFailed, uint32_t(err));
    s.handle = device;

    try {
        if (s.eventPipe) {
            uint8_t packet[PU::EventPacketSize];
            for (int i = 0; i < MaxDrainedEventPackets; ++i) {
                uint32_t returned = 0;
                int e =
                    PU::DeviceIoControl(device, PU::IoctlReadEventPacket, nullptr, 0, packet, sizeof packet, returned);
                if (e != 0)
                    throw XUSBException(UsbEventReadFailed, uint32_t(e));
                if (returned == 0)
                    break;
            }
            uint8_t fd[4];
            PU::Envelope::PutU32(fd, uint32_t(m_slotEvents[size_t(slot)]->GetFd()));
            uint32_t returned = 0;
            int e = PU::DeviceIoControl(device, PU::IoctlRegisterEvent, fd, sizeof fd, nullptr, 0, returned);
            if (e != 0)
                throw XUSBException(UsbRegisterEventFailed, uint32_t(e));
        }
        s.readPending = false;
        s.writePending = false;
        s.closing = false;
        s.opened = true;

        if (bind) {
            s.opening = true;
            uint32_t generation = s.generation.load() + 1;
            s.generation = generation;
            int e = m_queue->Bind(device, MakeKey(uint8_t(slot), generation));
            if (e != 0)
                throw XUSBException(UsbCompletionPortFailed, uint32_t(e));
            s.bound = true;
            ReadAsync(slot, s.readBuffer.data(), BufferSize);
            wxMilliSleep(50);
            s.opening = false;
        }
    } catch (const XUSBException&) {
        s.opened = false;
        s.opening = false;
        {
            // No worker may be using the handle when it is closed.
            std::lock_guard<std::mutex> lock(s.workerLock);
        }
        CloseHandleOf(s);
        s.readPending = false;
        s.writePending = false;
        throw;
    }
}

void CUSBMan::ClosePort(int slot)
{
    SUSBPortSlot* ps = Slot(slot);
    if (!ps || !ps->opened || ps->handle == PU::InvalidDevice)
        return;
    SUSBPortSlot& s = *ps;
    s.closing = true;
    {
        // Wait out a callback or event-packet read that started before closing
        // was set; later ones see the flag and leave the slot alone.
        std::lock_guard<std::mutex> lock(s.workerLock);
    }
    if (s.readPending || s.writePending)
        CancelPendingIo(s);

    if (s.eventPipe) {
        uint8_t fd[4];
        PU::Envelope::PutU32(fd, uint32_t(m_slotEvents[size_t(slot)]->GetFd()));
        uint32_t returned = 0;
        int e = PU::DeviceIoControl(s.handle, PU::IoctlUnregisterEvent, fd, sizeof fd, nullptr, 0, returned);
        if (e != 0) {
            ResetSlot(s);
            throw XUSBException(UsbUnregisterEventFailed, uint32_t(e));
        }
    }
    CloseHandleOf(s);
    s.opened = false;
    s.opening = false;
    s.readPending = false;
    s.writePending = false;
}

void CUSBMan::CancelPendingIo(SUSBPortSlot& s)
{
    if (s.writePending)
        PU::CancelDeviceIo(s.handle);
    if (!s.readPending)
        return;
    try {
        uint32_t written = WriteSync(s.slotIndex, AbortFrame(), AbortFrameSize);
        if (written == AbortFrameSize) {
            for (int i = 0; i < AbortWaitChecks && s.readPending; ++i)
                wxMilliSleep(5);
        }
    } catch (const XUSBException&) {
        // A vanished device cannot take the abort frame; closing goes on.
    }
}

bool CUSBMan::ReadAsync(int slot, uint8_t* buffer, uint32_t size)
{
    SUSBPortSlot& s = RequireSlot(Slot(slot));
    if (s.readPending)
        throw XUSBException(UsbReadAlreadyPending, 0);
    s.readPending = true;
    s.readOverlapped.Reset();
    int err = PU::ReadDevice(s.handle, buffer, size, &s.readOverlapped);
    if (err != 0) {
        s.readPending = false;
        throw XUSBException(UsbReadFailed, uint32_t(err));
    }
    return true;
}

namespace {

// Waits (1 ms checks) until the slot's previous write has completed; a write
// that never completes fails the new one instead of holding the
// user-interface thread without limit.
void WaitForPreviousWrite(SUSBPortSlot& s, int checks)
{
    for (int i = 0; i < checks && s.writePending; ++i)
        wxMilliSleep(1);
    if (s.writePending)
        throw XUSBException(UsbWriteFailed, ETIMEDOUT);
}

// Waits until the slot's previous write has completed, as long as the device
// takes some of what it was sent within every idle limit. Nothing is written
// meanwhile (writes start on this thread only), so the count of untaken bytes
// only goes down while the device reads.
void WaitForPreviousWriteWhileTaken(SUSBPortSlot& s, int idleLimitMs)
{
    using Clock = std::chrono::steady_clock;
    uint64_t untaken = UINT64_MAX;
    Clock::time_point lastTaken = Clock::now();
    while (s.writePending) {
        uint64_t now = 0;
        if (PU::GetUntakenOutput(s.handle, now) == 0 && now < untaken) {
            if (untaken != UINT64_MAX)
                lastTaken = Clock::now();
            untaken = now;
        }
        if (Clock::now() - lastTaken >= std::chrono::milliseconds(idleLimitMs))
            throw XUSBException(UsbWriteFailed, ETIMEDOUT);
        for (int i = 0; i < 10 && s.writePending; ++i)
            wxMilliSleep(1);
    }
}

} // namespace

int32_t CUSBMan::WriteAsync(int slot, const void* data, uint32_t size, uintptr_t writeContext)
{
    SUSBPortSlot& s = RequireSlot(Slot(slot));
    if (size > BufferSize)
        throw XUSBException(UsbWriteFailed, EMSGSIZE);
    WaitForPreviousWriteWhileTaken(s, AsyncWriteIdleLimitMs);
    s.writePending = true;
    s.writeContext = writeContext;

    int32_t sequence;
    {
        std::lock_guard<std::mutex> lock(g_writeLock);
        sequence = g_writeCounter;
        if (g_writeCounter < 0x7FFFFFFE)
            ++g_writeCounter;
        else
            sequence = 0;
    }
    s.writeSequence = sequence;
    s.writeOverlapped.Reset();
    // The caller's bytes go to the driver as they are: it sends them within
    // the call or keeps a copy of its own, so the caller may reuse them once
    // this returns. A copy here first cost every block of a download 48 KiB
    // more memory traffic on the user-interface thread.
    // A write nobody waits to hear of, that the device takes at once, is done
    // here: the completion thread need not be woken for every request. One
    // whose writer waits to hear of it, that the device receives within the
    // call, is told of from here: a download's blocks would otherwise each
    // wait for that thread to wake before the next one goes.
    bool completedAtOnce = false;
    bool deliveredAtOnce = false;
    int err = PU::WriteDevice(s.handle, data, size, &s.writeOverlapped, writeContext == 0 ? &completedAtOnce : nullptr,
                              writeContext != 0 ? &deliveredAtOnce : nullptr);
    if (err != 0) {
        s.writePending = false;
        throw XUSBException(UsbWriteFailed, uint32_t(err));
    }
    if (completedAtOnce)
        s.writePending = false;
    if (deliveredAtOnce) {
        s.writePending = false;
        std::lock_guard<std::mutex> lock(s.workerLock);
        if (IStreamCallback* callback = s.callback; callback && !s.closing && s.opened)
            callback->OnWrite(SUSBResult(UsbSuccess, 0), size, writeContext, sequence);
    }
    return sequence;
}

uint32_t CUSBMan::WriteSync(int slot, const void* data, uint32_t size)
{
    SUSBPortSlot& s = RequireSlot(Slot(slot));
    if (size > BufferSize)
        throw XUSBException(UsbWriteFailed, EMSGSIZE);
    WaitForPreviousWrite(s, WritePendingChecks);
    // The write is marked pending until its completion has been taken, so the
    // next write cannot reuse the record (or be confused with this one) early;
    // the bytes go from the slot's buffer, which outlives a write that times
    // out while the driver still holds it.
    s.writePending = true;
    s.writeContext = 0;
    std::memcpy(s.writeBuffer.get(), data, size);
    s.writeOverlapped.Reset();
    int err = PU::WriteDevice(s.handle, s.writeBuffer.get(), size, &s.writeOverlapped);
    if (err != 0) {
        s.writePending = false;
        throw XUSBException(UsbWriteFailed, uint32_t(err));
    }
    for (int waited = 0;; waited += 10) {
        uint32_t bytes = 0;
        int r = PU::GetOverlappedResult(s.handle, &s.writeOverlapped, bytes, false);
        // Without the completion queue nobody else will clear the flag.
        if (r != EINPROGRESS && !s.bound)
            s.writePending = false;
        if (r == 0)
            return bytes;
        if (r != EINPROGRESS)
            throw XUSBException(UsbWriteFailed, uint32_t(r));
        if (waited >= SyncWriteLimitMs)
            throw XUSBException(UsbWriteFailed, ETIMEDOUT);
        wxMilliSleep(10);
    }
}

void CUSBMan::EventListenerThread()
{
    std::vector<PU::CEventObject*> events;
    events.push_back(m_quit.get());
    for (auto& e : m_slotEvents)
        events.push_back(e.get());
    for (;;) {
        int which = PU::CEventObject::WaitAny(events.data(), events.size(), -1);
        if (which == 0)
            return;
        if (which > 0 && size_t(which) < events.size()) {
            ReadEvents(*m_slots[size_t(which - 1)]);
            continue;
        }
        if (m_factory)
            m_factory->OnError(SUSBResult(UsbWaitFailed, uint32_t(errno)));
        return;
    }
}

void CUSBMan::ReadEvents(SUSBPortSlot& s)
{
    std::lock_guard<std::mutex> lock(s.workerLock);
    IStreamCallback* callback = s.callback;
    if (s.closing || !s.opened || s.handle == PU::InvalidDevice)
        return;
    uint8_t packet[PU::EventPacketSize];
    for (;;) {
        uint32_t returned = 0;
        int e = PU::DeviceIoControl(s.handle, PU::IoctlReadEventPacket, nullptr, 0, packet, sizeof packet, returned);
        if (e != 0) {
            if (callback)
                callback->OnEvent(SUSBResult(UsbEventReadFailed, uint32_t(e)), nullptr, 0);
            return;
        }
        if (returned == 0)
            return;
        if (callback)
            callback->OnEvent(SUSBResult(UsbSuccess, 0), packet, PU::EventPacketSize);
    }
}

void CUSBMan::IOCompletionThread()
{
    for (;;) {
        PU::SCompletion c;
        if (!m_queue->Get(c, -1))
            continue;
        if (!c.overlapped) {
            if (c.key == QuitKey)
                return;
            continue;
        }
        OnIOCompletion(c);
    }
}

CUSBMan::ECompleteHere CUSBMan::CompleteHere(const std::function<bool()>& done, std::chrono::microseconds limit,
                                             std::chrono::microseconds watch)
{
    // Said before the first look: a thread that queues an event for the
    // waiter after that look sees that it must wake it (see WakeCompleter).
    m_completersWaiting.fetch_add(1, std::memory_order_seq_cst);
    t_completingHere = true;
    ECompleteHere result = ECompleteHere::Refused;
    if (done()) {
        result = ECompleteHere::Done;
    } else if (m_queue && m_completion.joinable() && m_queue->Claim()) {
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + limit;
        result = ECompleteHere::TimedOut;
        PU::SCompletion c;
        while (m_queue->GetClaimed(c, deadline, start + watch)) {
            if (c.overlapped) {
                OnIOCompletion(c);
            } else if (c.key == QuitKey) {
                // Meant for the completion thread.
                m_queue->Post(c.bytes, c.key, nullptr);
                break;
            }
            if (done()) {
                result = ECompleteHere::Done;
                break;
            }
        }
        m_queue->Release();
    }
    t_completingHere = false;
    m_completersWaiting.fetch_sub(1, std::memory_order_seq_cst);
    return result;
}

void CUSBMan::WakeCompleter()
{
    if (m_completersWaiting.load(std::memory_order_seq_cst) > 0 && !t_completingHere && m_queue)
        m_queue->Post(0, WakeKey, nullptr);
}

void CUSBMan::HandCompletionsBack()
{
    if (m_queue)
        m_queue->HandBack();
}

void CUSBMan::OnIOCompletion(const PU::SCompletion& c)
{
    const uint8_t slotIndex = uint8_t(c.key & 0xFF);
    SUSBPortSlot* ps = Slot(slotIndex);
    if (!ps)
        return;
    SUSBPortSlot& s = *ps;
    // A completion of a handle closed before the slot was bound again.
    if (uint32_t(c.key >> 8) != s.generation.load())
        return;

    std::lock_guard<std::mutex> lock(s.workerLock);
    IStreamCallback* callback = s.callback;
    if (c.overlapped == &s.readOverlapped) {
        s.readPending = false;
        SUSBResult result(UsbSuccess, 0);
        if (c.error != 0)
            result = SUSBResult(s.opening ? UsbSuccess : UsbReadFailed, uint32_t(c.error));
        if (s.closing || !s.opened || !callback)
            return;
        if (c.bytes != 0) {
            callback->OnReadBuffer(result, s.readBuffer, c.bytes);
            // The next read must have its whole buffer, whatever was swapped in.
            if (s.readBuffer.size() < BufferSize)
                s.readBuffer.resize(BufferSize);
        }
        if (result.code != UsbSuccess) {
            // A read that failed without data would otherwise end the read cycle
            // unseen, leaving a connection that looks open but hears nothing.
            if (c.bytes == 0)
                callback->OnError(result);
            return;
        }
        if (c.error == 0) {
            // The next read starts here, at once: the callback has copied the
            // data, and a read started from the user-interface thread would
            // cost every reply a hand-over there and back.
            RearmRead(s, callback);
            return;
        }
        // A failed read that counts as success while the slot opens is tried
        // again from the user-interface thread, once the opening is over, so
        // that a device failing every read cannot keep this thread spinning.
        auto* rearm = new wxThreadEvent(EVT_USBMAN_REARM);
        rearm->SetInt(slotIndex);
        rearm->SetExtraLong(long(s.generation.load()));
        QueueEvent(rearm);
        return;
    }
    if (c.overlapped == &s.writeOverlapped) {
        SUSBResult result(UsbSuccess, 0);
        if (c.error != 0)
            result = SUSBResult(UsbWriteFailed, uint32_t(c.error));
        // The slot is free before its writer hears of the completion: a next
        // write started at once must not find it still pending and sleep.
        const uintptr_t context = s.writeContext;
        const int32_t sequence = s.writeSequence;
        s.writePending = false;
        if (!s.closing && s.opened && callback)
            callback->OnWrite(result, c.bytes, context, sequence);
        return;
    }
    if (!s.closing && callback)
        callback->OnError(SUSBResult(UsbNoMatchingIo, 0));
}

void CUSBMan::OnRearm(wxThreadEvent& event)
{
    SUSBPortSlot* s = Slot(event.GetInt());
    if (!s || uint32_t(event.GetExtraLong()) != s->generation.load())
        return;
    RearmRead(*s, s->callback);
}

void CUSBMan::RearmRead(SUSBPortSlot& s, IStreamCallback* callback)
{
    if (s.closing || !s.opened || s.handle == PU::InvalidDevice)
        return;
    try {
        ReadAsync(s.slotIndex, s.readBuffer.data(), BufferSize);
    } catch (const XUSBException& e) {
        // Nobody called for this read; tell the stream that its reads ended.
        if (callback)
            callback->OnError(e.GetResult());
    }
}

// ---------------------------------------------------------------------------
// Discovery and identification

void CUSBMan::ScheduleRescan()
{
    m_rescanTimer.Stop();
    m_rescanTimer.StartOnce(250);
}

void CUSBMan::SetResumeMode(bool resume)
{
    if (!resume)
        return;
    m_state = StateResume;
    m_resumeTimer.Stop();
    m_resumeTimer.StartOnce(10000);
    m_rescanTimer.Stop();
    m_rescanTimer.Start(1000);
}

void CUSBMan::OnTimer(wxTimerEvent& event)
{
    if (event.GetId() == 0) {
        UpdateDeviceList();
    } else if (event.GetId() == 1) {
        m_state = StateNormal;
        ScheduleRescan();
    }
}

void CUSBMan::OnDeviceChange()
{
    QueueEvent(new wxThreadEvent(EVT_USBMAN_DEVICE_CHANGE));
}

void CUSBMan::OnPowerEvent(PU::EPowerEvent event)
{
    auto* posted = new wxThreadEvent(EVT_USBMAN_POWER);
    posted->SetInt(int(event));
    QueueEvent(posted);
}

void CUSBMan::OnDeviceChangeEvent(wxThreadEvent&)
{
    ScheduleRescan();
}

void CUSBMan::OnPowerEventPosted(wxThreadEvent& event)
{
    if (event.GetInt() == PU::PowerSuspend)
        OnSuspend();
    else if (event.GetInt() == PU::PowerResumeAutomatic)
        SetResumeMode(true);
}

void CUSBMan::OnSuspend()
{
    m_rescanTimer.Stop();
    std::vector<SDeviceInterface> present;
    BuildDeviceList(present);
    if (present.empty())
        return;
    std::vector<std::string> paths;
    for (const SDeviceInterface& d : present)
        paths.push_back(d.path);
    DetachDevices(paths);
}

void CUSBMan::BuildDeviceList(std::vector<SDeviceInterface>& list)
{
    list.clear();
    for (int cls = 0; cls < PU::InterfaceClassCount; ++cls) {
        std::vector<std::string> paths;
        int err = PU::EnumerateDeviceInterfaces(PU::InterfaceClassGuid[cls], paths);
        if (err != 0) {
            if (m_factory)
                m_factory->OnError(SUSBResult(UsbBuildListFailed, uint32_t(err)));
            continue;
        }
        for (const std::string& p : paths)
            list.push_back({p, PU::InterfaceClassGuid[cls]});
    }
}

void CUSBMan::UpdateDeviceList()
{
    std::vector<SDeviceInterface> present;
    BuildDeviceList(present);
    std::vector<SDeviceInterface> added;
    for (const SDeviceInterface& d : present) {
        if (!m_known.Contains(d.path))
            added.push_back(d);
    }
    std::vector<std::string> vanished;
    for (size_t i = 0; i < m_known.GetCount(); ++i) {
        const std::string& path = m_known.Item(i).path;
        bool found = false;
        for (const SDeviceInterface& d : present)
            found = found || d.path == path;
        if (!found)
            vanished.push_back(path);
    }
    DetachDevices(vanished);
    AttachDevices(added);
}

void CUSBMan::AttachDevices(const std::vector<SDeviceInterface>& added)
{
    for (const SDeviceInterface& d : added) {
        m_known.Add(d);
        m_known.SetGuid(m_known.IndexOf(d), d.guid);

        SUSBPortSlot* free = nullptr;
        for (auto& s : m_slots) {
            if (s->path.empty()) {
                free = s.get();
                break;
            }
        }
        if (!free)
            continue;
        SUSBPortSlot& s = *free;
        s.record.reset(new SUSBDeviceInfo(s.slotIndex));
        s.path = d.path;
        s.closing = false;

        int result = QueryDeviceCapabilities(d.path, d.guid, *s.record);
        switch (result) {
        case IdentifyComplete:
            s.eventPipe = s.record->HasEventPipe();
            if (m_factory)
                m_factory->OnDeviceArrived(s.slotIndex);
            break;
        case IdentifyPartial:
            if (m_state == StateResume) {
                s.record.reset();
                s.path.clear();
                m_known.Remove(d.path);
            }
            break;
        case IdentifyInUse:
            if (m_factory)
                m_factory->OnDeviceError(s.slotIndex, SUSBResult(UsbInUse, EACCES));
            break;
        default: break;
        }
    }
}

void CUSBMan::DetachDevices(const std::vector<std::string>& vanished)
{
    for (const std::string& path : vanished) {
        SUSBPortSlot* found = nullptr;
        for (auto& s : m_slots) {
            if (!s->path.empty() && s->path == path) {
                found = s.get();
                break;
            }
        }
        if (!found) {
            // Known without a slot (all slots were taken): just forget it.
            m_known.Remove(path);
            continue;
        }
        SUSBPortSlot& s = *found;
        const bool open = s.opened && s.handle != PU::InvalidDevice;
        IStreamCallback* callback = s.callback;
        if (open && callback)
            callback->OnRemoved();
        m_known.Remove(path);
        if (open) {
            try {
                ClosePort(s.slotIndex);
            } catch (const XUSBException&) {}
        }
        ResetSlot(s);
        if (m_factory)
            m_factory->OnDeviceRemoved(s.slotIndex);
    }
}

void CUSBMan::DropDevice(int slot)
{
    SUSBPortSlot* s = Slot(slot);
    if (!s || s->path.empty())
        return;
    const std::string path = s->path;
    DetachDevices({path});
    // While resuming, the rescans run on their own schedule.
    if (m_state == StateNormal)
        ScheduleRescan();
}

bool CUSBMan::VendorRequestWord(PU::HDevice device, uint8_t request, uint16_t& result)
{
    uint8_t out[2];
    uint32_t returned = 0;
    if (!ControlTransfer(device, PU::RequestTypeVendorDevice, request, 0, 0, 2, out, returned) || returned != 2)
        return false;
    result = uint16_t(out[0] | out[1] << 8);
    return true;
}

bool CUSBMan::GetStringDescriptor(PU::HDevice device, uint32_t indexRequest, wxString& text)
{
    uint8_t index = 0;
    uint32_t returned = 0;
    if (PU::DeviceIoControl(device, indexRequest, nullptr, 0, &index, 1, returned) != 0 || returned != 1)
        return false;
    uint8_t head[2];
    if (!ControlTransfer(device, PU::RequestTypeStandard, PU::RequestGetDescriptor, uint16_t(0x0300 + index), 0x0409, 2,
                         head, returned) ||
        returned == 0)
        return false;
    const uint16_t length = head[0];
    if (length == 0)
        return false;
    uint8_t whole[255];
    if (!ControlTransfer(device, PU::RequestTypeStandard, PU::RequestGetDescriptor, uint16_t(0x0300 + index), 0x0409,
                         length, whole, returned) ||
        returned == 0)
        return false;
    uint8_t narrow[128];
    size_t n = 0;
    for (uint32_t i = 2; i < returned && n < sizeof narrow; i += 2)
        narrow[n++] = whole[i];
    text = Text8(narrow, n);
    return true;
}

int CUSBMan::QueryDeviceCapabilities(const std::string& path, const PU::SGuid& guid, SUSBDeviceInfo& record)
{
    const PU::EInterfaceClass cls = PU::InterfaceClassOf(guid);
    SUSBDeviceInfo info(record.GetSlotIndex());
    if (cls == PU::ClassUnknown || !info.SetClassDefaults(int(cls))) {
        if (m_factory)
            m_factory->OnError(SUSBResult(UsbUndefinedProduct, 0));
        return IdentifyFailed;
    }

    PU::HDevice device = PU::InvalidDevice;
    int err = PU::OpenDevice(path, PU::OpenReadOnly, device);
    if (err == EACCES)
        return IdentifyInUse;
    if (err != 0)
        return IdentifyFailed;

    bool complete = true;
    uint8_t text[255];
    uint32_t returned = 0;
    const int idErr = PU::DeviceIoControl(device, PU::IoctlDriverId, nullptr, 0, text, sizeof text, returned);
    const bool tooOld = idErr != 0 || (returned >= 8 && std::memcmp(text, "MORVAUSB", 8) == 0);
    if (tooOld) {
        info.SetDriverTooOld(true);
        info.SetVendorId(SUSBDeviceInfo::MakerVendorId);
    } else {
        uint8_t descriptor[18];
        if (ControlTransfer(device, PU::RequestTypeStandard, PU::RequestGetDescriptor, 0x0100, 0, 18, descriptor,
                            returned) &&
            returned == 18) {
            info.SetVendorId(uint16_t(descriptor[8] | descriptor[9] << 8));
            info.SetProductId(int32_t(descriptor[10] | descriptor[11] << 8));
        } else {
            info.SetVendorId(0);
            complete = false;
        }

        static const struct
        {
            uint32_t indexRequest;
            void (SUSBDeviceInfo::*set)(const wxString&);
        } kTexts[] = {
            {PU::IoctlManufacturerIndex, &SUSBDeviceInfo::SetManufacturer},
            {PU::IoctlProductIndex, &SUSBDeviceInfo::SetProductName},
            {PU::IoctlInterfaceIndex, &SUSBDeviceInfo::SetInterfaceName},
        };
        wxString s;
        for (const auto& entry : kTexts) {
            s.clear();
            if (GetStringDescriptor(device, entry.indexRequest, s))
                (info.*entry.set)(s);
            else
                complete = false;
        }

        uint8_t word[4];
        uint16_t ifaceNumber = 0xFFFF;
        if (PU::DeviceIoControl(device, PU::IoctlInterfaceNumber, nullptr, 0, word, 2, returned) == 0 &&
            returned == 2) {
            ifaceNumber = uint16_t(word[0] | word[1] << 8);
            info.SetInterfaceNumber(ifaceNumber);
        } else {
            complete = false;
        }

        if (ControlTransfer(device, PU::RequestTypeVendorInterface, PU::VendorInterfaceType, 0, ifaceNumber, 2, word,
                            returned) &&
            returned == 2)
            info.SetInterfaceType(int32_t(uint16_t(word[0] | word[1] << 8)));
        else
            complete = false;

        // The frame size sizes buffers on both sides: one too small to hold a
        // frame refuses the device, one above the USB buffers is held to them.
        if (ControlTransfer(device, PU::RequestTypeVendorDevice, PU::VendorMaxFrameSize, 0, 0, 4, word, returned) &&
            returned == 4) {
            uint32_t size =
                uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
            if (size < SUSBDeviceInfo::MinFrameSize)
                complete = false;
            else
                info.SetMaxFrameSize(size > SUSBDeviceInfo::MaxFrameLimit ? SUSBDeviceInfo::MaxFrameLimit : size);
        } else {
            complete = false;
        }

        s.clear();
        if (GetStringDescriptor(device, PU::IoctlSerialIndex, s))
            info.SetSerialNumber(s);
        else
            complete = false;

        // The identity words, each a vendor request of its own.
        static const struct
        {
            uint8_t request;
            void (SUSBDeviceInfo::*set)(uint16_t);
        } kWords[] = {
            {PU::VendorOSVersion, &SUSBDeviceInfo::SetOSVersion},
            {PU::VendorOSBuild, &SUSBDeviceInfo::SetOSBuild},
            {PU::VendorImageType, &SUSBDeviceInfo::SetImageType},
            {PU::VendorBuildType, &SUSBDeviceInfo::SetBuildType},
            {PU::VendorValue1, &SUSBDeviceInfo::SetVendorValue1},
            {PU::VendorKeyboardVariant, &SUSBDeviceInfo::SetKeyboardVariant},
        };
        for (const auto& entry : kWords) {
            uint16_t v = 0;
            if (VendorRequestWord(device, entry.request, v))
                (info.*entry.set)(v);
            else
                complete = false;
        }

        if (ControlTransfer(device, PU::RequestTypeVendorInterface, PU::VendorInterfaceText, 0, ifaceNumber, 255, text,
                            returned))
            info.SetInterfaceText(Text8(text, returned));
        else
            complete = false;
    }

    PU::CloseDevice(device);
    const int32_t product = info.GetProductId();
    if (product == 3 || product == 4 || product == 5)
        info.SetEventPipe(false);
    record = info;
    return complete ? IdentifyComplete : IdentifyPartial;
}

} // namespace Kolm::USB
