/*
 * Keeps names from colliding under two schemes: a "#n" suffix for paths on disk, and a blank plus
 * a number for names of at most 16 characters. RenameDuplicates moves files from the first scheme
 * to the second. It lists a folder, picks the first file whose base name repeats or that carries a
 * "#", and asks GetUniqueName for a new name, with CNameCheck answering from that listing. A
 * rename makes the listing out of date, so each one is followed by a fresh walk until a walk
 * renames nothing.
 */
#include "framework/filemodel/uniquename.h"

#include <algorithm>
#include <string>

#include <wx/filename.h>

#include "framework/filemodel/localfilecollection.h"
#include "framework/filesystem/cp1252.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/pathpart.h"

namespace Kolm::FileManager::Util {

namespace {

constexpr size_t kMaxNameLength = 16;
constexpr long kMaxNumber = 999;

wxString BaseName(const wxString& nameOrPath)
{
    return StripUniqueSuffix(wxFileName(nameOrPath).GetName());
}

void SplitPath(const wxString& path, wxString* folder, wxString* name, wxString* ext)
{
    wxFileName::SplitPath(path, folder, name, ext);
}

wxString JoinPath(const wxString& folder, const wxString& name, const wxString& ext)
{
    wxString out;
    if (!folder.empty())
        out = folder + wxFileName::GetPathSeparator();
    out += name;
    if (!ext.empty())
        out += wxT(".") + ext;
    return out;
}

} // namespace

wxString StripUniqueSuffix(const wxString& text)
{
    if (text.Find('#') == wxNOT_FOUND)
        return text;
    wxString folder;
    wxString name;
    wxString ext;
    SplitPath(text, &folder, &name, &ext);
    // Searched from the end, so only the last suffix goes: "A#3#7" becomes "A#3".
    const int hash = name.Find('#', true);
    if (hash == wxNOT_FOUND)
        return text;
    return JoinPath(folder, name.Left(static_cast<size_t>(hash)), ext);
}

wxString MakeUniqueName(const wxString& path)
{
    wxString p = path;
    // With NO_FOLLOW a symbolic link counts as existing even when its target is gone.
    while (wxFileName::Exists(p, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW)) {
        wxString folder;
        wxString name;
        wxString ext;
        SplitPath(p, &folder, &name, &ext);
        const int hash = name.Find('#', true);
        wxString stem = name;
        wxString suffix = wxT("#1");
        if (hash != wxNOT_FOUND) {
            const wxString digits = name.Mid(static_cast<size_t>(hash) + 1);
            const bool decimal = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](wxUniChar c) {
                return c.GetValue() >= '0' && c.GetValue() <= '9';
            });
            unsigned long n = 0;
            // Text after the "#" that is empty, not all digits or too large counts as 0: "Brass#x"
            // goes on to "Brass#1", while "Brass#12" goes on to "Brass#13".
            if (!decimal || !digits.ToULong(&n))
                n = 0;
            stem = name.Left(static_cast<size_t>(hash));
            suffix = wxString::Format(wxT("#%lu"), n + 1);
        }
        // A name at the file system's limit makes room for its number.
        const wxString part = Kolm::FileSystem::FitPathPart(stem, suffix + (ext.empty() ? wxString() : "." + ext));
        // The extension is already in part, where it was fitted together with the number, so none
        // is passed here.
        p = JoinPath(folder, part, wxString());
    }
    return p;
}

bool GetUniqueName(IGetUniqueName& checker, const wxString& name, wxString* out)
{
    if (!checker.IsTaken(name)) {
        *out = name.Left(kMaxNameLength);
        return true;
    }
    std::string base = Kolm::FileSystem::ToCP1252(name);
    base.resize(std::min<size_t>(base.size(), kMaxNameLength - 1));

    long number = 2;
    if (base.size() >= 3) {
        size_t i = base.size();
        while (i > 0 && base[i - 1] >= '0' && base[i - 1] <= '9')
            --i;
        // A blank before the trailing digits (not the first character) starts a
        // number the new name counts on from.
        if (i >= 2 && base[i - 1] == ' ') {
            long value = 0;
            // Stopping once the value passes 999 keeps a long run of digits from overflowing; the
            // search below then has no number to try and the result is false.
            for (size_t d = i; d < base.size() && value <= kMaxNumber; ++d)
                value = value * 10 + (base[d] - '0');
            // "Grand Piano 7" gives number 8 and base "Grand Piano"; the blank goes too, since
            // every suffix brings its own.
            number = value + 1;
            base.resize(i - 1);
        }
    }
    for (; number <= kMaxNumber; ++number) {
        const std::string suffix = " " + std::to_string(number);
        // The base gives way to the suffix: "Symphonic Strings" was cut to 15 characters above and
        // loses one more here, giving "Symphonic Stri 2", exactly 16.
        const std::string candidate = base.substr(0, std::min(base.size(), kMaxNameLength - suffix.size())) + suffix;
        const wxString text = Kolm::FileSystem::FromCP1252(candidate);
        if (!checker.IsTaken(text)) {
            *out = text;
            return true;
        }
    }
    return false;
}

bool CNameCheck::IsTaken(const wxString& name)
{
    for (auto it = m_files.Begin(); it != m_files.End(); ++it)
        if (StripUniqueSuffix((*it)->GetName()) == name)
            return true;
    return false;
}

bool RenameDuplicates(const wxString& folder, const wxString& subFolder)
{
    const wxString dirPath = folder + wxFileName::GetPathSeparator() + subFolder;
    // Every rename removes one clash for good, so the walks end; the bound only
    // guards against a file system that reports renamed files unchanged.
    size_t walks = 0;
    for (;;) {
        CLocalFileCollection files;
        if (Kolm::FileSystem::LocalDirExists(dirPath))
            files.AddPath(dirPath, 1);
        files.Sort(1);
        // Three files allow four walks, three that rename and a last one that finds nothing to do;
        // a fifth gives up.
        if (walks++ > files.GetCount())
            return false;
        // Only the base name last kept is compared, so this relies on the sort placing equal base
        // names next to each other.
        wxString previous;
        bool renamed = false;
        for (auto it = files.Begin(); it != files.End(); ++it) {
            const CLocalFilePtr file = *it;
            const wxString base = BaseName(file->GetName());
            const bool clash = base == previous || file->GetName().Find('#') != wxNOT_FOUND;
            if (!clash) {
                previous = base;
                continue;
            }
            // The listing includes the clashing file itself, so its own base name counts as taken
            // and the new name gets a number: a lone "Brass#1" becomes "Brass 2".
            CNameCheck check(files);
            wxString unique;
            if (!GetUniqueName(check, base, &unique))
                return false;
            const wxFileName fn(file->GetFullPath());
            wxString target = fn.GetPath() + wxFileName::GetPathSeparator() + unique;
            if (!fn.GetExt().empty())
                target += wxT(".") + fn.GetExt();
            file->Close();
            // Never over another file: a hidden file or another case of the name
            // could hold the target path.
            if (Kolm::FileSystem::LocalFileExists(target) || Kolm::FileSystem::LocalDirExists(target) ||
                !Kolm::FileSystem::RenameFileOverwrite(file->GetFullPath(), target))
                return false;
            renamed = true;
            break;
        }
        if (!renamed)
            return true;
    }
}

} // namespace Kolm::FileManager::Util
