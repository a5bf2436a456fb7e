#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "framework/usb/usbcallbacks.h"
#include "framework/usb/usbdevicedriverlist.h"
#include "framework/usb/usbdeviceinfo.h"
#include "framework/usb/usbresult.h"
#include "platform/usb/completionqueue.h"
#include "platform/usb/devicewatcher.h"
#include "platform/usb/driver.h"
#include "platform/usb/eventobject.h"

namespace Kolm::USB {

// One device slot of the USB manager.
struct SUSBPortSlot
{
    explicit SUSBPortSlot(uint8_t index);

    std::string path; // empty: the slot is free
    uint8_t slotIndex;
    Platform::USB::HDevice handle = Platform::USB::InvalidDevice;
    std::atomic<bool> opened{false};
    std::atomic<bool> opening{false};
    std::unique_ptr<SUSBDeviceInfo> record;
    std::atomic<IStreamCallback*> callback{nullptr};
    Platform::USB::SOverlapped readOverlapped;
    Platform::USB::SOverlapped writeOverlapped;
    std::atomic<bool> readPending{false};
    std::atomic<bool> writePending{false};
    std::atomic<bool> closing{false};
    bool eventPipe = false;
    // The handle's completions reach the completion queue.
    bool bound = false;
    // BufferSize bytes; the stream may swap it for another of that size
    // when a read has completed (see IStreamCallback::OnReadBuffer).
    std::vector<uint8_t> readBuffer;
    // The bytes of a synchronous write, kept until its completion has been
    // taken: one that times out may still be held by the driver.
    std::unique_ptr<uint8_t[]> writeBuffer;
    // Pointer-sized, so that a protocol's address survives the round trip.
    std::atomic<uintptr_t> writeContext{0};
    std::atomic<int32_t> writeSequence{-1};
    // Bumped at each bind; completions of an earlier handle carry an older
    // generation in their key and are dropped.
    std::atomic<uint32_t> generation{0};
    // Held by a worker thread while it calls the slot's callback or reads
    // event packets from its handle; ClosePort passes through it once after
    // setting closing, so no callback is running and the handle is unused
    // when the device is closed and the stream may go.
    std::mutex workerLock;
};

// The one object through which the system talks to the instrument driver.
//
// Threads:
// - User-interface thread: every public operation, construction and
//   destruction, the timers and the posted re-arm / device-change / power
//   events. Only it moves a slot between free, attached, opened and closing,
//   and only it starts writes and a slot's first read.
// - Event-listener thread: waits on the quit event and the slot events;
//   reads event packets of a signalled slot and calls OnEvent of its callback.
// - I/O-completion thread: takes completions from the completion queue,
//   clears the pending flags and calls OnRead / OnWrite / OnError; after a
//   good read it starts the next one itself, under the slot's worker lock
//   (so a close, which passes through that lock after setting closing,
//   finds the read pending and ends it); a failed read that counts as
//   success while the slot opens is re-armed from a posted event on the
//   user-interface thread instead.
// Shared between them: the slot flags, write context and sequence (atomics),
// the stream callback pointer (atomic, used under the slot's worker lock) and
// the process-wide write sequence counter (under its own mutex).
class CUSBMan : public wxEvtHandler, private Platform::USB::IDeviceWatcherSink
{
public:
    static constexpr uint32_t BufferSize = 0xC000;
    static constexpr int StateNormal = 0;
    static constexpr int StateResume = 2;

    // QueryDeviceCapabilities results.
    enum EIdentify { IdentifyComplete = 0, IdentifyInUse = 1, IdentifyFailed = 2, IdentifyPartial = 3 };

    CUSBMan(IFactoryCallback* factory, int slotCount);
    ~CUSBMan() override;
    CUSBMan(const CUSBMan&) = delete;
    CUSBMan& operator=(const CUSBMan&) = delete;

    static CUSBMan* GetInstance();

    void OpenPort(int slot, IStreamCallback* callback, bool bind);
    void ClosePort(int slot);
    bool ReadAsync(int slot, uint8_t* buffer, uint32_t size);
    // A write with context 0 that the device takes at once is complete when
    // this returns, and no OnWrite follows; every other write ends in one.
    int32_t WriteAsync(int slot, const void* data, uint32_t size, uintptr_t writeContext);
    uint32_t WriteSync(int slot, const void* data, uint32_t size);
    // Bytes written to the slot's device that it has not taken yet; 0 when
    // the slot has no open device.
    uint64_t GetUntakenOutput(int slot) const;
    const SUSBDeviceInfo* GetDeviceInfo(int slot) const;
    bool HasDevice(int slot) const;
    bool IsPortOpen(int slot) const;
    // Whether a read of the slot is outstanding. Between a read's completion
    // and its re-arm there is none, and a close then has no read to end with
    // the abort frame.
    bool IsReadPending(int slot) const;
    void MarkInUse(int slot, bool flag);

    // A thread that waits for an answer takes the completions itself, in
    // place of the completion thread, until `done` holds or `limit` has
    // passed: the answer then wakes the waiting thread, not the completion
    // thread that would pass it on. Refused while the completion thread may
    // still be handling a completion it took. The completion thread stands
    // aside meanwhile; HandCompletionsBack gives it the devices again at once
    // (else some milliseconds later), when the waiter will not wait again
    // soon.
    enum class ECompleteHere { Done, TimedOut, Refused };
    // It watches the devices without sleeping for `watch`.
    ECompleteHere CompleteHere(const std::function<bool()>& done, std::chrono::microseconds limit,
                               std::chrono::microseconds watch);
    void HandCompletionsBack();
    // Ends the wait in CompleteHere of another thread, for an event it waits
    // for that came some other way than through a completion.
    void WakeCompleter();

    size_t GetDeviceCount() const { return m_known.GetCount(); }
    int GetSlotCount() const { return m_slotCount; }
    int GetState() const { return m_state; }

    // Discovery and identification.
    void ScheduleRescan();
    void UpdateDeviceList();
    void BuildDeviceList(std::vector<SDeviceInterface>& list);
    void AttachDevices(const std::vector<SDeviceInterface>& added);
    void DetachDevices(const std::vector<std::string>& vanished);
    // The device of an open slot whose link has failed for good: taken away
    // as its removal is, before the device directory tells of it. A device
    // that is still there is found again by the next scan as newly arrived.
    void DropDevice(int slot);
    int QueryDeviceCapabilities(const std::string& path, const Platform::USB::SGuid& guid, SUSBDeviceInfo& record);
    static bool GetStringDescriptor(Platform::USB::HDevice device, uint32_t indexRequest, wxString& text);
    static bool VendorRequestWord(Platform::USB::HDevice device, uint8_t request, uint16_t& result);
    void SetResumeMode(bool resume);
    void OnSuspend();

    // The 18-byte frame that ends a pending read when a device is closed.
    static const uint8_t* AbortFrame();
    static constexpr uint32_t AbortFrameSize = 18;

    // The process-wide write numbering; the setter exists so that the wrap at
    // 0x7FFFFFFE can be exercised.
    static int32_t GetWriteCounter();
    static void SetWriteCounter(int32_t value);

private:
    void Init();
    void Shutdown();
    SUSBPortSlot* Slot(int slot) const;
    void ResetSlot(SUSBPortSlot& s);
    void CloseHandleOf(SUSBPortSlot& s);
    void CancelPendingIo(SUSBPortSlot& s);

    void EventListenerThread();
    void ReadEvents(SUSBPortSlot& s);
    void IOCompletionThread();
    void OnIOCompletion(const Platform::USB::SCompletion& completion);

    void OnTimer(wxTimerEvent& event);
    void OnRearm(wxThreadEvent& event);
    // Starts the slot's next read unless it is closing or closed; a failure
    // to start goes to the callback, since nobody called for this read.
    void RearmRead(SUSBPortSlot& s, IStreamCallback* callback);
    void OnDeviceChangeEvent(wxThreadEvent& event);
    void OnPowerEventPosted(wxThreadEvent& event);

    // IDeviceWatcherSink: called on the watcher's thread; posts and returns.
    void OnDeviceChange() override;
    void OnPowerEvent(Platform::USB::EPowerEvent event) override;

    IFactoryCallback* m_factory;
    CUSBDeviceDriverList m_known;
    std::unique_ptr<Platform::USB::CCompletionQueue> m_queue;
    wxTimer m_rescanTimer;
    wxTimer m_resumeTimer;
    int m_state = StateNormal;
    std::vector<std::unique_ptr<SUSBPortSlot>> m_slots;
    int m_slotCount;

    std::unique_ptr<Platform::USB::CEventObject> m_quit;
    std::vector<std::unique_ptr<Platform::USB::CEventObject>> m_slotEvents;
    std::thread m_listener;
    std::thread m_completion;
    std::atomic<int> m_completersWaiting{0};
    std::unique_ptr<Platform::USB::CDeviceWatcher> m_watcher;
};

} // namespace Kolm::USB
