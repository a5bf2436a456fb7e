#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace OrvanneTest {

// A small file system of its own (tmpfs) mounted on a folder for as long as
// it lives, so that a test meets a real full disk. Mounting needs root (or
// the capability to mount); without it Mounted() is false and the folder is
// left as it was.
class CSmallDisk
{
public:
    CSmallDisk(const std::string& folder, uint64_t bytes) : m_folder(folder)
    {
        const std::string size = "size=" + std::to_string((bytes + 1023) / 1024) + "k";
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~CSmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    CSmallDisk(const CSmallDisk&) = delete;
    CSmallDisk& operator=(const CSmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    int Error() const { return m_error; }

    // Writes a file of zeros into the folder until the disk refuses more;
    // true when it ended full (ENOSPC).
    bool Fill(const std::string& name) const
    {
        const int fd = ::open((m_folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        static const char zeros[4096] = {};
        // Whole blocks first, then single bytes for the rest of the last one.
        while (::write(fd, zeros, sizeof(zeros)) > 0) {}
        while (::write(fd, zeros, 1) > 0) {}
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    std::string m_folder;
    bool m_mounted = false;
    int m_error = 0;
};

} // namespace OrvanneTest
