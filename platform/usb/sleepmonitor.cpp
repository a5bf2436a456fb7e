#include "platform/usb/sleepmonitor.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gio/gio.h>

namespace Kolm::Platform::USB {

namespace {
const char* const kLogindName = "org.freedesktop.login1";
const char* const kLogindPath = "/org/freedesktop/login1";
const char* const kManagerInterface = "org.freedesktop.login1.Manager";
const int kBusCallTimeoutMs = 5000;
} // namespace

struct CSleepMonitor::SImpl
{
    explicit SImpl(FSink s) : sink(std::move(s)) {}

    FSink sink;
    std::thread thread;
    GMainContext* context = nullptr; // the thread's; made before it starts
    GCancellable* cancel = nullptr;  // ends a connection attempt that hangs

    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    enum EState { Connecting, Listening, Failed } state = Connecting;

    void SetState(EState s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        state = s;
        changed.notify_all();
    }

    bool Stopping()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stop;
    }

    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data)
    {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
            return;
        gboolean sleeping = FALSE;
        g_variant_get(parameters, "(b)", &sleeping);
        static_cast<SImpl*>(data)->sink(sleeping ? PowerSuspend : PowerResumeAutomatic);
    }

    void Run()
    {
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = Connect(cancel);
        guint subscription = 0;
        if (bus && !Stopping()) {
            subscription =
                g_dbus_connection_signal_subscribe(bus, kLogindName, kManagerInterface, "PrepareForSleep", kLogindPath,
                                                   nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, this, nullptr);
            // The subscription is sent without waiting; a round trip behind it
            // tells that the bus has it.
            GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, cancel, nullptr);
            if (reply)
                g_variant_unref(reply);
            SetState(reply ? Listening : Failed);
        } else {
            SetState(Failed);
        }
        while (!Stopping())
            g_main_context_iteration(context, TRUE);
        if (bus) {
            if (subscription)
                g_dbus_connection_signal_unsubscribe(bus, subscription);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        // Let what the connection left in this context (its idle callbacks) run
        // and free itself before the context goes.
        while (g_main_context_iteration(context, FALSE)) {}
        g_main_context_pop_thread_default(context);
    }

    // A private connection to the system bus; null when there is none.
    static GDBusConnection* Connect(GCancellable* cancel)
    {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancel, nullptr);
        if (!address)
            return nullptr;
        GDBusConnection* bus =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, cancel, nullptr);
        g_free(address);
        if (bus)
            g_dbus_connection_set_exit_on_close(bus, FALSE);
        return bus;
    }
};

CSleepMonitor::CSleepMonitor(FSink sink) : m_impl(new SImpl(std::move(sink))) {}

CSleepMonitor::~CSleepMonitor()
{
    Stop();
}

void CSleepMonitor::Start()
{
    SImpl& m = *m_impl;
    if (m.thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        m.stop = false;
        m.state = SImpl::Connecting;
    }
    m.context = g_main_context_new();
    m.cancel = g_cancellable_new();
    m.thread = std::thread([&m] { m.Run(); });
}

void CSleepMonitor::Stop()
{
    SImpl& m = *m_impl;
    if (!m.thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        m.stop = true;
    }
    g_cancellable_cancel(m.cancel);
    g_main_context_wakeup(m.context);
    m.thread.join();
    g_main_context_unref(m.context);
    g_object_unref(m.cancel);
    m.context = nullptr;
    m.cancel = nullptr;
}

bool CSleepMonitor::WaitUntilListening(int timeoutMs)
{
    SImpl& m = *m_impl;
    std::unique_lock<std::mutex> lock(m.mutex);
    m.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m.state != SImpl::Connecting; });
    return m.state == SImpl::Listening;
}

} // namespace Kolm::Platform::USB

#if defined(__SANITIZE_THREAD__)
// GLib is not built for the thread sanitizer and synchronises with futexes
// the sanitizer cannot see, so its memory handling between the monitor's
// thread and GDBus's own worker looks racy. Reports about memory GLib
// itself touches are left out; our code's accesses are still checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n";
}
#endif
