#pragma once

// Helpers of the fuzz targets whose parsers read files: one private scratch
// folder per process (below $TMPDIR), and the input written to a file in it.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace FuzzFile {

// The process's scratch folder, made on first use and removed at exit.
inline const std::string& Scratch()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* path = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/orvanne-fuzz-XXXXXX");
        if (::mkdtemp(&(*path)[0]) == nullptr)
            std::abort();
        std::atexit([] {
            const std::string cmd = "rm -rf '" + Scratch() + "'";
            if (std::system(cmd.c_str()) != 0) {}
        });
        return path;
    }();
    return *folder;
}

// Writes the bytes to `name` in the scratch folder and returns its path.
inline std::string Write(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = Scratch() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path;
}

} // namespace FuzzFile
