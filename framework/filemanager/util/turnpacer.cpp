/*
 * Runs a hook from inside long loops once a turn's time has passed. Each pacer becomes its
 * thread's active one and puts the outer one back when destroyed, so nested pacers must end in
 * reverse order.
 */
#include "framework/filemanager/util/turnpacer.h"

#include <utility>

namespace Kolm::FileManager::Util {

namespace {

// Each thread's own: a loop on a worker never runs the window's hook.
thread_local CTurnPacer* g_active = nullptr;

} // namespace

CTurnPacer::CTurnPacer(std::function<void()> hook, Clock::duration turn)
    : m_hook(std::move(hook)), m_turn(turn), m_since(Clock::now()), m_outer(g_active)
{
    g_active = this;
}

CTurnPacer::~CTurnPacer()
{
    g_active = m_outer;
}

void CTurnPacer::Pace()
{
    CTurnPacer* pacer = g_active;
    if (!pacer || pacer->m_running || Clock::now() - pacer->m_since < pacer->m_turn)
        return;
    // Its destructor clears the flag even when the hook throws, and restarts the turn after the
    // hook, whose own time therefore doesn't count.
    struct SRunning
    {
        CTurnPacer& pacer;
        ~SRunning()
        {
            pacer.m_running = false;
            pacer.m_since = Clock::now();
        }
    } running{*pacer};
    pacer->m_running = true;
    pacer->m_hook();
}

} // namespace Kolm::FileManager::Util
