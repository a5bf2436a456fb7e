#pragma once

#include <cstddef>
#include <vector>

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/string.h>

#include "framework/filemodel/localfile.h"

namespace Kolm::FileManager {

// The ordered list of local files that travels with every request taking
// files from the computer. Copies share the files (handles), never reopen them.
class CLocalFileCollection
{
public:
    class CIterator
    {
    public:
        CIterator(const CLocalFileCollection* collection, size_t index) : m_collection(collection), m_index(index) {}
        // Equal when the indexes are.
        bool operator==(const CIterator& other) const { return m_index == other.m_index; }
        bool operator!=(const CIterator& other) const { return m_index != other.m_index; }
        // Needs an index below the count.
        CLocalFilePtr operator*() const { return m_collection->GetAt(m_index); }
        CIterator& operator++()
        {
            ++m_index;
            return *this;
        }

    private:
        const CLocalFileCollection* m_collection;
        size_t m_index;
    };

    CLocalFileCollection() = default;
    CLocalFileCollection(const CLocalFileCollection&) = default;
    CLocalFileCollection& operator=(const CLocalFileCollection&) = default;
    virtual ~CLocalFileCollection() = default;

    void Add(const CLocalFilePtr& file) { m_files.push_back(file); }
    void AddFile(const wxString& path);
    // In order; no folder scan, no filter.
    void AddFiles(const wxArrayString& paths);
    // Mode 1: the files directly inside the folder. Any other mode: the path
    // itself when it is no folder, else every file below the folder at any
    // depth. Hidden files and links to folders are left out; the desktop's
    // bookkeeping files are dropped from the whole collection. Sets the
    // folder flag whatever the outcome. Returns the count.
    size_t AddPath(const wxString& path, int mode);
    // Clears the files and the flags, then AddFiles.
    void SetPaths(const wxArrayString& paths);
    void Clear() { m_files.clear(); }

    size_t GetCount() const { return m_files.size(); }
    // Needs an index below the count.
    CLocalFilePtr GetAt(size_t index) const { return m_files[index]; }
    CIterator Begin() const { return CIterator(this, 0); }
    CIterator End() const { return CIterator(this, m_files.size()); }
    // A file of the same full path (case counts) is in the collection.
    bool Contains(const CLocalFilePtr& file) const;
    void GetPaths(wxArrayString& paths) const;
    // The deepest folder that holds every file ("/a/" for "/a/b/x" and
    // "/a/c/y"); empty for an empty collection or paths without a shared folder.
    wxFileName GetCommonFolder() const;
    // Mode 1: by name (without extension) as Windows-1252 bytes. Any other
    // mode: by bank, then location (both unsigned, so "none" comes last), then
    // name; reads each file's meta data.
    void Sort(int mode);

    bool IsFromFolder() const { return m_fromFolder; }
    void SetFromFolder(bool value) { m_fromFolder = value; }
    bool IsExtracted() const { return m_extracted; }
    void SetExtracted(bool value) { m_extracted = value; }
    // Set by a maker that has just read every file's meta data, in a folder
    // of the program's own: a download check may take that reading's result
    // instead of opening each file once more. Copies keep it.
    bool IsJustRead() const { return m_justRead; }
    void SetJustRead(bool value) { m_justRead = value; }

private:
    void RemoveSystemFiles();

    std::vector<CLocalFilePtr> m_files;
    bool m_fromFolder = false;
    bool m_extracted = false;
    bool m_justRead = false;
};

namespace Util {

// Adds paths dropped from the desktop: a folder with everything below it
// (AddPath mode 0), an existing file as it is; anything else is skipped.
void CollectFiles(const wxArrayString& paths, CLocalFileCollection& files);

} // namespace Util

} // namespace Kolm::FileManager
