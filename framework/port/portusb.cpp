#include "framework/port/portusb.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "framework/port/portusbevent.h"
#include "framework/usb/factory.h"
#include "framework/usb/streamduplex.h"
#include "framework/usb/usbdeviceinfo.h"
#include "framework/usb/usbevent.h"
#include "framework/usb/usbman.h"
#include "shared/crc/bitstream.h"
#include "shared/port/protocolbase.h"

namespace Kolm::Port {

using Pryd::Port::SPortResult;

namespace {

// Longer than an instrument takes to answer a request, even on a loaded
// machine where the instrument and this thread wait for a processor: an
// answer that misses the wait goes through the completion thread and the
// event loop, two more wake-ups that each wait for a processor again. A run
// never waits past its end: the window is held at most the run's few
// milliseconds, as by a run of quick answers.
std::chrono::microseconds g_answerWait = CPortUSB::DefaultAnswerWait;
std::chrono::microseconds g_runLimit = CPortUSB::DefaultRunLimit;
// A fifth of the longest the window may go without a turn of its loop,
// leaving the rest to what else a turn holds (a redraw, a list's update).
std::chrono::microseconds g_turn = CPortUSB::DefaultTurn;

// Queued by the port to itself once the loop has polled: handled behind what
// was queued before it, it gives the port its turn back.
wxDEFINE_EVENT(EVT_PORT_TURN_BACK, wxThreadEvent);

const USB::SUSBDeviceInfo& EmptyDeviceInfo()
{
    static const USB::SUSBDeviceInfo empty = [] {
        USB::SUSBDeviceInfo d(USB::SUSBDeviceInfo::NoSlot);
        d.SetInterfaceType(0);
        d.SetProductId(0);
        return d;
    }();
    return empty;
}

// A bulk or event-pipe failure whose system error says the device is no
// longer there: its link was cut before the device directory told of the
// removal.
bool MeansDeviceGone(const USB::SUSBResult& result)
{
    if (result.code != USB::UsbReadFailed && result.code != USB::UsbWriteFailed &&
        result.code != USB::UsbEventReadFailed)
        return false;
    switch (result.systemError) {
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN: return true;
    default: return false;
    }
}

} // namespace

CPortUSB::CPortUSB(USB::CFactory* factory, const USB::SDeviceFilter& filter, wxEvtHandler* owner)
    : CEventHandlerEx(-1), m_factory(factory), m_filter(new USB::SDeviceFilter(filter)),
      m_retryTimer(this, RetryTimerId), m_turnTimer(this, TurnTimerId)
{
    SetTarget(owner);
    Init();
    if (m_factory) {
        m_factory->PushHandler(this);
        RecreateStream();
        TakeMaxFrameSize();
    }
}

CPortUSB::CPortUSB(USB::CFactory* factory, wxEvtHandler* owner)
    : CEventHandlerEx(-1), m_factory(factory), m_retryTimer(this, RetryTimerId), m_turnTimer(this, TurnTimerId)
{
    SetTarget(owner);
    Init();
    if (m_factory)
        m_factory->PushHandler(this);
}

void CPortUSB::Init()
{
    Bind(USB::EVT_USB_DEVICE_ARRIVED, &CPortUSB::OnSkip, this);
    Bind(USB::EVT_USB_DEVICE_REMOVED, &CPortUSB::OnSkip, this);
    Bind(USB::EVT_USB_DEVICE_ERROR, &CPortUSB::OnSkip, this);
    Bind(USB::EVT_USB_DEVICE_IN_USE, &CPortUSB::OnDeviceInUse, this);
    Bind(USB::EVT_USB_OPENED, &CPortUSB::OnOpened, this);
    Bind(USB::EVT_USB_REMOVED, &CPortUSB::OnRemoved, this);
    Bind(USB::EVT_USB_READ, &CPortUSB::OnRead, this);
    Bind(USB::EVT_USB_WRITTEN, &CPortUSB::OnWritten, this);
    Bind(USB::EVT_USB_EVENT, &CPortUSB::OnEvent, this);
    Bind(USB::EVT_USB_ERROR, &CPortUSB::OnError, this);
    Bind(wxEVT_TIMER, &CPortUSB::OnRetry, this, RetryTimerId);
    Bind(wxEVT_TIMER, &CPortUSB::OnLoopPolled, this, TurnTimerId);
    Bind(EVT_PORT_TURN_BACK, &CPortUSB::OnTurnBack, this);
}

CPortUSB::~CPortUSB()
{
    m_alive.reset();
    m_retryTimer.Stop();
    m_turnTimer.Stop();
    NotifyClose();
    if (m_factory)
        m_factory->RemoveHandler(this);
    m_stream.reset();
    m_filter.reset();
}

bool CPortUSB::IsOpen() const
{
    return m_stream && m_stream->IsOpen();
}

const USB::SUSBDeviceInfo* CPortUSB::GetDeviceInfo() const
{
    if (!m_stream)
        return &EmptyDeviceInfo();
    return m_stream->GetDeviceInfo();
}

void CPortUSB::TakeMaxFrameSize()
{
    if (!IsOpen())
        return;
    if (const USB::SUSBDeviceInfo* info = m_stream->GetDeviceInfo())
        m_maxFrameSize = info->GetMaxFrameSize();
}

void CPortUSB::RecreateStream()
{
    m_stream.reset();
    if (m_factory && m_filter)
        m_stream.reset(m_factory->CreateStream(*m_filter, this, -1));
}

bool CPortUSB::ResetPort()
{
    if (m_stream && m_stream->GetSlot() != USB::CStreamDuplex::NoSlot)
        m_factory->MarkInUse(m_stream->GetSlot());
    // The refused device counts as gone for the protocols and the owner, so a
    // connection that was announced ends and a later unplug changes nothing.
    const bool wasOpen = IsOpen();
    RecreateStream();
    if (wasOpen) {
        NotifyClose();
        PostPortEvent(EVT_PORT_USB_CLOSED, wxString());
    }
    TakeMaxFrameSize();
    return true;
}

void CPortUSB::Close()
{
    NotifyClose();
    if (m_stream)
        m_stream->Close();
}

int CPortUSB::Register(Pryd::Port::CProtocolBase* protocol)
{
    int id = CPortUSBBase::Register(protocol);
    if (protocol && IsOpen())
        protocol->OnOpen();
    return id;
}

int CPortUSB::SendSync(Pryd::Port::CProtocolBase*, Pryd::CBitStreamO& out)
{
    if (!m_stream)
        return 1;
    try {
        m_stream->WriteSync(out.GetBuffer(), uint32_t(out.GetPos() / 8));
        return 0;
    } catch (const USB::XUSBException& e) {
        OnUSBError(e.GetResult());
        return 1;
    }
}

int CPortUSB::SendAsync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out)
{
    if (!m_stream)
        return -1;
    try {
        // A write without a context is reported only if it fails.
        const uintptr_t context =
            protocol && protocol->WantsSentNotice() ? reinterpret_cast<uintptr_t>(protocol) : uintptr_t(0);
        const int32_t sequence = m_stream->WriteAsync(out.GetBuffer(), uint32_t(out.GetPos() / 8), context);
        ++m_sends;
        return sequence;
    } catch (const USB::XUSBException& e) {
        OnUSBError(e.GetResult());
        return -1;
    }
}

uint64_t CPortUSB::GetUntakenOutput() const
{
    return m_stream ? m_stream->GetUntakenOutput() : 0;
}

uint32_t CPortUSB::PortCodeOf(int32_t u)
{
    if (u == 0)
        return 0;
    if ((u >= 1 && u <= 23) || (u >= 26 && u <= 32))
        return uint32_t(u + 12);
    if (u == 24 || u == 25)
        return 36;
    return 45;
}

int32_t CPortUSB::UsbCodeOf(uint32_t c)
{
    if (c == 0)
        return 0;
    if (c >= 13 && c <= 35)
        return int32_t(c) - 12;
    if (c == 36 || c == 37)
        return 24;
    if (c >= 38 && c <= 44)
        return int32_t(c) - 12;
    return USB::UsbResultUnset;
}

wxString CPortUSB::ErrorTextEx(const SPortResult& result) const
{
    return USB::UsbResultText(USB::SUSBResult(UsbCodeOf(result.code), result.systemError));
}

bool CPortUSB::FromCurrentStream(const USB::CEvent& event) const
{
    // Events of a stream that has been replaced are still queued for the port;
    // they belong to a device the port no longer holds.
    return m_stream && event.GetSource() == m_stream.get();
}

void CPortUSB::PostPortEvent(wxEventType type, const wxString& message)
{
    CPortUSBEvent event(type, GetId(), message);
    PostToTarget(event);
}

void CPortUSB::OnDeviceInUse(USB::CEvent& event)
{
    const int slot = event.GetDeviceIndex();
    if (IsOpen() && slot != m_stream->GetSlot() && slot != USB::CStreamDuplex::NoSlot) {
        event.Skip();
        return;
    }
    m_refusedSlot = slot == USB::CStreamDuplex::NoSlot ? -1 : slot;
    if (m_stream)
        m_stream->SetEnabled(false);
    m_retryTimer.StartOnce(RetryDelayMs);
}

void CPortUSB::OnRetry(wxTimerEvent&)
{
    if (IsOpen())
        return;
    RecreateStream();
    if (IsOpen()) {
        TakeMaxFrameSize();
        return;
    }
    CPortUSBEventEx denied(EVT_PORT_USB_ACCESS_DENIED, GetId(), "Access denied", m_refusedSlot);
    PostToTarget(denied);
}

void CPortUSB::OnOpened(USB::CEvent& event)
{
    if (!FromCurrentStream(event))
        return;
    m_retryTimer.Stop();
    TakeMaxFrameSize();
    NotifyOpen();
    const USB::SUSBDeviceInfo* info = m_stream->GetDeviceInfo();
    PostPortEvent(EVT_PORT_USB_OPENED, info ? info->GetProductName() : wxString());
}

void CPortUSB::OnRemoved(USB::CEvent& event)
{
    if (!FromCurrentStream(event))
        return;
    m_retryTimer.Stop();
    NotifyClose();
    PostPortEvent(EVT_PORT_USB_CLOSED, wxString());
}

void CPortUSB::OnRead(USB::CIOEvent& event)
{
    HandleThenTakeAnswers([&] { HandleRead(event); });
}

void CPortUSB::OnWritten(USB::CIOEvent& event)
{
    HandleThenTakeAnswers([&] { HandleWritten(event); });
}

void CPortUSB::HandleThenTakeAnswers(const std::function<void()>& handle)
{
    const uint64_t sends = m_sends;
    const std::weak_ptr<bool> alive = m_alive;
    // A frame handled within a run is counted with the run.
    const bool counted = !m_takingAnswers;
    auto start = std::chrono::steady_clock::now();
    handle();
    if (alive.expired())
        return;
    if (counted) {
        const auto now = std::chrono::steady_clock::now();
        m_spent += now - start;
        start = now;
        if (m_spent >= g_turn)
            return GiveTurn();
    }
    TakeAnswersAtOnce(sends);
    if (alive.expired() || !counted)
        return;
    m_spent += std::chrono::steady_clock::now() - start;
    if (m_spent >= g_turn)
        GiveTurn();
}

bool CPortUSB::TryBefore(wxEvent& event)
{
    // While the port gives its turn, and until what waits is handled, what
    // comes from the instrument waits behind it, in order.
    if ((m_givingTurn || !m_waiting.empty()) && &event != m_passing && dynamic_cast<USB::CEvent*>(&event)) {
        m_waiting.emplace_back(event.Clone());
        return true;
    }
    return CEventHandlerEx::TryBefore(event);
}

void CPortUSB::GiveTurn()
{
    m_spent = {};
    if (m_givingTurn)
        return;
    m_givingTurn = true;
    // A timer is dispatched only after the loop has polled.
    m_turnTimer.StartOnce(0);
}

void CPortUSB::OnLoopPolled(wxTimerEvent&)
{
    // The turn comes back through the queue, so the toolkit's own events
    // (a redraw, the user's input) that came meanwhile go first.
    auto* back = new wxThreadEvent(EVT_PORT_TURN_BACK);
    back->SetInt(1);
    QueueEvent(back);
}

void CPortUSB::OnTurnBack(wxEvent& event)
{
    if (static_cast<wxThreadEvent&>(event).GetInt() == 1) {
        m_givingTurn = false;
        m_spent = {};
    }
    if (m_givingTurn || m_waiting.empty())
        return;
    // One waiting event at a time, each next one queued behind it: a box
    // shown while one is handled runs a loop of its own, which then handles
    // the rest as the port's queue would have.
    const std::unique_ptr<wxEvent> next = std::move(m_waiting.front());
    m_waiting.pop_front();
    if (!m_waiting.empty())
        QueueEvent(new wxThreadEvent(EVT_PORT_TURN_BACK));
    const std::weak_ptr<bool> alive = m_alive;
    m_passing = next.get();
    ProcessEvent(*next);
    if (!alive.expired())
        m_passing = nullptr;
}

namespace {

// Whether a handler other than the given one has events waiting for the
// application. The application's own test counts the asking handler too,
// whose write notice may already wait; its list is kept for derived classes,
// and a member pointer taken through one reads it on any application.
struct SPendingHandlers : wxAppConsole
{
    static bool Besides(const wxEvtHandler* self)
    {
        wxAppConsoleBase* app = wxAppConsoleBase::GetInstance();
        if (!app)
            return false;
        constexpr auto handlers = &SPendingHandlers::m_handlersWithPendingEvents;
        constexpr auto lock = &SPendingHandlers::m_handlersWithPendingEventsLocker;
        wxCriticalSectionLocker locker(app->*lock);
        const wxEvtHandlerArray& pending = app->*handlers;
        for (size_t i = 0; i < pending.size(); ++i)
            if (pending[i] != self)
                return true;
        return false;
    }
};
} // namespace

void CPortUSB::SetAnswerRun(std::chrono::microseconds wait, std::chrono::microseconds limit,
                            std::chrono::microseconds turn)
{
    g_answerWait = wait;
    g_runLimit = limit;
    g_turn = turn;
}

void CPortUSB::TakeAnswersAtOnce(uint64_t sendsBefore)
{
    using namespace std::chrono;
    if (m_takingAnswers || m_sends == sendsBefore || !wxTheApp || m_givingTurn || !m_waiting.empty())
        return;
    // A yield lets only some events through; its loop decides which.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive(); loop && loop->IsYielding())
        return;
    m_takingAnswers = true;
    const std::weak_ptr<bool> alive = m_alive;
    // The run ends where the port's turn does.
    const auto end = steady_clock::now() + std::min<steady_clock::duration>(g_runLimit, g_turn - m_spent);
    for (;;) {
        USB::CStreamDuplex* stream = m_stream.get();
        if (!stream)
            break;
        // A write's notice may be queued already, by the writing call itself;
        // an event for anyone else ends the run, so that none is passed by.
        const uint64_t seen = stream->GetPostCount();
        const auto left = duration_cast<microseconds>(end - steady_clock::now());
        if (SPendingHandlers::Besides(this) ||
            (!HasOwnPendingEvents() &&
             (left.count() <= 0 || !stream->WaitForPost(seen, std::min(g_answerWait, left)) || !HasOwnPendingEvents())))
            break;
        const uint64_t sends = m_sends;
        const uint64_t frames = m_frames;
        ProcessPendingEvents();
        if (alive.expired())
            return;
        // A frame handled without a request sent ends the run: no answer is
        // due. A write's notice alone does not: the answer to the frames
        // written (a download's last block) is still to come.
        if ((m_sends == sends && m_frames != frames) || steady_clock::now() >= end)
            break;
    }
    m_takingAnswers = false;
    // The answers that come now go through the event loop.
    if (USB::CStreamDuplex* stream = m_stream.get())
        stream->HandCompletionsBack();
}

void CPortUSB::HandleRead(USB::CIOEvent& event)
{
    if (!FromCurrentStream(event))
        return;
    if (event.GetResult().code != USB::UsbSuccess) {
        OnUSBError(event.GetResult());
        return;
    }
    if (!event.GetData() || event.GetLength() == 0)
        return;
    ++m_frames;
    Pryd::CBitStreamI in(event.GetData(), int(event.GetLength() * 8));
    const uint32_t code = Receive(in);
    if (code != 0) {
        SPortResult result;
        result.code = code;
        NotifyError(result);
        PostPortEvent(EVT_PORT_USB_ERROR, ErrorText(result));
    }
}

void CPortUSB::HandleWritten(USB::CIOEvent& event)
{
    if (!FromCurrentStream(event))
        return;
    if (event.GetResult().code != USB::UsbSuccess) {
        OnUSBError(event.GetResult());
        return;
    }
    auto* protocol = reinterpret_cast<Pryd::Port::CProtocolBase*>(event.GetWriteContext());
    if (protocol && IsRegistered(protocol))
        protocol->OnSent(event.GetWriteSequence());
}

void CPortUSB::OnEvent(USB::CIOEvent& event)
{
    if (!FromCurrentStream(event))
        return;
    if (event.GetResult().code != USB::UsbSuccess)
        OnUSBError(event.GetResult());
}

void CPortUSB::OnError(USB::CResultEvent& event)
{
    if (!FromCurrentStream(event))
        return;
    OnUSBError(event.GetResult());
}

void CPortUSB::OnUSBError(const USB::SUSBResult& result)
{
    if (MeansDeviceGone(result)) {
        LoseDevice();
        return;
    }
    SPortResult port;
    port.code = PortCodeOf(result.code);
    port.systemError = result.systemError;
    NotifyError(port);
    PostPortEvent(EVT_PORT_USB_ERROR, USB::UsbResultText(result));
}

// A device that is gone ends the connection as its removal does, not as a
// failure: a protocol told of a failure would try to recover against a
// device that cannot answer, and its failure would stack on the
// disconnection. The USB manager takes the device away as a removal, so the
// port hears EVT_USB_REMOVED from the event loop (the failure may have been
// met inside a protocol's own send) and reports itself closed from now on.
void CPortUSB::LoseDevice()
{
    if (!m_factory || !m_stream || !m_stream->IsOpen())
        return;
    m_factory->GetManager()->DropDevice(m_stream->GetSlot());
}

} // namespace Kolm::Port
