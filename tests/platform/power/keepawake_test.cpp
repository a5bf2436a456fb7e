#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/power/keepawake.h"
#include "support/privatebus.h"

using Kolm::Platform::Power::CKeepAwake;
using OrvanneTest::CPrivateBus;
using OrvanneTest::CSystemBusAddress;

namespace {

// Runs this thread's default main context (where the keep-awake's replies
// arrive) until done() holds; false after timeoutMs.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {}
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// logind's Manager with its Inhibit method on a bus, on a thread of its own.
// Each lock is a pipe: the caller gets the write end, the fake keeps the read
// end, which hangs up once every copy of the lock is closed.
class CFakeLogind
{
public:
    struct SCall
    {
        std::string what, who, why, mode;
        int held = -1; // our end of the lock
    };

    explicit CFakeLogind(const std::string& address) : m_address(address) {}
    ~CFakeLogind()
    {
        if (m_thread.joinable()) {
            g_main_context_invoke(m_context, Quit, this);
            m_thread.join();
        }
        for (SCall& c : m_calls) {
            if (c.held >= 0)
                close(c.held);
        }
        if (m_context)
            g_main_context_unref(m_context);
    }

    bool Start()
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        m_thread = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_state != Starting; });
        return m_state == Serving;
    }

    // Replies wait for ReplyHeld while set.
    void HoldReplies(bool hold)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = hold;
    }
    void ReplyHeld() { g_main_context_invoke(m_context, ReplyAll, this); }

    size_t CallCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }
    size_t HeldCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting.size();
    }
    SCall Call(size_t i)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.at(i);
    }
    // Whether the caller still holds the lock of call i.
    bool IsLocked(size_t i)
    {
        pollfd p = {Call(i).held, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }

private:
    enum EState { Starting, Serving, Failed };

    static gboolean Quit(gpointer data)
    {
        g_main_loop_quit(static_cast<CFakeLogind*>(data)->m_loop);
        return G_SOURCE_REMOVE;
    }

    static gboolean ReplyAll(gpointer data)
    {
        CFakeLogind* self = static_cast<CFakeLogind*>(data);
        std::vector<std::pair<GDBusMethodInvocation*, int>> waiting;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            waiting.swap(self->m_waiting);
        }
        for (auto& w : waiting)
            Reply(w.first, w.second);
        return G_SOURCE_REMOVE;
    }

    static void Reply(GDBusMethodInvocation* invocation, int writeEnd)
    {
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&writeEnd, 1); // takes the fd
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
        g_object_unref(fds);
    }

    static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        CFakeLogind* self = static_cast<CFakeLogind*>(data);
        if (g_strcmp0(method, "Inhibit") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "");
            return;
        }
        const gchar *what, *who, *why, *mode;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
            return;
        }
        bool hold;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_calls.push_back({what, who, why, mode, ends[0]});
            hold = self->m_hold;
            if (hold)
                self->m_waiting.emplace_back(invocation, ends[1]);
        }
        if (!hold)
            Reply(invocation, ends[1]);
    }

    void SetState(EState s)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = s;
        m_changed.notify_all();
    }

    void Run()
    {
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
            object = g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0], &vtable,
                                                       this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                5000, nullptr, nullptr);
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
        while (g_main_context_iteration(m_context, FALSE)) {}
        g_main_context_pop_thread_default(m_context);
        g_main_loop_unref(m_loop);
    }

    std::string m_address;
    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    EState m_state = Starting;
    bool m_hold = false;
    std::vector<SCall> m_calls;
    std::vector<std::pair<GDBusMethodInvocation*, int>> m_waiting;
};

#define REQUIRE_BUS()                                                                                                  \
    if (!CPrivateBus::Available())                                                                                     \
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon): keep-awake cannot be tested on a "        \
                        "private bus";

} // namespace

TEST(KeepAwake, LockIsHeldOnlyBetweenAcquireAndRelease)
{
    REQUIRE_BUS();
    CPrivateBus bus;
    ASSERT_TRUE(bus.Start());
    CSystemBusAddress pointAt(bus.GetAddress());
    CFakeLogind logind(bus.GetAddress());
    ASSERT_TRUE(logind.Start());

    {
        CKeepAwake keepAwake;
        EXPECT_FALSE(keepAwake.IsHeld());
        keepAwake.Acquire("Transferring files");
        ASSERT_TRUE(PumpUntil([&] { return keepAwake.IsHeld(); }, 10000));
        ASSERT_EQ(logind.CallCount(), 1u);
        const CFakeLogind::SCall call = logind.Call(0);
        EXPECT_EQ(call.what, "sleep");
        EXPECT_EQ(call.who, "Orvanne");
        EXPECT_EQ(call.why, "Transferring files");
        EXPECT_EQ(call.mode, "block");
        EXPECT_TRUE(logind.IsLocked(0));

        // Asking again while held takes no second lock.
        keepAwake.Acquire("Transferring files");
        PumpFor(100);
        EXPECT_EQ(logind.CallCount(), 1u);
        EXPECT_TRUE(logind.IsLocked(0));

        // GDBus may keep its own copy of the descriptor a moment longer
        // (until its message is freed), so the hang-up is waited for.
        keepAwake.Release();
        EXPECT_FALSE(keepAwake.IsHeld());
        EXPECT_TRUE(PumpUntil([&] { return !logind.IsLocked(0); }, 10000));
        keepAwake.Release(); // twice is harmless

        keepAwake.Acquire("Backing up");
        ASSERT_TRUE(PumpUntil([&] { return keepAwake.IsHeld(); }, 10000));
        ASSERT_EQ(logind.CallCount(), 2u);
        EXPECT_EQ(logind.Call(1).why, "Backing up");
        EXPECT_TRUE(logind.IsLocked(1));
    }
    // Going away gives the lock back.
    EXPECT_TRUE(PumpUntil([&] { return !logind.IsLocked(1); }, 10000));
}

TEST(KeepAwake, LockThatArrivesAfterTheReleaseIsGivenBackAtOnce)
{
    REQUIRE_BUS();
    CPrivateBus bus;
    ASSERT_TRUE(bus.Start());
    CSystemBusAddress pointAt(bus.GetAddress());
    CFakeLogind logind(bus.GetAddress());
    ASSERT_TRUE(logind.Start());
    logind.HoldReplies(true);

    CKeepAwake keepAwake;
    // Released before logind answers.
    keepAwake.Acquire("Transferring files");
    ASSERT_TRUE(PumpUntil([&] { return logind.HeldCount() == 1; }, 10000));
    keepAwake.Release();
    logind.ReplyHeld();
    ASSERT_TRUE(PumpUntil([&] { return !logind.IsLocked(0); }, 10000));
    EXPECT_FALSE(keepAwake.IsHeld());

    // Released and asked for again before the answer: the one lock is kept.
    keepAwake.Acquire("Transferring files");
    ASSERT_TRUE(PumpUntil([&] { return logind.HeldCount() == 1; }, 10000));
    keepAwake.Release();
    keepAwake.Acquire("Transferring files");
    logind.ReplyHeld();
    ASSERT_TRUE(PumpUntil([&] { return keepAwake.IsHeld(); }, 10000));
    EXPECT_EQ(logind.CallCount(), 2u);
    EXPECT_TRUE(logind.IsLocked(1));
    keepAwake.Release();
    EXPECT_TRUE(PumpUntil([&] { return !logind.IsLocked(1); }, 10000));
}

TEST(KeepAwake, WithoutABusOrLogindNothingHappensAndNothingFails)
{
    // A bus address where nothing listens, a socket that never answers, and
    // a bus without logind on it.
    std::unique_ptr<CPrivateBus> bus;
    if (CPrivateBus::Available()) {
        bus = std::make_unique<CPrivateBus>();
        ASSERT_TRUE(bus->Start());
    }
    char pattern[] = "/tmp/orvanne-silent-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string silent = dir + "/silent";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", silent.c_str());
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, listen(fd, 4));

    std::vector<std::pair<const char*, std::string>> cases = {
        {"no bus", "unix:path=" + dir + "/none"},
        {"bus that never answers", "unix:path=" + silent},
    };
    if (bus)
        cases.emplace_back("bus without logind", bus->GetAddress());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        CSystemBusAddress pointAt(c.second);
        {
            CKeepAwake keepAwake;
            keepAwake.Acquire("Transferring files");
            PumpFor(200);
            EXPECT_FALSE(keepAwake.IsHeld());
            keepAwake.Acquire("Transferring files");
            keepAwake.Release();
            keepAwake.Release();
            EXPECT_FALSE(keepAwake.IsHeld());
        }
        // What was still on its way ends quietly.
        PumpFor(50);
    }
    close(fd);
    unlink(silent.c_str());
    rmdir(dir.c_str());
}

#if defined(__SANITIZE_THREAD__)
// GLib is not built for the thread sanitizer and synchronises with futexes it
// cannot see, so its memory handed between this thread, the fake's and
// GDBus's worker looks racy. Reports about memory GLib itself touches are
// left out; the test's and the keep-awake's own accesses are still checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n";
}
#endif
