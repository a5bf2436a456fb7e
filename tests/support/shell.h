#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace OrvanneTest {

// Runs a command through the shell and gives its standard output; its status
// as pclose() gives it goes to *status (-1 when it could not start).
inline std::string ShellOutput(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int rc = pclose(pipe);
    if (status)
        *status = rc;
    return output;
}

// A path for a shell command line (test paths hold no single quote).
inline std::string ShellQuoted(const std::string& path)
{
    return "'" + path + "'";
}

// The lines of a tool's output, empty ones left out.
inline std::vector<std::string> NonEmptyLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace OrvanneTest
