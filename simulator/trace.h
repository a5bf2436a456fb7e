#pragma once

// The frame log of a simulated instrument: one line per frame, both ways,
// with time, direction, length, protocol, version, message and the first
// bytes in hex.
//
// Threads: Log may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace Sim {

class CTrace
{
public:
    CTrace() = default;
    ~CTrace();
    CTrace(const CTrace&) = delete;
    CTrace& operator=(const CTrace&) = delete;

    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_file != nullptr; }
    // Empties the log: what follows starts it anew.
    void Clear();
    // A line of its own for an event that is no frame: "TIME text".
    void Note(const char* text);
    // `in` is true for frames from the computer; `note` is appended (e.g.
    // "dropped", "bad crc").
    void Log(bool in, const uint8_t* frame, size_t size, const char* note = nullptr);

private:
    std::mutex m_mutex;
    FILE* m_file = nullptr;
};

} // namespace Sim
