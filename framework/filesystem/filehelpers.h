#pragma once

#include <cstdint>
#include <ctime>

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/string.h>

namespace Kolm::FileSystem {

// File-system helpers. GUI thread; they show no message, failures are false
// (or the invalid date) and the caller decides what to say.

// Makes sure the folder exists, creating missing parents that lie at least two
// levels below the root. Links along the path are followed: the path is the
// user's own. Names that come from outside go through OpenDirBelow instead.
bool CreateDirRecursive(const wxString& path);
// Opens the folder `relative` below the open folder `baseFd`, one part at a
// time ('/' separates parts; empty and "." parts are passed over), and never
// follows a symbolic link: a part that is a link or no folder fails with
// ELOOP or ENOTDIR, a ".." part with EINVAL. Missing parts are created when
// `create` is set. Returns a new descriptor of the folder (the caller closes
// it), or -1 with errno set.
int OpenDirBelow(int baseFd, const wxString& relative, bool create);
bool LocalDirExists(const wxString& path);
bool LocalFileExists(const wxString& path);
// Appends every folder and file below path, at any depth, hidden ones
// included. Symbolic links are listed, never followed.
bool ListFolderRecursive(const wxString& path, wxArrayString& folders, wxArrayString& files);

// A file time as a date and back, for any year: wxDateTime's own ticks are
// -1 outside 1970-2038, which a file would keep as its time and then read
// back as no date at all.
wxDateTime DateOfFileTime(time_t seconds);
time_t FileTimeOf(const wxDateTime& date); // a valid date

// Any of the places may be null.
bool GetFileTimes(const wxString& path, wxDateTime* access, wxDateTime* modification, wxDateTime* creation);
wxDateTime GetFileModificationTime(const wxString& path);
// Linux keeps no settable creation time; that one is ignored.
bool SetFileTimes(const wxString& path, const wxDateTime& access, const wxDateTime& modification,
                  const wxDateTime& creation);

bool RemoveEmptyFolder(const wxString& path);
// Removes a folder with its content. Never follows symbolic links: a link is
// removed as a link, its target is left alone. Paths of three characters or
// fewer are refused. Stops at the first entry it cannot delete.
bool RemoveFolderRecursive(const wxString& path);
bool DeleteLocalFile(const wxString& path);
// Replaces an existing file of the new name in one step.
bool RenameFileOverwrite(const wxString& oldPath, const wxString& newPath);
// Renames only where the new name is free; false, with errno set (EEXIST
// when the name is taken), when the file was not renamed, also on a file
// system that cannot rename so.
bool RenameFileNoReplace(const wxString& oldPath, const wxString& newPath);
// True when the path is the folder or lies below it. Both are made absolute
// and their "." and ".." parts resolved, then compared part by part
// (case-sensitively), so "/tmpl/x" or "/home/me/tmp/x" are not below "/tmp".
bool IsPathBelow(const wxString& path, const wxString& folder);

} // namespace Kolm::FileSystem
