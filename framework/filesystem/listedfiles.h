#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/string.h>

namespace Kolm::FileSystem {

// Tells whether files exist, as wxFileExists does, for many files of a few
// folders: a folder asked about often is read once, and a name it lists as a
// regular file counts as there without a stat of its own. Any other name (not
// listed, a link, another kind of entry, a name the folder's text does not
// carry back unchanged) is asked of the disk as before, so a missing file is
// told missing exactly as it always was. What a folder held is kept until
// Forget: a caller that lets anything else run in between forgets first.
// GUI thread, like the files it is asked about.
class CListedFiles
{
public:
    // Files of one folder asked one at a time before it is read whole; a
    // single file from a large folder is never worth reading the folder for.
    static constexpr size_t kReadAfter = 32;

    bool Exists(const wxFileName& file);
    void Forget();

private:
    // Hashes the characters where they are: the toolkit's own hash of a
    // text hashes a copy of it, an allocation for every file asked about.
    struct SNameHash
    {
        size_t operator()(const wxString& name) const
        {
            return std::hash<std::wstring_view>()(std::wstring_view(name.wc_str(), name.length()));
        }
    };
    struct SFolder
    {
        size_t asked = 0;
        bool read = false;
        std::unordered_set<wxString, SNameHash> regular;
    };
    SFolder& FolderOf(const wxFileName& file);
    static void Read(const wxString& path, SFolder& folder);

    std::unordered_map<wxString, std::unique_ptr<SFolder>> m_folders;
    // The folder of the last file asked about: a run of files of one folder
    // finds it without building its path again.
    wxString m_lastVolume;
    wxArrayString m_lastDirs;
    bool m_lastAbsolute = false;
    SFolder* m_last = nullptr;
};

} // namespace Kolm::FileSystem
