#pragma once

#include <memory>
#include <vector>

#include <wx/arrstr.h>

#include "framework/filesystem/file.h"

namespace Kolm::FileSystem {

class CFileCollection;

struct SFileIterator
{
    const CFileCollection* collection;
    size_t index;

    // Needs an index below the element count.
    CFile* Get() const;
};

// Owning list of paths, in the order added, filled from a folder or a list.
class CFileCollection
{
public:
    CFileCollection() = default;
    CFileCollection(const CFileCollection&) = delete;
    CFileCollection& operator=(const CFileCollection&) = delete;
    virtual ~CFileCollection() = default;

    // Mode 1: the files directly in the folder, hidden ones left out. Other
    // modes: a folder is replaced by every file below it at any depth (hidden
    // ones left out), a file is taken as it is. Ends with Filter.
    void AddFolder(const wxString& path, int mode);
    void AddFile(const wxString& path);        // not filtered
    void AddFiles(const wxArrayString& paths); // then filtered
    // Drops the desktop's bookkeeping files ("._*", "desktop.ini",
    // "Thumbs.db", ".DS_Store"; case-sensitive); returns the count left.
    size_t Filter();

    size_t GetCount() const { return m_files.size(); }
    CFile* Get(size_t index) const { return m_files[index].get(); }
    SFileIterator Begin() const { return SFileIterator{this, 0}; }
    bool WasFolderAdded() const { return m_folderAdded; }

private:
    std::vector<std::unique_ptr<CFile>> m_files;
    bool m_folderAdded = false;
};

} // namespace Kolm::FileSystem
