#pragma once

// A second program of a test run as a child process, its standard output
// read line by line; killed (SIGKILL) when the object goes. Environment
// entries given as "NAME=value" replace those of the test's own.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace TestSupport {

class CChildProbe
{
public:
    CChildProbe(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& own : environment)
                replaced = replaced || entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = ::fdopen(out[0], "r");
    }
    CChildProbe(const CChildProbe&) = delete;
    CChildProbe& operator=(const CChildProbe&) = delete;
    ~CChildProbe()
    {
        Kill();
        if (m_out)
            std::fclose(m_out);
    }

    // The next line, without its end; empty at the end of the output.
    std::string Line()
    {
        char line[4096];
        if (!m_out || !std::fgets(line, sizeof line, m_out))
            return std::string();
        std::string text = line;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // The rest of the first line that starts with `key` and a blank; empty
    // when the child ends first.
    std::string Read(const std::string& key)
    {
        for (std::string text = Line(); !text.empty(); text = Line())
            if (text.compare(0, key.size() + 1, key + " ") == 0)
                return text.substr(key.size() + 1);
        return std::string();
    }
    // Every line up to the end of the output.
    std::vector<std::string> Rest()
    {
        std::vector<std::string> lines;
        for (std::string text = Line(); !text.empty(); text = Line())
            lines.push_back(text);
        return lines;
    }
    void Kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    // The child's wait status.
    int Wait()
    {
        int status = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

} // namespace TestSupport
