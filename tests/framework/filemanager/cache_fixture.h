#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wx/string.h>

extern char** environ;

namespace CacheTest {

// Starts a program with arguments; its process id, or -1.
inline pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Exit status of the process, or -1 when it did not exit normally.
inline int Wait(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

inline int Run(const std::vector<std::string>& args)
{
    const pid_t pid = Spawn(args);
    return pid < 0 ? -1 : Wait(pid);
}

// The exit code of `xmllint --noout file`; -1 when it did not run.
inline int XmlLint(const wxString& path)
{
    return Run({"/usr/bin/xmllint", "--noout", path.ToStdString()});
}

// A file of `bytes` bytes that takes no disk space.
inline bool MakeSparse(const wxString& path, off_t bytes)
{
    const std::string p = path.ToStdString();
    FILE* f = fopen(p.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = ftruncate(fileno(f), bytes) == 0;
    return fclose(f) == 0 && ok;
}

inline ino_t Inode(const wxString& path)
{
    struct stat st;
    return stat(path.ToStdString().c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace CacheTest
