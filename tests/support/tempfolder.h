#pragma once

// A private folder for one test, "/tmp/<prefix>-XXXXXX", removed with all it
// holds when the object goes. The path is empty when the folder could not be
// made.

#include <cstdlib>
#include <ftw.h>
#include <stdio.h>
#include <string>

namespace TestSupport {

class CTempFolder
{
public:
    explicit CTempFolder(const std::string& prefix = "orvanne-test")
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CTempFolder()
    {
        if (!m_path.empty())
            nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
    {
        ::remove(path);
        return 0;
    }

    std::string m_path;
};

} // namespace TestSupport
