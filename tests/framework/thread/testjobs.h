/*
 * Scripted worker jobs for thread tests: each job counts itself in, may block at a door, notes
 * whether it was asked to stop, and returns a preset result. Jobs keep a reference to the counters
 * and a plain pointer to the door, so both must outlive every job object, whose destructor still
 * counts.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "framework/thread/threadbase.h"

// A door that blocked jobs wait at until the test opens it (or their stop is
// requested, when they honour stops).
class CDoor
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_wake.notify_all();
    }
    void Wait(const Kolm::Thread::CThreadBase& thread, bool honourStop)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Only Open notifies, so a stop request is noticed by waking every 5 ms and testing again.
        while (!m_open && !(honourStop && thread.IsStopRequested()))
            m_wake.wait_for(lock, std::chrono::milliseconds(5));
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_open = false;
};

struct SJobStats
{
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> ran{0};
    std::atomic<int> sawStop{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> endedAfterDoor{0};
};

class CTestJob : public Kolm::Thread::CThreadBase
{
public:
    CTestJob(SJobStats& stats, int index, int32_t result = 0, CDoor* door = nullptr, bool honourStop = true)
        : m_stats(stats), m_index(index), m_result(result), m_door(door), m_honourStop(honourStop)
    {}
    ~CTestJob() override { ++m_stats.destroyed; }

    int Index() const { return m_index; }
    bool m_failCreate = false;

protected:
    int32_t DoWork() override
    {
        const int now = ++m_stats.running;
        int seen = m_stats.maxRunning.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, so with now 3 and
        // seen 2 the loop ends once 3, or a higher count from another job, is stored.
        while (now > seen && !m_stats.maxRunning.compare_exchange_weak(seen, now)) {}
        ++m_stats.ran;
        if (m_door != nullptr)
            m_door->Wait(*this, m_honourStop);
        // Read after the door, so jobs that ignore the stop while waiting are counted too.
        if (IsStopRequested())
            ++m_stats.sawStop;
        --m_stats.running;
        return m_result;
    }
    bool CreateThread() override { return !m_failCreate && CThreadBase::CreateThread(); }

private:
    SJobStats& m_stats;
    int m_index;
    int32_t m_result;
    CDoor* m_door;
    bool m_honourStop;
};
