#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/usb/devicefilter.h"
#include "framework/usb/eventhandlerex.h"
#include "framework/usb/usbcallbacks.h"

namespace Kolm::USB {

class CFactory;
class CIOEvent;
class CFrameBufferPool;
class CUSBMan;
class CEvent;
class SUSBDeviceInfo;

// One USB connection: the device of one slot, posted to its port as events.
//
// Threads: made, used and destroyed on the user-interface thread; the
// IStreamCallback operations come from the worker threads (see CUSBMan) and
// only build an event that owns its data (a copy, or the buffer a read
// was received into) and queue it for the port. The slot index and the enabled flag are read there, written only on
// the user-interface thread.
class CStreamDuplex : public CEventHandlerEx, public IStreamCallback
{
public:
    static constexpr uint8_t NoSlot = 255;
    static constexpr std::chrono::microseconds kWatchBeforeSleep{150};

    // Waits for a matching device to arrive.
    CStreamDuplex(CFactory* factory, const SDeviceFilter& filter, wxEvtHandler* port, int32_t id);
    // Opens the device of a slot at once.
    CStreamDuplex(CFactory* factory, int slot, wxEvtHandler* port, int32_t id);
    ~CStreamDuplex() override;

    int GetSlot() const { return m_slot.load(); }
    const SUSBDeviceInfo* GetDeviceInfo() const;
    bool IsOpen() const;
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    const SDeviceFilter& GetFilter() const { return m_filter; }
    // The devices the stream claims once its own device has gone. The
    // factory gives a stream it made for a present device the port's filter,
    // so that another instrument plugged in later is not refused for being
    // another product.
    void WaitWith(const SDeviceFilter& filter)
    {
        m_waitFilter = filter;
        m_waitSet = true;
    }

    int32_t WriteAsync(const void* data, uint32_t size, uintptr_t writeContext);
    uint32_t WriteSync(const void* data, uint32_t size);
    // Bytes of the writes that the device has not taken yet (see CUSBMan).
    uint64_t GetUntakenOutput() const;
    void Close();

    // How many events the stream has queued for its port so far; the count
    // grows only once an event is in the port's queue.
    uint64_t GetPostCount() const { return m_posts.load(std::memory_order_acquire); }
    // Waits at most `limit` for the count to pass `seen`, watching for
    // kWatchBeforeSleep before it sleeps. False when nothing more was queued.
    // The waiting thread takes the device's answers itself when it can (see
    // CUSBMan::CompleteHere), else the completion thread's events; a waiter
    // that will not wait again soon calls HandCompletionsBack.
    bool WaitForPost(uint64_t seen, std::chrono::microseconds limit) const;
    void HandCompletionsBack() const;

    void OnEvent(const SUSBResult& result, const uint8_t* data, uint32_t length) override;
    void OnRead(const SUSBResult& result, const uint8_t* data, uint32_t length) override;
    void OnReadBuffer(const SUSBResult& result, std::vector<uint8_t>& buffer, uint32_t length) override;
    void OnWrite(const SUSBResult& result, uint32_t bytes, uintptr_t writeContext, int32_t writeSequence) override;
    void OnError(const SUSBResult& result) override;
    void OnRemoved() override;

private:
    void OpenSlot();
    void OnDeviceArrived(CEvent& event);
    // Every event of the stream goes to the port this way, in order.
    void Post(std::unique_ptr<wxEvent> event);
    std::unique_ptr<CIOEvent> NewIOEvent(wxEventType type, const SUSBResult& result);
    void PostIO(wxEventType type, const SUSBResult& result, const uint8_t* data, uint32_t length,
                uintptr_t writeContext, int32_t writeSequence);

    CFactory* m_factory;
    std::atomic<uint8_t> m_slot{NoSlot};
    CUSBMan* m_manager;
    SDeviceFilter m_filter;
    SDeviceFilter m_waitFilter;
    bool m_waitSet = false;
    std::atomic<bool> m_enabled{true};
    // Shared with the events in flight, which may outlive the stream.
    const std::shared_ptr<CFrameBufferPool> m_buffers;
    std::atomic<uint64_t> m_posts{0};
    // A waiter says it sleeps before it looks at the count, and a poster
    // looks for waiters after counting: one of them sees the other.
    mutable std::atomic<int> m_waiters{0};
    mutable std::mutex m_waitLock;
    mutable std::condition_variable m_posted;
    // The last answer taken on the waiting thread came within the watch.
    mutable bool m_answersQuick = true;
};

} // namespace Kolm::USB
