#include "framework/filesystem/listedfiles.h"

#include <cstring>
#include <dirent.h>

#include <wx/filefn.h>

namespace Kolm::FileSystem {

bool CListedFiles::Exists(const wxFileName& file)
{
    SFolder& folder = FolderOf(file);
    if (!folder.read && ++folder.asked >= kReadAfter) {
        Read(file.GetPath(), folder);
        folder.read = true;
    }
    if (folder.read && folder.regular.count(file.GetFullName()) != 0)
        return true;
    return wxFileExists(file.GetFullPath());
}

void CListedFiles::Forget()
{
    m_folders.clear();
    m_last = nullptr;
}

CListedFiles::SFolder& CListedFiles::FolderOf(const wxFileName& file)
{
    if (m_last && file.IsAbsolute() == m_lastAbsolute && file.GetDirs() == m_lastDirs &&
        file.GetVolume() == m_lastVolume)
        return *m_last;
    std::unique_ptr<SFolder>& folder = m_folders[file.GetPath()];
    if (!folder)
        folder = std::make_unique<SFolder>();
    m_last = folder.get();
    m_lastAbsolute = file.IsAbsolute();
    m_lastDirs = file.GetDirs();
    m_lastVolume = file.GetVolume();
    return *m_last;
}

void CListedFiles::Read(const wxString& path, SFolder& folder)
{
    // Without a path the file's name is looked up where the process runs:
    // left to the stat.
    if (path.empty())
        return;
    DIR* dir = opendir(path.fn_str());
    if (!dir)
        return;
    constexpr size_t kMost = sizeof(dirent::d_name);
    wxString ascii;
    wchar_t wide[kMost];
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_type != DT_REG)
            continue;
        // A name of plain ASCII reads the same in every encoding of file
        // names: taken as it is, without the two conversions.
        const char* bytes = entry->d_name;
        size_t length = 0;
        while (length < kMost && bytes[length] != 0 && static_cast<unsigned char>(bytes[length]) < 0x80) {
            wide[length] = wchar_t(bytes[length]);
            ++length;
        }
        if (length < kMost && bytes[length] == 0) {
            if (length != 0) {
                ascii.assign(wide, length);
                folder.regular.insert(ascii);
            }
            continue;
        }
        // Only a name that converts there and back is the same file as the
        // stat would find.
        const wxString name(bytes, *wxConvFileName);
        const wxCharBuffer back = name.fn_str();
        if (!name.empty() && back.data() && std::strcmp(back.data(), bytes) == 0)
            folder.regular.insert(name);
    }
    closedir(dir);
}

} // namespace Kolm::FileSystem
