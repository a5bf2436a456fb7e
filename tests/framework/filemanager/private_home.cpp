// Every test of this program runs with a private home and private XDG
// folders, so default folders (the file cache's, the known-name table's)
// never touch the user's own.
#include <stdlib.h>

#include <string>

namespace {

struct SPrivateHome
{
    SPrivateHome()
    {
        std::string pattern = "/tmp/orvanne-home-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            abort();
        root = pattern;
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
    }
    ~SPrivateHome()
    {
        const std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) {}
    }
    std::string root;
};

const SPrivateHome g_home;

} // namespace
