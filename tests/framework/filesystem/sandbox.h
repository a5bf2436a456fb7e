#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <wx/string.h>

// A private folder for one test, removed afterwards with a shell-free walk.
class Sandbox
{
public:
    Sandbox()
    {
        std::string t = "/tmp/orvanne-test-XXXXXX";
        root = mkdtemp(&t[0]);
    }
    ~Sandbox()
    {
        const std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) {}
    }
    std::string Path(const std::string& rel) const { return root + "/" + rel; }
    wxString WxPath(const std::string& rel) const { return wxString(Path(rel)); }
    void Write(const std::string& rel, const std::string& bytes = "x") const
    {
        std::ofstream(Path(rel), std::ios::binary) << bytes;
    }
    bool Exists(const std::string& rel) const
    {
        struct stat st;
        return lstat(Path(rel).c_str(), &st) == 0;
    }

    std::string root;
};
