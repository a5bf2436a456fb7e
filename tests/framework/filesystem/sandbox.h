/*
 * Gives a test its own temporary folder, with paths, writes and existence checks relative to it.
 */
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <wx/string.h>

#include "support/tempfolder.h"

// A private folder for one test.
class Sandbox
{
public:
    std::string Path(const std::string& rel) const { return root + "/" + rel; }
    wxString WxPath(const std::string& rel) const { return wxString(Path(rel)); }
    void Write(const std::string& rel, const std::string& bytes = "x") const
    {
        // The parent folder must exist already; a failed write is not reported.
        std::ofstream(Path(rel), std::ios::binary) << bytes;
    }
    bool Exists(const std::string& rel) const
    {
        struct stat st;
        // A dangling link counts as existing.
        return lstat(Path(rel).c_str(), &st) == 0;
    }

private:
    // Must stay declared before root, which is initialised from it.
    TestSupport::CTempFolder m_folder{"orvanne-test"};

public:
    const std::string root = m_folder.Path();
};
