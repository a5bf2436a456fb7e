/*
 * Appends one text line per frame or event to the log file that Open opens. Until Open succeeds,
 * Note and Log return without writing. Both take the time before the mutex, then write and flush
 * under it, so lines from several threads stay whole, though their times may be slightly out of
 * order.
 */
#include "simulator/trace.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>

#include "simulator/messagenames.h"

namespace Sim {

CTrace::~CTrace()
{
    if (m_file)
        std::fclose(m_file);
}

bool CTrace::Open(const std::string& path, std::string& error)
{
    m_file = std::fopen(path.c_str(), "a");
    if (!m_file)
        error = "cannot open trace " + path + ": " + std::strerror(errno);
    return m_file != nullptr;
}

void CTrace::Clear()
{
    // Flushing before the cut keeps older buffered text from being written after it.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Opened for appending: the next line goes to the new end.
    if (m_file && std::fflush(m_file) == 0)
        (void)!ftruncate(fileno(m_file), 0);
}

// Reads four bytes, highest first: 00 00 01 02 gives 258.
static uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

void CTrace::Note(const char* text)
{
    if (!m_file)
        return;
    double t = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fprintf(m_file, "%.6f %s\n", t, text);
    std::fflush(m_file);
}

void CTrace::Log(bool in, const uint8_t* frame, size_t size, const char* note)
{
    if (!m_file)
        return;
    double t = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fprintf(m_file, "%.6f %s %6zu", t, in ? "in " : "out", size);
    // The three header words end at byte 16, so a shorter frame is logged without them.
    if (size >= 16) {
        uint32_t protocol = Be32(frame + 4), version = Be32(frame + 8), message = Be32(frame + 12);
        std::string name = MessageName(int(protocol), message);
        std::fprintf(m_file, " p=%u v=%u m=%u %s", protocol, version, message, name.empty() ? "?" : name.c_str());
    }
    if (note)
        std::fprintf(m_file, " [%s]", note);
    std::fputs(" :", m_file);
    // At most 48 bytes are dumped; a longer frame ends in "...".
    for (size_t i = 0; i < size && i < 48; ++i)
        std::fprintf(m_file, " %02x", frame[i]);
    std::fputs(size > 48 ? " ...\n" : "\n", m_file);
    std::fflush(m_file);
}

} // namespace Sim
