#pragma once

#include <cstdio>
#include <string>

#include <unistd.h>

namespace TestSupport {

// What the process writes to its error output meanwhile, where the toolkit
// reports misuse of its widgets.
class CErrorOutput
{
public:
    CErrorOutput()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = dup(STDERR_FILENO);
        if (m_file && m_saved >= 0)
            dup2(fileno(m_file), STDERR_FILENO);
    }
    ~CErrorOutput()
    {
        Restore();
        if (m_file)
            std::fclose(m_file);
    }
    CErrorOutput(const CErrorOutput&) = delete;
    CErrorOutput& operator=(const CErrorOutput&) = delete;

    // Ends the capture and answers what it caught.
    std::string Text()
    {
        Restore();
        if (!m_file)
            return "<no capture>";
        std::rewind(m_file);
        std::string text;
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            text += char(c);
        return text;
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

} // namespace TestSupport
