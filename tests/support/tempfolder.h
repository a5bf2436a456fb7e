#pragma once

// A private folder for one test, "<TempRoot()>/<prefix>-XXXXXX", removed with
// all it holds when the object goes. The path is empty when the folder could
// not be made.

#include <cstdlib>
#include <ftw.h>
#include <stdio.h>
#include <string>

namespace TestSupport {

// Where a test program keeps what it writes: $TMPDIR (CTest gives each
// program a folder of its own), else /tmp.
inline std::string TempRoot()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// Removes the folder and all it holds, never following a symbolic link.
inline void RemoveTree(const std::string& path)
{
    struct SRemove
    {
        static int Entry(const char* entry, const struct stat*, int, struct FTW*)
        {
            ::remove(entry);
            return 0;
        }
    };
    if (!path.empty())
        nftw(path.c_str(), &SRemove::Entry, 16, FTW_DEPTH | FTW_PHYS);
}

class CTempFolder
{
public:
    explicit CTempFolder(const std::string& prefix = "orvanne-test")
    {
        std::string pattern = TempRoot() + "/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CTempFolder() { RemoveTree(m_path); }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace TestSupport
