#pragma once

#include <wx/arrstr.h>
#include <wx/dir.h>

namespace Kolm::FileSystem {

// Collects every file and every folder met, and always goes on.
class wxDirTraverserDetailed : public wxDirTraverser
{
public:
    wxDirTraverseResult OnFile(const wxString& filename) override
    {
        m_files.Add(filename);
        return wxDIR_CONTINUE;
    }
    wxDirTraverseResult OnDir(const wxString& dirname) override
    {
        m_folders.Add(dirname);
        return wxDIR_CONTINUE;
    }

    wxArrayString m_files;
    wxArrayString m_folders;
};

} // namespace Kolm::FileSystem
