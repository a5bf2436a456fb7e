#pragma once

#include <chrono>
#include <functional>

namespace Kolm::FileManager::Util {

// Gives the window its turn during long loops of the window's thread. A
// whole instrument's restore compares and plans some 40,000 files of one
// partition in one call; the loops inside call Pace, and while a pacer is
// active its hook runs whenever its time is up, so the window repaints
// between stretches of at most that time. Without an active pacer Pace does
// nothing.
//
// Only loops that change no record call Pace: the hook may repaint the
// lists, which read the records. A pacer is active on the thread that made
// it, until it ends; pacers nest, the inner one active. A hook is never run
// from inside itself.
class CTurnPacer
{
public:
    using Clock = std::chrono::steady_clock;

    CTurnPacer(std::function<void()> hook, Clock::duration turn);
    ~CTurnPacer();
    CTurnPacer(const CTurnPacer&) = delete;
    CTurnPacer& operator=(const CTurnPacer&) = delete;

    // Runs the active pacer's hook when its turn has run out since it was
    // made or its hook last ran.
    static void Pace();

private:
    std::function<void()> m_hook;
    Clock::duration m_turn;
    Clock::time_point m_since;
    CTurnPacer* m_outer;
    bool m_running = false;
};

} // namespace Kolm::FileManager::Util
