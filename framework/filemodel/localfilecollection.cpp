/*
 * Builds and orders lists of local file handles from single paths or whole folder trees. Folder
 * scans go through ListFolder, which splits one folder's entries into files and sub-folders, and
 * AddPath drives it with its own stack before filtering the collection. Adding a file only creates
 * a handle; the contents are first read when Sort asks for meta data in its bank and location
 * order. Names are compared as Windows-1252 bytes in both sort modes.
 */
#include "framework/filemodel/localfilecollection.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <wx/dir.h>
#include <wx/log.h>

#include "framework/filesystem/cp1252.h"
#include "framework/filesystem/filehelpers.h"

namespace Kolm::FileManager {

namespace {

// Looks at the link itself; without the no-follow flag the target would be tested instead.
bool IsLink(const wxString& path)
{
    return wxFileName::Exists(path, wxFILE_EXISTS_SYMLINK | wxFILE_EXISTS_NO_FOLLOW);
}

// Appends the non-hidden files of a folder in listing order and returns its
// non-hidden sub-folders. A link to a folder is neither: following it could
// loop, and it is no file to download.
wxArrayString ListFolder(const wxString& folder, wxArrayString& files)
{
    wxArrayString folders;
    wxLogNull quiet;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return folders;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_DIRS); more; more = dir.GetNext(&name)) {
        const wxString path = folder + wxT("/") + name;
        // This test follows links, so a link to a folder counts as a folder here and is skipped
        // next, while a link to a file goes into the files.
        const bool isDir = wxDirExists(path);
        if (isDir && IsLink(path))
            continue;
        (isDir ? folders : files).Add(path);
    }
    return folders;
}

std::string NameKey(const CLocalFilePtr& file)
{
    return Kolm::FileSystem::ToCP1252(file->GetName());
}

// Bytes compare as unsigned: 0xE9 is 233 and sorts after 'z' (122), where a signed char would make
// it -23 and put it before 'A'.
bool LessBytes(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace

void CLocalFileCollection::AddFile(const wxString& path)
{
    m_files.push_back(CLocalFile::Create(path));
}

void CLocalFileCollection::AddFiles(const wxArrayString& paths)
{
    for (const wxString& path : paths)
        AddFile(path);
}

size_t CLocalFileCollection::AddPath(const wxString& path, int mode)
{
    m_fromFolder = true;
    if (mode == 1) {
        wxArrayString files;
        if (Kolm::FileSystem::LocalDirExists(path))
            ListFolder(path, files);
        AddFiles(files);
    } else if (Kolm::FileSystem::LocalDirExists(path)) {
        // Each folder's files, then its sub-folders, depth first.
        std::vector<wxString> pending{path};
        while (!pending.empty()) {
            // Copied before the pop, which destroys the element that back() refers to.
            const wxString folder = pending.back();
            pending.pop_back();
            wxArrayString files;
            const wxArrayString folders = ListFolder(folder, files);
            AddFiles(files);
            // Pushed in reverse so that the first listed comes off the stack first: for
            // sub-folders a and b, b is pushed and then a, and everything below a is added before
            // b is opened.
            for (size_t i = folders.size(); i > 0; --i)
                pending.push_back(folders[i - 1]);
        }
    } else {
        AddFile(path);
    }
    RemoveSystemFiles();
    return m_files.size();
}

void CLocalFileCollection::RemoveSystemFiles()
{
    // The "._" prefix must match exactly; the three full names match in any letter case.
    auto system = [](const CLocalFilePtr& file) {
        const wxString name = file->GetFullName();
        return name.StartsWith(wxT("._")) || name.CmpNoCase(wxT("desktop.ini")) == 0 ||
            name.CmpNoCase(wxT("Thumbs.db")) == 0 || name.CmpNoCase(wxT(".DS_Store")) == 0;
    };
    m_files.erase(std::remove_if(m_files.begin(), m_files.end(), system), m_files.end());
}

void CLocalFileCollection::SetPaths(const wxArrayString& paths)
{
    Clear();
    m_fromFolder = false;
    m_extracted = false;
    // The new handles have read nothing yet, so the mark must not carry over from the previous
    // list.
    m_justRead = false;
    AddFiles(paths);
}

bool CLocalFileCollection::Contains(const CLocalFilePtr& file) const
{
    const wxString path = file->GetFullPath();
    return std::any_of(m_files.begin(), m_files.end(),
                       [&path](const CLocalFilePtr& f) { return f->GetFullPath() == path; });
}

void CLocalFileCollection::GetPaths(wxArrayString& paths) const
{
    paths.clear();
    for (const CLocalFilePtr& file : m_files)
        paths.Add(file->GetFullPath());
}

// Works on characters first and then cuts back to a separator: "/a/b/x" and "/a/bc/y" share
// "/a/b", the last slash is at index 2, and the result is "/a/". Without the cut, b would pass for
// a shared folder. A single file gives its own folder.
wxFileName CLocalFileCollection::GetCommonFolder() const
{
    if (m_files.empty())
        return wxFileName();
    const wxString first = m_files.front()->GetFullPath();
    size_t common = first.length();
    for (size_t i = 1; i < m_files.size(); ++i) {
        const wxString path = m_files[i]->GetFullPath();
        size_t n = 0;
        while (n < common && n < path.length() && path[n] == first[n])
            ++n;
        common = n;
    }
    // Up to and including the last separator that every path shares.
    const int slash = first.Left(common).Find('/', true);
    if (slash == wxNOT_FOUND)
        return wxFileName();
    return wxFileName::DirName(first.Left(static_cast<size_t>(slash) + 1));
}

void CLocalFileCollection::Sort(int mode)
{
    if (mode == 1) {
        std::stable_sort(m_files.begin(), m_files.end(), [](const CLocalFilePtr& a, const CLocalFilePtr& b) {
            return LessBytes(NameKey(a), NameKey(b));
        });
        return;
    }
    // The keys are gathered once per file, so the comparisons neither ask for meta data nor
    // convert names again.
    struct SKey
    {
        uint32_t bank;
        uint32_t location;
        std::string name;
        CLocalFilePtr file;
    };
    std::vector<SKey> keys;
    keys.reserve(m_files.size());
    for (const CLocalFilePtr& file : m_files) {
        // Not null even when the reading fails, because Open makes the meta data object before it
        // tries the file.
        const Kolm::FileStream::CMetaData* meta = file->GetMetaData();
        // The casts turn a bank or location of -1 into 4294967295, which sorts behind the real
        // numbers.
        keys.push_back(
            {static_cast<uint32_t>(meta->GetBank()), static_cast<uint32_t>(meta->GetLocation()), NameKey(file), file});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const SKey& a, const SKey& b) {
        if (a.bank != b.bank)
            return a.bank < b.bank;
        if (a.location != b.location)
            return a.location < b.location;
        return LessBytes(a.name, b.name);
    });
    // The keys hold handles of their own, so overwriting a slot cannot release the last handle to
    // a file that is still to be placed.
    for (size_t i = 0; i < keys.size(); ++i)
        m_files[i] = keys[i].file;
}

namespace Util {

void CollectFiles(const wxArrayString& paths, CLocalFileCollection& files)
{
    // New files go behind those already held, and a path given twice is added twice.
    for (const wxString& path : paths) {
        if (Kolm::FileSystem::LocalDirExists(path))
            files.AddPath(path, 0);
        else if (Kolm::FileSystem::LocalFileExists(path))
            files.Add(CLocalFile::Create(path));
    }
}

} // namespace Util

} // namespace Kolm::FileManager
