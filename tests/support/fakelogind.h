#pragma once

// logind's Manager with its Inhibit method on a test's private bus
// (support/privatebus.h), on a thread of its own. Each lock is a pipe: the
// caller gets the write end, the fake keeps the read end, which hangs up once
// every copy of the lock is closed.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace OrvanneTest {

class CFakeLogind
{
public:
    struct SCall
    {
        std::string what, who, why, mode;
        int held = -1; // our end of the lock
    };

    explicit CFakeLogind(const std::string& address) : m_address(address) {}
    ~CFakeLogind();
    CFakeLogind(const CFakeLogind&) = delete;
    CFakeLogind& operator=(const CFakeLogind&) = delete;

    // Serves on the bus; false when it cannot.
    bool Start();

    // Replies wait for ReplyHeld while set.
    void HoldReplies(bool hold);
    void ReplyHeld();

    size_t CallCount();
    size_t HeldCount();
    SCall Call(size_t i);
    // Whether the caller still holds the lock of call i.
    bool IsLocked(size_t i);

private:
    enum EState { Starting, Serving, Failed };

    static gboolean Quit(gpointer data);
    static gboolean ReplyAll(gpointer data);
    static void Reply(GDBusMethodInvocation* invocation, int writeEnd);
    static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
    void SetState(EState s);
    void Run();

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

} // namespace OrvanneTest
