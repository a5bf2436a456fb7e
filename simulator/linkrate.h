#pragma once

// Holds the link to a given rate: every frame, in either direction, waits
// until the bytes sent so far fit the rate since the first frame.
//
// Threads: Take may be called from any thread.

#include <chrono>
#include <cstddef>
#include <mutex>

namespace Sim {

class CLinkRate
{
public:
    // KiB per second; 0 = unlimited.
    explicit CLinkRate(double kibPerSecond = 0) : m_rate(kibPerSecond * 1024.0) {}
    void SetRate(double kibPerSecond);
    // Waits as long as the rate asks for `bytes` more.
    void Take(size_t bytes);

private:
    std::mutex m_mutex;
    double m_rate;
    double m_bytes = 0;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace Sim
