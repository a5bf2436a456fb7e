#include "framework/filesystem/runjournal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "framework/filesystem/apppaths.h"
#include "framework/filesystem/filehelpers.h"

namespace Kolm::FileSystem {
namespace {

const char kMagic[] = "orvanne-run 1";
const char kPrefix[] = "run-";
const char kSuffix[] = ".journal";
const char kTempPrefix[] = ".run-";
// A journal whose notes are all forgotten is cut back to its header once
// its lines pass this size.
constexpr off_t kCompactBytes = 64 * 1024;
// A journal still being made is left alone for this long.
constexpr time_t kTempGraceSeconds = 60;

enum : char {
    KindFile = 'F',
    KindFolder = 'D',
};

// What a path held when it was noted. Device and inode alone would not do:
// a file made after ours was removed can get its inode number again, so the
// birth time tells them apart where the file system keeps one.
struct SItem
{
    char kind = 0;
    uintmax_t dev = 0;
    uintmax_t ino = 0;
    intmax_t bornSec = 0; // 0 with bornNsec 0: no birth time known
    intmax_t bornNsec = 0;
    uid_t uid = 0;
    mode_t type = 0;
};

// The identity of what the path holds now, links not followed.
bool Identify(const std::string& path, SItem* item)
{
    struct statx stx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_UID | STATX_BTIME, &stx) !=
        0)
        return false;
    item->dev = uintmax_t(makedev(stx.stx_dev_major, stx.stx_dev_minor));
    item->ino = uintmax_t(stx.stx_ino);
    item->uid = stx.stx_uid;
    item->type = mode_t(stx.stx_mode & S_IFMT);
    item->bornSec = (stx.stx_mask & STATX_BTIME) != 0 ? intmax_t(stx.stx_btime.tv_sec) : 0;
    item->bornNsec = (stx.stx_mask & STATX_BTIME) != 0 ? intmax_t(stx.stx_btime.tv_nsec) : 0;
    return true;
}

bool SameObject(const SItem& noted, const SItem& now)
{
    return noted.dev == now.dev && noted.ino == now.ino && noted.bornSec == now.bornSec &&
        noted.bornNsec == now.bornNsec;
}
using ItemMap = std::map<std::string, SItem>;

struct SState
{
    std::mutex mutex;
    int fd = -1;
    pid_t pid = 0;
    std::string path;
    off_t headerSize = 0;
    off_t size = 0; // what has been written, the header too
    ItemMap live;
    bool restoring = false; // a restore note is open
    // Lines dropping the notes of paths whose files were moved away, not
    // written yet: they go with the next line, in the same write.
    std::string moved;
};
// Lines of moved paths kept back beyond this size are written at once.
constexpr size_t kMovedBytes = 4096;

// This process's id. Every note and forget asks it (a child made by fork
// inherits the journal's state but not its journal), and getpid is a system
// call each time; the child's fork handler puts its own id in place.
std::atomic<pid_t> g_pid{0};

pid_t ThisProcess()
{
    pid_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid != 0)
        return pid;
    static std::once_flag handler;
    std::call_once(handler, [] {
        ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(::getpid(), std::memory_order_relaxed); });
    });
    pid = ::getpid();
    g_pid.store(pid, std::memory_order_relaxed);
    return pid;
}

SState& State()
{
    // Used until the very end of the process, after static destructors too.
    static SState* state = new SState;
    return *state;
}

bool StartsWith(const std::string& text, const char* start)
{
    return text.compare(0, std::char_traits<char>::length(start), start) == 0;
}

bool EndsWith(const std::string& text, const char* end)
{
    const size_t n = std::char_traits<char>::length(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Paths may hold any byte but NUL; a line holds one record.
std::string Escape(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

// Appends to this process's journal, after the lines kept back. Called with
// the state's lock held.
void Append(SState& s, const std::string& text)
{
    std::string all;
    if (!s.moved.empty()) {
        all.swap(s.moved);
        all += text;
    }
    const std::string& written = all.empty() ? text : all;
    if (WriteAll(s.fd, written))
        s.size += off_t(written.size());
}

// Back to the header alone. Called with the state's lock held.
void Truncate(SState& s)
{
    s.moved.clear();
    if (::ftruncate(s.fd, s.headerSize) == 0 && ::lseek(s.fd, s.headerSize, SEEK_SET) == s.headerSize)
        s.size = s.headerSize;
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
        at += n;
    }
    return text;
}

// The host and the items a journal still lists, and the archive of a restore
// it noted and did not end (empty when none) with its last progress note;
// false when it is no journal.
// A last line without its end is a record cut off by the writer's death.
bool Parse(const std::string& text, std::string* host, ItemMap* items, std::string* restore = nullptr,
           std::string* left = nullptr)
{
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (first) {
            first = false;
            if (!StartsWith(line, kMagic) || line.size() <= sizeof kMagic || line[sizeof kMagic - 1] != ' ')
                return false;
            const std::string rest = line.substr(sizeof kMagic);
            *host = rest.substr(0, rest.find(' '));
            continue;
        }
        if (StartsWith(line, "+ ")) {
            char kind = 0;
            SItem item;
            int consumed = 0;
            if (std::sscanf(line.c_str(), "+ %c %ju %ju %jd %jd %n", &kind, &item.dev, &item.ino, &item.bornSec,
                            &item.bornNsec, &consumed) != 5 ||
                consumed <= 0 || (kind != KindFile && kind != KindFolder))
                continue;
            item.kind = kind;
            (*items)[Unescape(line.substr(size_t(consumed)))] = item;
        } else if (StartsWith(line, "- ")) {
            items->erase(Unescape(line.substr(2)));
        } else if (StartsWith(line, "R ") && restore) {
            *restore = Unescape(line.substr(2));
            if (left)
                left->clear();
        } else if (StartsWith(line, "P ") && left) {
            *left = Unescape(line.substr(2));
        } else if (line == "r" && restore) {
            restore->clear();
            if (left)
                left->clear();
        }
    }
    return !first;
}

// Makes this process's journal: under a hidden name first, locked, then
// renamed into place, so that no other run ever sees it unlocked.
bool OpenJournal(SState& s)
{
    if (s.fd >= 0 && s.pid == ThisProcess())
        return true;
    if (s.fd >= 0) {
        // Inherited through fork: the parent's journal and items, not ours.
        ::close(s.fd);
        s.fd = -1;
        s.live.clear();
        s.moved.clear();
    }
    const std::string folder = CRunJournal::GetFolder().utf8_string();
    const std::string parent = folder.substr(0, folder.rfind('/'));
    if (!LocalDirExists(wxString::FromUTF8(parent)) && !CreateDirRecursive(wxString::FromUTF8(parent)))
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    const std::string header = std::string(kMagic) + " " + HostName() + " " + std::to_string(ThisProcess()) + "\n";
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string temp = folder + "/" + kTempPrefix + "XXXXXX";
        const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
        if (fd < 0)
            return false;
        const std::string final =
            folder + "/" + kPrefix + std::to_string(ThisProcess()) + "-" + temp.substr(temp.size() - 6) + kSuffix;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, header) && ::rename(temp.c_str(), final.c_str()) == 0) {
            s.fd = fd;
            s.pid = ThisProcess();
            s.path = final;
            s.headerSize = off_t(header.size());
            s.size = s.headerSize;
            return true;
        }
        ::unlink(temp.c_str());
        ::close(fd);
    }
    return false;
}

// Whether an absolute path is already in the form MakeAbsolute gives: no
// empty, "." or ".." part and no trailing separator.
bool IsPlainAbsolute(const std::string& path)
{
    if (path.size() < 2 || path[0] != '/' || path.back() == '/')
        return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const size_t length = end - start;
        if (length == 0 || (length == 1 && path[start] == '.') ||
            (length == 2 && path[start] == '.' && path[start + 1] == '.'))
            return false;
        start = end + 1;
    }
    return true;
}

std::string Absolute(const wxString& path)
{
    // The temporary files noted and forgotten around every uploaded file
    // come with such paths: wxFileName's parse is spared for them.
    std::string plain = path.utf8_string();
    if (IsPlainAbsolute(plain))
        return plain;
    wxFileName name(path);
    name.MakeAbsolute();
    return name.GetFullPath().utf8_string();
}

void Note(const wxString& path, char kind)
{
    const std::string p = Absolute(path);
    SItem item;
    if (p.empty() || !Identify(p, &item))
        return;
    item.kind = kind;
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!OpenJournal(s))
        return;
    s.live[p] = item;
    char head[160];
    std::snprintf(head, sizeof head, "+ %c %ju %ju %jd %jd ", kind, item.dev, item.ino, item.bornSec, item.bornNsec);
    Append(s, head + Escape(p) + "\n");
}

// True while the path holds what was noted.
bool StillThere(const std::string& path, const SItem& item, SItem* out = nullptr)
{
    SItem now;
    if (!Identify(path, &now) || !SameObject(item, now))
        return false;
    if (out)
        *out = now;
    return true;
}

// Removes a listed leftover when it is provably what was noted and of a
// kind this program makes; true when it went.
bool RemoveLeftover(const std::string& path, const SItem& item)
{
    SItem now;
    if (!StillThere(path, item, &now) || now.uid != ::getuid())
        return false;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (item.kind == KindFile) {
        // Upload and rewrite temporary files end in ".temp", archive ones in ".tmp".
        if (now.type != S_IFREG || !(EndsWith(name, ".temp") || EndsWith(name, ".tmp")))
            return false;
        return ::unlink(path.c_str()) == 0;
    }
    // Working folders: mkdtemp's "orvanne-XXXXXX".
    if (now.type != S_IFDIR || !StartsWith(name, "orvanne-"))
        return false;
    return RemoveFolderRecursive(wxString::FromUTF8(path));
}

// Ends this process's journal when the process ends with nothing noted.
struct SAtExit
{
    ~SAtExit()
    {
        SState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.fd >= 0 && s.pid == ThisProcess() && s.live.empty() && !s.restoring) {
            ::unlink(s.path.c_str());
            ::close(s.fd);
            s.fd = -1;
        } else if (s.fd >= 0 && s.pid == ThisProcess() && !s.moved.empty()) {
            Append(s, std::string());
        }
    }
} g_atExit;

} // namespace

wxString CRunJournal::GetFolder()
{
    return CAppPaths::Get().GetUserLocalDataDir() + "/runs";
}

void CRunJournal::NoteFile(const wxString& path)
{
    Note(path, KindFile);
}

void CRunJournal::NoteFolder(const wxString& path)
{
    Note(path, KindFolder);
}

void CRunJournal::Forget(const wxString& path)
{
    DropNote(path, true);
}

void CRunJournal::ForgetMoved(const wxString& path)
{
    DropNote(path, false);
}

void CRunJournal::DropNote(const wxString& path, bool look)
{
    const std::string p = Absolute(path);
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.pid != ThisProcess())
        return;
    const auto it = s.live.find(p);
    if (it == s.live.end() || (look && StillThere(p, it->second)))
        return;
    s.live.erase(it);
    if (s.fd < 0)
        return;
    // Nothing left: back to the header alone, so that the journal stays small,
    // once it has grown. Cutting it at every file an upload renames into
    // place costs more than the line.
    if (s.live.empty() && !s.restoring && s.size - s.headerSize >= kCompactBytes) {
        Truncate(s);
    } else if (!look && s.moved.size() < kMovedBytes) {
        // The line of a path whose file was moved away waits for the next
        // one: an upload writes it with the next file's note, one write
        // instead of two. A run killed before that leaves a note whose path
        // no longer holds the noted file, which the next start's identity
        // check skips.
        s.moved += "- " + Escape(p) + "\n";
    } else {
        Append(s, "- " + Escape(p) + "\n");
    }
}

void CRunJournal::NoteRestore(const wxString& archive)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!OpenJournal(s))
        return;
    s.restoring = true;
    Append(s, "R " + Escape(archive.utf8_string()) + "\n");
}

void CRunJournal::NoteRestoreProgress(const wxString& left)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.restoring || s.fd < 0 || s.pid != ThisProcess())
        return;
    Append(s, "P " + Escape(left.utf8_string()) + "\n");
}

void CRunJournal::EndRestore()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.restoring || s.fd < 0 || s.pid != ThisProcess())
        return;
    s.restoring = false;
    if (s.live.empty())
        Truncate(s);
    else
        Append(s, "r\n");
}

int CRunJournal::RemoveLeftovers(std::vector<SInterruptedRestore>* interruptedRestores)
{
    const std::string folder = GetFolder().utf8_string();
    std::set<std::string> held;
    std::string own;
    {
        SState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const auto& entry : s.live)
            held.insert(entry.first);
        if (s.pid == ThisProcess())
            own = s.path;
    }

    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            names.push_back(e->d_name);
        ::closedir(dir);
    }

    struct SDead
    {
        int fd;
        std::string path;
        std::string text;
    };
    std::vector<SDead> dead;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const bool journal = StartsWith(name, kPrefix) && EndsWith(name, kSuffix);
        const bool unfinished = StartsWith(name, kTempPrefix);
        if ((!journal && !unfinished) || path == own)
            continue;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (unfinished) {
            // A journal its maker never finished lists nothing.
            if (locked && st.st_mtime + kTempGraceSeconds < ::time(nullptr))
                ::unlink(path.c_str());
            ::close(fd);
        } else if (locked) {
            dead.push_back({fd, path, ReadAll(fd)});
        } else {
            // A live run: what it lists is held, whatever a dead one says.
            std::string host;
            ItemMap items;
            Parse(ReadAll(fd), &host, &items);
            for (const auto& entry : items)
                held.insert(entry.first);
            ::close(fd);
        }
    }

    int removed = 0;
    const std::string thisHost = HostName();
    for (SDead& d : dead) {
        std::string host;
        ItemMap items;
        std::string restore;
        std::string left;
        // A journal of another host (a home folder shared over the network)
        // says nothing about whether its run is alive here.
        if (Parse(d.text, &host, &items, &restore, &left) && host == thisHost) {
            if (!restore.empty() && interruptedRestores)
                interruptedRestores->push_back({wxString::FromUTF8(restore), wxString::FromUTF8(left)});
            // A leftover that could not go keeps the journal for the next start.
            bool keep = false;
            for (const auto& [path, item] : items) {
                if (held.count(path) != 0)
                    continue;
                if (RemoveLeftover(path, item))
                    ++removed;
                else if (StillThere(path, item))
                    keep = true;
            }
            // A restore nobody asked about stays noted for a start that asks.
            const bool untold = !restore.empty() && !interruptedRestores;
            if (!keep && !untold) {
                ::unlink(d.path.c_str());
            } else if (!restore.empty() && interruptedRestores && ::lseek(d.fd, 0, SEEK_END) >= 0) {
                // The journal stays for its leftovers; the restore is told once.
                WriteAll(d.fd, "r\n");
            }
        } else if (d.text.empty()) {
            ::unlink(d.path.c_str());
        }
        ::close(d.fd);
    }
    return removed;
}

} // namespace Kolm::FileSystem
