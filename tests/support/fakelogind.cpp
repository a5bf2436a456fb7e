/*
 * Answers the login manager's Inhibit call on the bus at m_address from a thread of its own, so
 * that a test can see which locks were asked for and which are still held. Each call gets a pipe:
 * the write end goes to the caller as its lock, the read end stays in m_calls. Start launches Run
 * and waits for its verdict; after that, other threads reach the service thread through
 * g_main_context_invoke and read its records under m_mutex. Held replies wait in m_waiting until
 * ReplyHeld.
 */
#include "support/fakelogind.h"

#include <chrono>

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include "support/wait.h"

namespace OrvanneTest {

CFakeLogind::~CFakeLogind()
{
    if (m_thread.joinable()) {
        // Quit goes through the context because g_main_loop_run sets the running flag itself: a
        // direct g_main_loop_quit made just before it would be lost.
        g_main_context_invoke(m_context, Quit, this);
        m_thread.join();
    }
    // The thread has ended by now, so the calls need no lock.
    for (SCall& c : m_calls) {
        if (c.held >= 0)
            close(c.held);
    }
    if (m_context)
        g_main_context_unref(m_context);
}

bool CFakeLogind::Start()
{
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    // False on a time-out too, as the state is then still Starting.
    m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_state != Starting; });
    return m_state == Serving;
}

void CFakeLogind::HoldReplies(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Concerns later calls only; turning it off does not release replies already waiting.
    m_hold = hold;
}

void CFakeLogind::ReplyHeld()
{
    g_main_context_invoke(m_context, ReplyAll, this);
}

size_t CFakeLogind::CallCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls.size();
}

size_t CFakeLogind::HeldCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting.size();
}

CFakeLogind::SCall CFakeLogind::Call(size_t i)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy's descriptor still belongs to this object, which closes it at the end. An index
    // past the end throws.
    return m_calls.at(i);
}

bool CFakeLogind::IsLocked(size_t i)
{
    // Nothing is written to the pipe, so poll gives 0 while a write end is open and 1 (hang-up)
    // once the last is closed. A held reply's write end counts as open too.
    pollfd p = {Call(i).held, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

gboolean CFakeLogind::Quit(gpointer data)
{
    g_main_loop_quit(static_cast<CFakeLogind*>(data)->m_loop);
    return G_SOURCE_REMOVE;
}

gboolean CFakeLogind::ReplyAll(gpointer data)
{
    CFakeLogind* self = static_cast<CFakeLogind*>(data);
    std::vector<std::pair<GDBusMethodInvocation*, int>> waiting;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        // Emptying the queue under the lock answers each invocation once and leaves the mutex free
        // during the GIO calls.
        waiting.swap(self->m_waiting);
    }
    for (auto& w : waiting)
        Reply(w.first, w.second);
    return G_SOURCE_REMOVE;
}

void CFakeLogind::Reply(GDBusMethodInvocation* invocation, int writeEnd)
{
    // GIO sends a copy and this thread closes its own end, rather than GIO
    // taking the descriptor: the thread sanitizer does not see GIO close it,
    // and would take the caller's copy that reuses the number later for the
    // one made here, closed without an order between the two threads.
    GUnixFDList* fds = g_unix_fd_list_new();
    // The reply carries the place in the list, not the descriptor's number: 0 for this single
    // entry.
    const int index = g_unix_fd_list_append(fds, writeEnd, nullptr);
    close(writeEnd);
    if (index < 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "dup");
    } else {
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), fds);
    }
    g_object_unref(fds);
}

void CFakeLogind::OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    CFakeLogind* self = static_cast<CFakeLogind*>(data);
    if (g_strcmp0(method, "Inhibit") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "");
        return;
    }
    const gchar *what, *who, *why, *mode;
    // The strings are borrowed from parameters and are not freed here.
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    int ends[2];
    // Without O_CLOEXEC a program started meanwhile would inherit the write end and keep the lock
    // looking held.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
        return;
    }
    bool hold;
    {
        // Recorded and queued under one lock, so whoever sees the call counted also finds its held
        // reply.
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_calls.push_back({what, who, why, mode, ends[0]});
        hold = self->m_hold;
        if (hold)
            self->m_waiting.emplace_back(invocation, ends[1]);
    }
    if (!hold)
        Reply(invocation, ends[1]);
}

void CFakeLogind::SetState(EState s)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = s;
    m_changed.notify_all();
}

void CFakeLogind::Run()
{
    // GIO delivers method calls to the context that is the thread's default at registration, so
    // this comes first.
    g_main_context_push_thread_default(m_context);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(m_address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.login1.Manager'>"
        "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {OnMethod, nullptr, nullptr, {nullptr}};
    guint object = 0;
    bool owned = false;
    if (bus && node) {
        // Registered before the name is requested, so whoever finds the name finds the object.
        object = g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0], &vtable, this,
                                                   nullptr, nullptr);
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            owned = result == 1;
            g_variant_unref(reply);
        }
    }
    SetState(object && owned ? Serving : Failed);
    if (object && owned)
        g_main_loop_run(m_loop);
    // Calls still held get an error instead of silence, and their write ends are closed.
    for (auto& w : m_waiting) {
        g_dbus_method_invocation_return_dbus_error(w.first, "org.freedesktop.DBus.Error.Failed", "gone");
        close(w.second);
    }
    m_waiting.clear();
    if (bus) {
        if (object)
            g_dbus_connection_unregister_object(bus, object);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    if (node)
        g_dbus_node_info_unref(node);
    // Runs what is still queued, such as a Quit sent when the loop never ran; it uses m_loop,
    // which is therefore released last.
    while (g_main_context_iteration(m_context, FALSE)) {}
    g_main_context_pop_thread_default(m_context);
    g_main_loop_unref(m_loop);
}

} // namespace OrvanneTest
