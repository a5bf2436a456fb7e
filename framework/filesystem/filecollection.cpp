/*
 * Turns folders and path lists into owned CFile objects. Paths are gathered first, appended to
 * m_files, and then the whole list is filtered, so a junk name that AddFile let in earlier goes
 * with the next AddFolder or AddFiles. Filtering frees the dropped objects and moves later ones
 * down, so indexes taken before it no longer hold.
 */
#include "framework/filesystem/filecollection.h"

#include <algorithm>

#include <wx/dir.h>
#include <wx/log.h>

#include "framework/filesystem/filehelpers.h"

namespace Kolm::FileSystem {

CFile* SFileIterator::Get() const
{
    return collection->Get(index);
}

void CFileCollection::AddFolder(const wxString& path, int mode)
{
    // Set even when the path is a plain file or nothing is found.
    m_folderAdded = true;
    wxLogNull quiet;
    wxArrayString found;
    // An empty pattern: every file, whether its name has a dot or not.
    if (mode == 1) {
        wxDir dir(path);
        if (dir.IsOpened()) {
            wxString name;
            for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = dir.GetNext(&name))
                found.Add(wxFileName(path, name).GetFullPath());
        }
    } else if (LocalDirExists(path)) {
        // wxDIR_DIRS makes the walk descend; the folders themselves are not listed.
        wxDir::GetAllFiles(path, &found, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_NO_FOLLOW);
    } else {
        found.Add(path);
    }
    for (const wxString& f : found)
        m_files.push_back(std::make_unique<CFile>(f));
    Filter();
}

void CFileCollection::AddFile(const wxString& path)
{
    m_files.push_back(std::make_unique<CFile>(path));
}

void CFileCollection::AddFiles(const wxArrayString& paths)
{
    for (const wxString& p : paths)
        m_files.push_back(std::make_unique<CFile>(p));
    Filter();
}

size_t CFileCollection::Filter()
{
    auto junk = [](const std::unique_ptr<CFile>& f) {
        const wxString name = f->GetFullName();
        return name.StartsWith("._") || name == "desktop.ini" || name == "Thumbs.db" || name == ".DS_Store";
    };
    m_files.erase(std::remove_if(m_files.begin(), m_files.end(), junk), m_files.end());
    return m_files.size();
}

} // namespace Kolm::FileSystem
