/*
 * Wraps the system's file calls for local paths and reports failure as false, -1 or an invalid
 * date. WithSeparator marks a path as a folder, while WithoutSeparator strips trailing slashes,
 * because lstat on "link/" would follow the link. RemoveFolderRecursive calls itself for real
 * folders and DeleteLocalFile for other entries, and IsPathBelow compares the parts that
 * NormalisedParts yields.
 */
#include "framework/filesystem/filehelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "framework/filesystem/dirtraverser.h"

namespace Kolm::FileSystem {
namespace {

wxString WithSeparator(const wxString& path)
{
    if (path.empty() || wxFileName::IsPathSeparator(path.Last()))
        return path;
    return path + wxFileName::GetPathSeparator();
}

wxString WithoutSeparator(const wxString& path)
{
    wxString p = path;
    // The length test keeps the root "/" from becoming empty; "/a//" becomes "/a".
    while (p.length() > 1 && wxFileName::IsPathSeparator(p.Last()))
        p.RemoveLast();
    return p;
}

bool IsDirNoFollow(const wxString& path)
{
    struct stat st;
    return lstat(WithoutSeparator(path).fn_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool CreateDirRecursive(const wxString& path)
{
    if (path.empty())
        return false;
    // Most folders asked for are new ones in a folder that exists (a
    // backup's bank folders, hundreds of them): one call makes them. Any
    // failure changes nothing and is looked at as before, so that errno
    // keeps the cause the looks below find.
    if (mkdir(WithoutSeparator(path).fn_str(), 0777) == 0)
        return true;
    if (LocalDirExists(path))
        return true;
    const wxFileName dir = wxFileName::DirName(WithSeparator(path));
    wxFileName parent = dir;
    // For "/a/b/c/d" the parent "/a/b/c" is made by recursion, which first makes "/a/b" the same
    // way. "/a" has only one part, so it must exist already and the recursion ends there.
    parent.RemoveLastDir();
    // A parent that cannot be made fails here, so that errno keeps its
    // cause (a folder that may not be written) rather than the child's
    // "no such file".
    if (parent.GetDirCount() >= 2 && !LocalDirExists(parent.GetPath()) && !CreateDirRecursive(parent.GetPath()))
        return false;
    return mkdir(WithoutSeparator(path).fn_str(), 0777) == 0;
}

int OpenDirBelow(int baseFd, const wxString& relative, bool create)
{
    const std::string path(relative.fn_str());
    // The walk uses a duplicate, so closing each step never closes the caller's baseFd. An empty
    // relative path returns this duplicate.
    int current = fcntl(baseFd, F_DUPFD_CLOEXEC, 0);
    size_t start = 0;
    // For "a//b" the parts are "a", "" and "b", and start ends at 5, past the size of 4. A failed
    // step sets current to -1, which ends the loop too.
    while (current >= 0 && start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            close(current);
            errno = EINVAL;
            return -1;
        }
        // O_NOFOLLOW with O_DIRECTORY refuses a link to a folder as well as
        // a link to anything else.
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = openat(current, part.c_str(), flags);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST means that something else made the entry in between; the second openat
            // decides whether it is a real folder.
            if (mkdirat(current, part.c_str(), 0777) == 0 || errno == EEXIST)
                next = openat(current, part.c_str(), flags);
        }
        // close may overwrite errno, and the caller needs the cause left by openat or mkdirat.
        const int error = errno;
        close(current);
        errno = error;
        current = next;
    }
    return current;
}

bool LocalDirExists(const wxString& path)
{
    if (path.empty())
        return false;
    return wxDirExists(WithSeparator(path));
}

bool LocalFileExists(const wxString& path)
{
    return !path.empty() && wxFileExists(path);
}

bool ListFolderRecursive(const wxString& path, wxArrayString& folders, wxArrayString& files)
{
    if (!LocalDirExists(path))
        return false;
    wxLogNull quiet;
    wxDir dir(path);
    if (!dir.IsOpened())
        return false;
    wxDirTraverserDetailed traverser;
    dir.Traverse(traverser, wxEmptyString, wxDIR_DEFAULT | wxDIR_HIDDEN | wxDIR_NO_FOLLOW);
    for (const wxString& f : traverser.m_folders)
        folders.Add(f);
    for (const wxString& f : traverser.m_files)
        files.Add(f);
    return true;
}

wxDateTime DateOfFileTime(time_t seconds)
{
    return wxDateTime(wxLongLong(seconds) * 1000);
}

time_t FileTimeOf(const wxDateTime& date)
{
    // Whole seconds, earlier ones for a date before 1970.
    const long long ms = date.GetValue().GetValue();
    // Division rounds toward zero, so a negative remainder takes off one more second: -1500 ms
    // gives -1 - 1 = -2, while -2000 ms stays -2.
    return time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
}

bool GetFileTimes(const wxString& path, wxDateTime* access, wxDateTime* modification, wxDateTime* creation)
{
    struct stat st;
    if (::stat(path.fn_str(), &st) != 0)
        return false;
    if (access)
        *access = DateOfFileTime(st.st_atime);
    if (modification)
        *modification = DateOfFileTime(st.st_mtime);
    if (creation)
        *creation = DateOfFileTime(st.st_ctime);
    return true;
}

wxDateTime GetFileModificationTime(const wxString& path)
{
    wxDateTime m;
    if (!GetFileTimes(path, nullptr, &m, nullptr))
        return wxInvalidDateTime;
    return m;
}

bool SetFileTimes(const wxString& path, const wxDateTime& access, const wxDateTime& modification, const wxDateTime&)
{
    // An invalid date becomes UTIME_OMIT, which leaves that time on disk as it is; the other one
    // is still written.
    const auto timeOf = [](const wxDateTime& date) {
        struct timespec time = {0, UTIME_OMIT};
        if (date.IsValid())
            time = {FileTimeOf(date), 0};
        return time;
    };
    const struct timespec times[2] = {timeOf(access), timeOf(modification)};
    return ::utimensat(AT_FDCWD, path.fn_str(), times, 0) == 0;
}

bool RemoveEmptyFolder(const wxString& path)
{
    return !path.empty() && rmdir(WithoutSeparator(path).fn_str()) == 0;
}

bool RemoveFolderRecursive(const wxString& path)
{
    if (path.length() <= 3)
        return false;
    const wxString top = WithoutSeparator(path);
    struct stat st;
    if (lstat(top.fn_str(), &st) != 0)
        return true; // nothing there
    if (!S_ISDIR(st.st_mode)) {
        // A link where a folder was expected is removed as a link, never
        // what it points to; anything else is no folder, so nothing to do.
        return !S_ISLNK(st.st_mode) || unlink(top.fn_str()) == 0;
    }

    DIR* d = opendir(top.fn_str());
    if (!d)
        return false;
    bool ok = true;
    while (ok) {
        // A null ends the loop with ok still true. If entries were left, rmdir below fails on the
        // folder that is not empty.
        const struct dirent* e = readdir(d);
        if (!e)
            break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const wxString child = WithSeparator(top) + wxString(e->d_name, *wxConvFileName);
        // A link fails IsDirNoFollow even when it points to a folder, so it is unlinked and not
        // entered.
        ok = IsDirNoFollow(child) ? RemoveFolderRecursive(child) : DeleteLocalFile(child);
    }
    // One directory stream stays open for each level of nesting while the recursion runs.
    closedir(d);
    return ok && rmdir(top.fn_str()) == 0;
}

bool DeleteLocalFile(const wxString& path)
{
    return !path.empty() && unlink(path.fn_str()) == 0;
}

bool RenameFileOverwrite(const wxString& oldPath, const wxString& newPath)
{
    if (oldPath.empty() || newPath.empty())
        return false;
    return rename(oldPath.fn_str(), newPath.fn_str()) == 0;
}

bool RenameFileNoReplace(const wxString& oldPath, const wxString& newPath)
{
    if (oldPath.empty() || newPath.empty()) {
        errno = EINVAL;
        return false;
    }
    // The kernel tests and renames in one step, so no file can take the new name in between.
    return renameat2(AT_FDCWD, oldPath.fn_str(), AT_FDCWD, newPath.fn_str(), RENAME_NOREPLACE) == 0;
}

static wxArrayString NormalisedParts(const wxString& path)
{
    // DirName treats the last part as a folder too, so GetDirs returns it with the others:
    // "/tmp/x/../y" gives "tmp" and "y". Links are not resolved.
    wxFileName name = wxFileName::DirName(path);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    return name.GetDirs();
}

bool IsPathBelow(const wxString& path, const wxString& folder)
{
    if (path.empty() || folder.empty())
        return false;
    const wxArrayString inner = NormalisedParts(path);
    const wxArrayString outer = NormalisedParts(folder);
    // Also keeps the loop below from reading past the end of inner.
    if (inner.size() < outer.size())
        return false;
    for (size_t i = 0; i < outer.size(); ++i)
        if (inner[i] != outer[i])
            return false;
    return true;
}

} // namespace Kolm::FileSystem
