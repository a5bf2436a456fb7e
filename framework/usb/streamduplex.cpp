#include "framework/usb/streamduplex.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "framework/usb/factory.h"
#include "framework/usb/framebufferpool.h"
#include "framework/usb/usbevent.h"
#include "framework/usb/usbman.h"

namespace Kolm::USB {

CStreamDuplex::CStreamDuplex(CFactory* factory, const SDeviceFilter& filter, wxEvtHandler* port, int32_t id)
    : CEventHandlerEx(id), m_factory(factory), m_manager(factory->GetManager()), m_filter(filter), m_waitFilter(filter),
      m_waitSet(true), m_buffers(std::make_shared<CFrameBufferPool>(CUSBMan::BufferSize))
{
    SetTarget(port);
    Bind(EVT_USB_DEVICE_ARRIVED, &CStreamDuplex::OnDeviceArrived, this);
    m_factory->PushHandler(this);
}

CStreamDuplex::CStreamDuplex(CFactory* factory, int slot, wxEvtHandler* port, int32_t id)
    : CEventHandlerEx(id), m_factory(factory), m_manager(factory->GetManager()), m_filter(-1, 0), m_waitFilter(-1, 0),
      m_buffers(std::make_shared<CFrameBufferPool>(CUSBMan::BufferSize))
{
    SetTarget(port);
    Bind(EVT_USB_DEVICE_ARRIVED, &CStreamDuplex::OnDeviceArrived, this);
    m_slot = uint8_t(slot);
    try {
        OpenSlot();
    } catch (const XUSBException& e) {
        CResultEvent event(EVT_USB_ERROR, m_slot, GetId());
        event.SetSource(this);
        event.SetResult(e.GetResult());
        Post(std::unique_ptr<wxEvent>(event.Clone()));
    }
    m_factory->PushHandler(this);
}

CStreamDuplex::~CStreamDuplex()
{
    m_factory->RemoveHandler(this);
    try {
        Close();
    } catch (const XUSBException&) {}
}

void CStreamDuplex::OpenSlot()
{
    m_manager->OpenPort(m_slot, this, true);
    if (const SUSBDeviceInfo* info = m_manager->GetDeviceInfo(m_slot))
        m_filter = SDeviceFilter(info->GetProductId(), info->GetInterfaceType());
    CEvent opened(EVT_USB_OPENED, m_slot, GetId());
    opened.SetSource(this);
    Post(std::unique_ptr<wxEvent>(opened.Clone()));
}

const SUSBDeviceInfo* CStreamDuplex::GetDeviceInfo() const
{
    return m_slot == NoSlot ? nullptr : m_manager->GetDeviceInfo(m_slot);
}

bool CStreamDuplex::IsOpen() const
{
    return m_slot != NoSlot && m_manager->IsPortOpen(m_slot);
}

int32_t CStreamDuplex::WriteAsync(const void* data, uint32_t size, uintptr_t writeContext)
{
    if (m_slot == NoSlot)
        throw XUSBException(UsbWriteFailed, ENODEV);
    return m_manager->WriteAsync(m_slot, data, size, writeContext);
}

uint64_t CStreamDuplex::GetUntakenOutput() const
{
    const uint8_t slot = m_slot;
    return slot == NoSlot ? 0 : m_manager->GetUntakenOutput(slot);
}

uint32_t CStreamDuplex::WriteSync(const void* data, uint32_t size)
{
    if (m_slot == NoSlot)
        throw XUSBException(UsbWriteFailed, ENODEV);
    return m_manager->WriteSync(m_slot, data, size);
}

void CStreamDuplex::Close()
{
    if (m_slot != NoSlot && m_manager->HasDevice(m_slot))
        m_manager->ClosePort(m_slot);
}

void CStreamDuplex::OnDeviceArrived(CEvent& event)
{
    if (!m_enabled)
        return;
    const SUSBDeviceInfo* info = m_manager->GetDeviceInfo(event.GetDeviceIndex());
    if (!info)
        return;
    if (m_slot != NoSlot || !info->Matches(m_waitSet ? m_waitFilter : m_filter)) {
        event.Skip();
        return;
    }
    m_slot = event.GetDeviceIndex();
    try {
        OpenSlot();
    } catch (const XUSBException& e) {
        const uint8_t refused = m_slot;
        m_slot = NoSlot;
        CResultEvent error(EVT_USB_ERROR, refused, GetId());
        error.SetSource(this);
        error.SetResult(e.GetResult());
        Post(std::unique_ptr<wxEvent>(error.Clone()));
    }
}

void CStreamDuplex::Post(std::unique_ptr<wxEvent> event)
{
    PostToTarget(std::move(event));
    m_posts.fetch_add(1, std::memory_order_seq_cst);
    // Under the lock: a waiter between its look at the count and its sleep
    // holds it, so the notice cannot come in between.
    if (m_waiters.load(std::memory_order_seq_cst) > 0) {
        const std::lock_guard<std::mutex> lock(m_waitLock);
        m_posted.notify_all();
    }
    m_manager->WakeCompleter();
}

namespace {

// Between two looks at the count: the processor's spin hint, not a yield.
// A yield is a system call at every look, and a system call traps on a
// virtual machine; the hint keeps the watch inside the process, a fraction
// of a microsecond between looks.
void PauseBetweenLooks()
{
    for (int i = 0; i < 20; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#else
        std::this_thread::yield();
#endif
    }
}

} // namespace

bool CStreamDuplex::WaitForPost(uint64_t seen, std::chrono::microseconds limit) const
{
    using Clock = std::chrono::steady_clock;
    // The answer is best taken by this thread itself, straight from the
    // device: passed on by the completion thread, it costs that thread's
    // wake-up and the hand-over.
    // The device is watched without sleeping only while answers come within
    // the watch: on a loaded machine, where they come late, a thread that
    // keeps looking takes the processor from the instrument and from the
    // rest of the program, and the answer wakes it as quickly.
    const auto started = Clock::now();
    const auto watch = m_answersQuick ? kWatchBeforeSleep : std::chrono::microseconds(0);
    switch (m_manager->CompleteHere([&] { return GetPostCount() != seen; }, limit, watch)) {
    case CUSBMan::ECompleteHere::Done: m_answersQuick = Clock::now() - started < kWatchBeforeSleep; return true;
    case CUSBMan::ECompleteHere::TimedOut: m_answersQuick = false; return false;
    case CUSBMan::ECompleteHere::Refused: break;
    }
    // Else, a small answer comes within a few tens of microseconds, a block
    // of a transfer within one or two hundred: watched for that long, it is
    // taken without a wake-up, which costs the queueing thread and this one
    // some ten microseconds per reply. Then asleep: a thread that spins
    // takes a processor from the thread that reads the answer and from the
    // instrument on a small machine.
    const auto start = Clock::now();
    const auto end = start + limit;
    const auto watchEnd = start + std::min(limit, kWatchBeforeSleep);
    while (GetPostCount() == seen) {
        const auto now = Clock::now();
        if (now >= end)
            return false;
        if (now >= watchEnd)
            break;
        PauseBetweenLooks();
    }
    std::unique_lock<std::mutex> lock(m_waitLock);
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    const bool posted = m_posted.wait_until(lock, end, [&] { return m_posts.load(std::memory_order_seq_cst) != seen; });
    m_waiters.fetch_sub(1, std::memory_order_seq_cst);
    return posted;
}

void CStreamDuplex::HandCompletionsBack() const
{
    m_manager->HandCompletionsBack();
}

std::unique_ptr<CIOEvent> CStreamDuplex::NewIOEvent(wxEventType type, const SUSBResult& result)
{
    auto event = std::make_unique<CIOEvent>(type, m_slot, GetId());
    event->SetSource(this);
    event->SetResult(result);
    return event;
}

void CStreamDuplex::PostIO(wxEventType type, const SUSBResult& result, const uint8_t* data, uint32_t length,
                           uintptr_t writeContext, int32_t writeSequence)
{
    // Made once and queued itself: the frame's bytes are copied once, into
    // a buffer that comes back to the pool when the port is done with it.
    std::unique_ptr<CIOEvent> event = NewIOEvent(type, result);
    event->SetData(data, length, m_buffers);
    event->SetWriteContext(writeContext);
    event->SetWriteSequence(writeSequence);
    Post(std::move(event));
}

void CStreamDuplex::OnEvent(const SUSBResult& result, const uint8_t* data, uint32_t length)
{
    PostIO(EVT_USB_EVENT, result, data, length, 0, -1);
}

void CStreamDuplex::OnRead(const SUSBResult& result, const uint8_t* data, uint32_t length)
{
    PostIO(EVT_USB_READ, result, data, length, 0, -1);
}

void CStreamDuplex::OnReadBuffer(const SUSBResult& result, std::vector<uint8_t>& buffer, uint32_t length)
{
    // The frame goes to the port in the buffer it was read into, and a kept
    // one of the same size takes its place for the next read: a block is
    // not copied once more between the threads.
    std::unique_ptr<CIOEvent> event = NewIOEvent(EVT_USB_READ, result);
    std::vector<uint8_t> next = m_buffers->TakeSized(buffer.size());
    next.swap(buffer);
    event->AdoptData(std::move(next), length, m_buffers);
    Post(std::move(event));
}

void CStreamDuplex::OnWrite(const SUSBResult& result, uint32_t bytes, uintptr_t writeContext, int32_t writeSequence)
{
    // Nobody waits for a write without a context that went well; not posting
    // it spares the port's thread a wake-up for every request sent.
    if (writeContext == 0 && result.code == UsbSuccess)
        return;
    PostIO(EVT_USB_WRITTEN, result, nullptr, bytes, writeContext, writeSequence);
}

void CStreamDuplex::OnError(const SUSBResult& result)
{
    if (!m_enabled)
        return;
    CResultEvent event(EVT_USB_ERROR, m_slot, GetId());
    event.SetSource(this);
    event.SetResult(result);
    Post(std::unique_ptr<wxEvent>(event.Clone()));
}

void CStreamDuplex::OnRemoved()
{
    CEvent event(EVT_USB_REMOVED, m_slot, GetId());
    event.SetSource(this);
    Post(std::unique_ptr<wxEvent>(event.Clone()));
    m_slot = NoSlot;
}

} // namespace Kolm::USB
