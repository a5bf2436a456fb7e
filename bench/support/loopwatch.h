#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include <glib.h>

// The window's thread away from its event loop, as the benches of a window
// time it: from a return of the main loop's poll to its next call, nested
// loops included. GLib's poll function is replaced by one that notes each
// turn and then polls as before.
namespace BenchLoopWatch {

using Clock = std::chrono::steady_clock;

struct SState
{
    std::thread::id thread;
    GPollFunc poll = nullptr;
    bool armed = false;
    Clock::time_point back;
    std::function<void(double ms)> onTurn;
    std::function<void()> onBack;
};

inline SState& State()
{
    static SState state;
    return state;
}

inline gint WatchedPoll(GPollFD* fds, guint count, gint timeout)
{
    SState& s = State();
    const bool mine = std::this_thread::get_id() == s.thread;
    if (mine && s.armed)
        s.onTurn(std::chrono::duration<double, std::milli>(Clock::now() - s.back).count());
    const gint r = s.poll(fds, count, timeout);
    if (mine) {
        s.back = Clock::now();
        s.armed = true;
        if (s.onBack)
            s.onBack();
    }
    return r;
}

// Watches the calling thread's loop: onTurn gets each turn's length in ms,
// on that thread, before its poll.
inline void Start(std::function<void(double ms)> onTurn)
{
    SState& s = State();
    s.thread = std::this_thread::get_id();
    s.onTurn = std::move(onTurn);
    s.poll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, WatchedPoll);
}

// Also tells each return of the poll, as a turn begins (after Start).
inline void OnBack(std::function<void()> onBack)
{
    State().onBack = std::move(onBack);
}

inline bool OnWatchedThread()
{
    return std::this_thread::get_id() == State().thread;
}

// When the turn under way began.
inline Clock::time_point TurnStart()
{
    return State().back;
}

} // namespace BenchLoopWatch
