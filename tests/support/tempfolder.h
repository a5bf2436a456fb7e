#pragma once

// A private folder for one test, "<TempRoot()>/<prefix>-XXXXXX", removed with
// all it holds when the object goes. The path is empty when the folder could
// not be made.

#include <cstdlib>
#include <ftw.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>

namespace TestSupport {

// Where a test program keeps what it writes: $TMPDIR (CTest gives each
// program a folder of its own), else /tmp.
inline std::string TempRoot()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

#ifdef ORVANNE_BINARY_DIR
// Where a test keeps a folder the program must not take for a temporary one
// (it never works in a folder below its temporary folder): a folder of the
// build's own, made once and never removed. Not the build folder itself: the
// file boxes' completion lists every folder of a typed path, and GTK leaks
// the text of each entry that goes from a listed folder.
inline std::string ScratchRoot()
{
    const std::string root = std::string(ORVANNE_BINARY_DIR) + "/test-scratch";
    ::mkdir(root.c_str(), 0700);
    return root;
}
#endif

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
