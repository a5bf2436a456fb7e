/*
 * Takes a logind sleep inhibitor lock over a private system bus connection and holds it as a file
 * descriptor. Acquire records the wish and its reason, then Next starts whatever step is missing:
 * connecting first, then the Inhibit call, whose reply delivers the descriptor. Both replies come
 * back as GLib callbacks on a shared state that can outlive its owner, so each callback checks
 * what is still wanted before it keeps anything. Release closes the descriptor but leaves the
 * connection open for a later Acquire.
 */
#include "platform/power/keepawake.h"

#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace Kolm::Platform::Power {

namespace {
const char* const kLogindName = "org.freedesktop.login1";
const char* const kLogindPath = "/org/freedesktop/login1";
const char* const kManagerInterface = "org.freedesktop.login1.Manager";
const int kCallTimeoutMs = 25000;
} // namespace

struct CKeepAwake::SState
{
    // Unavailable is final for this object: nothing sets the state back, so later Acquire calls do
    // nothing. A refused Inhibit call leaves it at Connected, which is why that one can be tried
    // again.
    enum EBus { NotTried, Connecting, Connected, Unavailable };

    bool wanted = false;
    // True from sending Inhibit until its reply, so that two calls never run at once.
    bool calling = false;
    bool gone = false; // the owner was destroyed
    int fd = -1;
    std::string reason;
    EBus bus = NotTried;
    GDBusConnection* connection = nullptr;
    GCancellable* cancel = g_cancellable_new();

    ~SState()
    {
        if (fd >= 0)
            close(fd);
        if (connection) {
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_object_unref(cancel);
    }

    // Each asynchronous call carries a reference to the state, so a reply
    // that comes after the owner went finds it still there.
    typedef std::shared_ptr<SState> CRef;
    static gpointer Keep(const CRef& s) { return new CRef(s); }
    // Must run exactly once per callback, as it frees the heap copy made by Keep. The returned
    // reference keeps the state alive until the callback ends.
    static CRef Take(gpointer data)
    {
        CRef* p = static_cast<CRef*>(data);
        CRef s = *p;
        delete p;
        return s;
    }

    // Can be called at any time: it returns unless a lock is wanted, not held and not already
    // asked for. While connecting it does nothing, since OnConnected calls it again.
    static void Next(const CRef& s)
    {
        if (s->gone || !s->wanted || s->fd >= 0 || s->calling)
            return;
        switch (s->bus) {
        case NotTried: Connect(s); break;
        case Connected: Inhibit(s); break;
        case Connecting:
        case Unavailable: break;
        }
    }

    static void Connect(const CRef& s)
    {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        if (!address) {
            s->bus = Unavailable;
            return;
        }
        s->bus = Connecting;
        g_dbus_connection_new_for_address(address,
                                          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                          nullptr, s->cancel, OnConnected, Keep(s));
        g_free(address);
    }

    static void OnConnected(GObject*, GAsyncResult* result, gpointer data)
    {
        CRef s = Take(data);
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
        if (!connection) {
            s->bus = Unavailable;
            return;
        }
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        if (s->gone) {
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            g_object_unref(connection);
            return;
        }
        s->connection = connection;
        s->bus = Connected;
        Next(s);
    }

    static void Inhibit(const CRef& s)
    {
        s->calling = true;
        g_dbus_connection_call_with_unix_fd_list(
            s->connection, kLogindName, kLogindPath, kManagerInterface, "Inhibit",
            g_variant_new("(ssss)", "sleep", "Orvanne", s->reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, s->cancel, OnInhibited, Keep(s));
    }

    static void OnInhibited(GObject* source, GAsyncResult* result, gpointer data)
    {
        CRef s = Take(data);
        s->calling = false;
        GUnixFDList* fds = nullptr;
        GVariant* reply =
            g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, nullptr);
        int fd = -1;
        if (reply && fds) {
            gint32 index = -1;
            g_variant_get(reply, "(h)", &index);
            fd = g_unix_fd_list_get(fds, index, nullptr); // a copy of our own
        }
        if (reply)
            g_variant_unref(reply);
        // Closes the list's own descriptor; the duplicate in `fd` keeps the lock.
        if (fds)
            g_object_unref(fds);
        // No logind, or it refused: quietly without the lock until the next
        // Acquire tries again.
        if (fd < 0)
            return;
        // Acquire, Release, Acquire before the reply sends one call only, and its lock is kept
        // because `wanted` is true again. After just Acquire and Release it is closed here.
        if (s->gone || !s->wanted || s->fd >= 0) {
            close(fd);
            return;
        }
        s->fd = fd;
    }
};

CKeepAwake::CKeepAwake() : m_state(std::make_shared<SState>()) {}

CKeepAwake::~CKeepAwake()
{
    // Closes a held descriptor now, since a pending callback may keep the state, and so its
    // destructor, waiting.
    Release();
    m_state->gone = true;
    g_cancellable_cancel(m_state->cancel);
}

void CKeepAwake::Acquire(const std::string& reason)
{
    m_state->wanted = true;
    // Read only when Inhibit is sent; a lock already held keeps its earlier reason.
    m_state->reason = reason;
    SState::Next(m_state);
}

void CKeepAwake::Release()
{
    m_state->wanted = false;
    if (m_state->fd >= 0) {
        close(m_state->fd);
        m_state->fd = -1;
    }
}

bool CKeepAwake::IsHeld() const
{
    return m_state->fd >= 0;
}

} // namespace Kolm::Platform::Power
