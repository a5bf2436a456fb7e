/*
 * Gives files in a folder distinct names by appending a blank and a number. RenameDuplicates lists
 * and sorts the folder, renames the first file that clashes and starts over with a fresh listing,
 * because the old one no longer matches the disk. The new name comes from GetUniqueName, which
 * puts candidates to a checker, here CNameCheck over the same listing. StripUniqueSuffix yields
 * the base name that both the clash test and the checker compare.
 */
#include "framework/filemanager/util/uniquename.h"

#include <algorithm>
#include <string>

#include <wx/filename.h>

#include "framework/filemanager/util/folderfiles.h"
#include "framework/filesystem/cp1252.h"
#include "framework/filesystem/filehelpers.h"

namespace Kolm::FileManager::Util {

namespace {

constexpr size_t kMaxNameLength = 16;
constexpr long kMaxNumber = 999;

wxString BaseName(const wxString& path)
{
    return StripUniqueSuffix(wxFileName(path).GetName());
}

// The files directly inside a folder, hidden ones left out, sorted by name
// (without extension) compared as Windows-1252 bytes.
wxArrayString ListSorted(const wxString& folder)
{
    const wxArrayString paths = ListFolderFilePaths(folder, false);
    std::vector<wxString> sorted(paths.begin(), paths.end());
    // The unsigned cast matters where char is signed: byte 0xE4 must sort after 'z' (0x7A), not
    // before 'A'. Files whose names differ only in extension keep their listing order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const wxString& a, const wxString& b) {
        const std::string ka = Kolm::FileSystem::ToCP1252(wxFileName(a).GetName());
        const std::string kb = Kolm::FileSystem::ToCP1252(wxFileName(b).GetName());
        return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
    wxArrayString out;
    for (const wxString& p : sorted)
        out.Add(p);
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
    wxFileName::SplitPath(text, &folder, &name, &ext);
    // Searches from the end, so just the last suffix goes: "Brass#1#2" becomes "Brass#1".
    const int hash = name.Find('#', true);
    if (hash == wxNOT_FOUND)
        return text;
    name = name.Left(static_cast<size_t>(hash));
    wxString out;
    if (!folder.empty())
        out = folder + wxFileName::GetPathSeparator();
    out += name;
    if (!ext.empty())
        out += wxT(".") + ext;
    return out;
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
    // The shortest numbered name is one character, a blank and a digit. "Brass 7" leaves the base
    // "Brass" and number 8, so "Brass 8" is tried first.
    if (base.size() >= 3) {
        size_t i = base.size();
        while (i > 0 && base[i - 1] >= '0' && base[i - 1] <= '9')
            --i;
        // A blank before the trailing digits (not the first character) starts a
        // number the new name counts on from.
        if (i >= 2 && base[i - 1] == ' ') {
            long value = 0;
            // Stops once the value passes 999, so a long run of digits cannot overflow; the search
            // below then has nothing to try and the result is false.
            for (size_t d = i; d < base.size() && value <= kMaxNumber; ++d)
                value = value * 10 + (base[d] - '0');
            number = value + 1;
            base.resize(i - 1);
        }
    }
    for (; number <= kMaxNumber; ++number) {
        const std::string suffix = " " + std::to_string(number);
        // The base gives way to the suffix: 15 characters are cut to 14 for " 2" and to 13 for "
        // 10", which keeps the result within 16.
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
    for (const wxString& path : m_paths)
        if (BaseName(path) == name)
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
        const wxArrayString files = ListSorted(dirPath);
        // Three files allow four walks: up to three renames and a last walk that finds no clash.
        if (walks++ > files.size())
            return false;
        wxString previous;
        bool renamed = false;
        for (const wxString& path : files) {
            const wxFileName fn(path);
            const wxString base = StripUniqueSuffix(fn.GetName());
            // Looking at the previous file is enough: equal names without '#' sort next to each
            // other, and a name with '#' is a clash by itself.
            const bool clash = base == previous || fn.GetName().Find('#') != wxNOT_FOUND;
            if (!clash) {
                previous = base;
                continue;
            }
            // The listing includes the file being renamed, so its own base name counts as taken: a
            // lone "Brass#3" becomes "Brass 2", not "Brass".
            CNameCheck check(files);
            wxString unique;
            if (!GetUniqueName(check, base, &unique))
                return false;
            wxString target = fn.GetPath() + wxFileName::GetPathSeparator() + unique;
            if (!fn.GetExt().empty())
                target += wxT(".") + fn.GetExt();
            // Never over another file: a hidden file or another case of the name
            // could hold the target path.
            if (Kolm::FileSystem::LocalFileExists(target) || Kolm::FileSystem::LocalDirExists(target) ||
                !Kolm::FileSystem::RenameFileOverwrite(path, target))
                return false;
            renamed = true;
            break;
        }
        if (!renamed)
            return true;
    }
}

} // namespace Kolm::FileManager::Util
