#include "framework/filesystem/freespace.h"

#include <atomic>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <wx/filename.h>

namespace Kolm::FileSystem {

namespace {

std::atomic<int64_t> g_testFree{-1};

// The path itself or the nearest folder above it that exists: a folder
// about to be made lies on its parent's file system.
wxString Existing(const wxString& path)
{
    wxString at = path;
    struct stat st;
    while (!at.empty() && ::stat(at.fn_str(), &st) != 0) {
        const wxString parent = wxFileName(at).GetPath();
        if (parent == at)
            break;
        at = parent.empty() && !at.StartsWith(wxT("/")) ? wxString(wxT(".")) : parent;
    }
    return at;
}

// Sizes as the file lists show them: kilobytes below a megabyte.
wxString Megabytes(uint64_t bytes)
{
    if (bytes < 1000000)
        return wxString::Format(wxT("%.0f KB"), double(bytes) / 1e3);
    return wxString::Format(wxT("%.1f MB"), double(bytes) / 1e6);
}

} // namespace

bool GetFreeSpace(const wxString& path, uint64_t& bytes)
{
    const int64_t test = g_testFree.load();
    if (test >= 0) {
        bytes = uint64_t(test);
        return true;
    }
    struct statvfs fs;
    if (::statvfs(Existing(path).fn_str(), &fs) != 0)
        return false;
    // f_bavail: what an unprivileged writer may use, not the root's reserve.
    bytes = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
    return true;
}

bool CheckFreeSpace(const std::vector<std::pair<wxString, uint64_t>>& writes, wxString* reason)
{
    if (reason != nullptr)
        reason->clear();
    // Bytes per file system, in the order the folders come.
    struct SDevice
    {
        dev_t device;
        wxString folder;
        uint64_t needed;
    };
    std::vector<SDevice> devices;
    for (const auto& [folder, bytes] : writes) {
        struct stat st;
        // Under the test value every folder counts as one file system.
        const dev_t device = g_testFree.load() >= 0 || ::stat(Existing(folder).fn_str(), &st) != 0 ? 0 : st.st_dev;
        bool found = false;
        for (SDevice& d : devices) {
            if (d.device == device) {
                d.needed += bytes;
                found = true;
            }
        }
        if (!found)
            devices.push_back({device, folder, bytes});
    }
    for (const SDevice& d : devices) {
        uint64_t free = 0;
        if (!GetFreeSpace(d.folder, free) || d.needed <= free)
            continue;
        if (reason != nullptr)
            *reason = wxString::Format(wxT("%s: not enough free space (%s needed, %s free)"), d.folder,
                                       Megabytes(d.needed), Megabytes(free));
        return false;
    }
    return true;
}

void SetFreeSpaceForTest(int64_t bytes)
{
    g_testFree.store(bytes);
}

} // namespace Kolm::FileSystem
