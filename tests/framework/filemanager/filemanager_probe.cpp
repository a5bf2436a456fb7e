// A second process for the cache and known-name tests: saves a cache index
// in a loop (to be killed in the middle), or uses the known-name table and
// runs the exit hooks as the program does at exit.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/init.h>

#include "framework/application/appexit.h"
#include "framework/filemanager/cachedb.h"
#include "framework/filemanager/util/knownnametable.h"
#include "framework/filesystem/cp1252.h"

using Kolm::FileManager::CCacheDb;
using Kolm::FileManager::KnownNameTable;

namespace {

// savedb PATH COUNT: writes COUNT entries over and over until killed.
// savedb PATH COUNT LIMIT: writes COUNT entries once, then saves again with
// more entries under a file-size limit of LIMIT bytes, which kills the
// process (SIGXFSZ) in the middle of writing.
int SaveDb(const wxString& path, int count, long limit)
{
    if (limit > 0) {
        CCacheDb db(path);
        for (int i = 0; i < count; ++i)
            db.Touch(wxString::Format("file%05d.vsmp", i));
        if (db.Save() != 0)
            return 2;
        struct rlimit size = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        setrlimit(RLIMIT_FSIZE, &size);
        for (int i = count; i < 2 * count; ++i)
            db.Touch(wxString::Format("file%05d.vsmp", i));
        db.Save();
        return 4; // not killed
    }
    CCacheDb db(path);
    for (int i = 0; i < count; ++i)
        db.Touch(wxString::Format("file%05d.vsmp", i));
    for (;;) {
        if (db.Save() != 0)
            return 2;
    }
}

// names [add MAP NAME | has MAP NAME]...: prints "1" or "0" for every has,
// then runs the exit hooks, which save the table.
int Names(int argc, char** argv, int at)
{
    KnownNameTable* table = KnownNameTable::GetInstance();
    for (int i = at; i + 2 < argc; i += 3) {
        const std::string op = argv[i];
        const int map = std::atoi(argv[i + 1]);
        const wxString name = wxString::FromUTF8(argv[i + 2]);
        if (op == "add")
            table->AddName(map, name);
        else if (op == "has")
            std::printf("%d\n", table->Contains(map, Kolm::FileSystem::ToCP1252(name)) ? 1 : 0);
    }
    std::fflush(stdout);
    Kolm::CAppExit::RunAll();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer init;
    if (!init.IsOk() || argc < 2)
        return 3;
    const std::string command = argv[1];
    if (command == "savedb" && (argc == 4 || argc == 5))
        return SaveDb(wxString::FromUTF8(argv[2]), std::atoi(argv[3]), argc == 5 ? std::atol(argv[4]) : 0);
    if (command == "names")
        return Names(argc, argv, 2);
    if (command == "path") {
        std::printf("%s\n", static_cast<const char*>(KnownNameTable::GetDefaultPath().utf8_str()));
        return 0;
    }
    return 3;
}
