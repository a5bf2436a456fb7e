/*
 * Keeps the partitions of a simulated instrument in a folder: a sub-folder per partition with a
 * text table, an optional file of later changes, and numbered content files that the table's
 * entries name. Operations on files alter the partition in memory first, then save the table or
 * append a change, and put the old state back when that fails; content no longer named is removed
 * only after the save. New content is streamed by a writer and becomes a file when Commit places
 * it. Open rebuilds the memory state from disk, where instrument.txt marks a store as complete.
 * Vectors parallel to the partitions track unsaved tables and the sizes of table and changes.
 */
#include "simulator/store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Sim {

namespace {

// The magic of a file of the older layout: meta data and content in one.
const char kFileMagic[8] = {'O', 'S', 'I', 'M', 'F', 'I', 'L', 'E'};

// A large partition's changes since its table was last written whole.
const char kChangesName[] = "changes.txt";

// Content is handed to the disk's writeback in pieces of this size while it
// streams in, so that the fsync at its commit has little left to wait for.
constexpr uint64_t kWritebackStep = 8u << 20;

// Names and texts are 8-bit bytes of any value; in the text files they are
// written with %XX for bytes that would break a line or the key=value form.
std::string Escape(const std::string& s)
{
    // The loop variable is unsigned, so bytes from 0x80 up are not mistaken for control characters
    // and pass through as they are. The percent sign is escaped too, which lets Unescape tell an
    // escape from text: "A=1" becomes "A%3D1".
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        if (c < 0x20 || c == '%' || c == '=' || c == ',' || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string Unescape(const std::string& s)
{
    // Undoes Escape: "A%3D1" gives "A=1" again. A percent sign with fewer than two characters
    // after it is kept as it stands.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::map<std::string, std::string> ParseKeyValues(const std::string& text)
{
    std::map<std::string, std::string> kv;
    std::istringstream in(text);
    std::string line;
    // Splits at the first equals sign only, so a value may hold more of them. Lines without one
    // are skipped, and the last of several lines with the same key wins.
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

std::vector<std::string> Split(const std::string& s, char sep)
{
    // Empty parts are kept, so a text with n separators gives n + 1 parts: "a,,b" gives "a", ""
    // and "b", and an empty text gives one empty part. Callers rely on this when they check the
    // number of parts.
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

long long Num(const std::map<std::string, std::string>& kv, const char* key, long long def)
{
    auto it = kv.find(key);
    if (it == kv.end() || it->second.empty())
        return def;
    // Base 0 takes decimal and 0x forms. A missing, empty or unreadable value gives the caller's
    // default instead of an error, which lets tables without a newer key still load.
    try {
        return std::stoll(it->second, nullptr, 0);
    } catch (...) {
        return def;
    }
}

bool ReadWhole(const std::string& path, std::string& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    char buf[65536];
    size_t n;
    // A read of 0 bytes means either the end or an error; only ferror afterwards tells a whole
    // file from one that broke off.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool ParseMeta(const std::string& text, SStoredFile& f)
{
    // Reads the key=value meta data of an older whole file. Name and size are required, other
    // missing keys get defaults. A dependency that is counted but absent, or that does not have
    // eight parts, rejects the file as a whole; at most 64 are read.
    auto kv = ParseKeyValues(text);
    if (!kv.count("name") || !kv.count("size"))
        return false;
    f.name = Unescape(kv["name"]);
    f.type = uint32_t(Num(kv, "type", 0));
    f.version = uint32_t(Num(kv, "version", 0));
    f.time = uint32_t(Num(kv, "time", 0xFFFFFFFF));
    f.category = int32_t(Num(kv, "category", -1));
    f.extent = int32_t(Num(kv, "extent", 1));
    f.fileStatus = int32_t(Num(kv, "status", 0));
    f.size = uint32_t(Num(kv, "size", 0));
    f.crc = uint32_t(Num(kv, "crc", 0));
    long long n = Num(kv, "deps", 0);
    f.deps.clear();
    for (long long i = 0; i < n && i < 64; ++i) {
        auto it = kv.find("dep" + std::to_string(i));
        if (it == kv.end())
            return false;
        auto p = Split(it->second, ',');
        if (p.size() != 8)
            return false;
        SStoredDep d;
        d.flag = p[0] == "1";
        d.status = std::stoi(p[1]);
        d.partition = std::stoi(p[2]);
        d.nameHash = int32_t(std::stoll(p[3]));
        d.depType = std::stoi(p[4]);
        d.bank = std::stoi(p[5]);
        d.location = std::stoi(p[6]);
        d.name = Unescape(p[7]);
        f.deps.push_back(d);
    }
    return true;
}

uint32_t GetU32(const unsigned char* p)
{
    // Big-endian, whatever the host's byte order: the bytes 00 00 01 2C give 300.
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

bool FsyncDir(const std::string& dir)
{
    // Flushing a file does not make its name durable; a file just created or renamed also needs
    // its folder flushed to survive a power cut.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

std::string DirOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsTemporary(const std::string& name)
{
    return name.compare(0, 5, ".tmp-") == 0;
}

bool IsContentName(const std::string& name, uint64_t& content)
{
    // Accepts names as ContentPath builds them: "c12.data" sets content to 12. Seven characters is
    // the shortest possible name, one digit between the letter and the extension. When the result
    // is false, content may have been changed and must not be used.
    if (name.size() < 7 || name[0] != 'c' || name.compare(name.size() - 5, 5, ".data") != 0)
        return false;
    content = 0;
    for (size_t i = 1; i < name.size() - 5; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        content = content * 10 + uint64_t(name[i] - '0');
    }
    return true;
}

bool IsOlderFileName(const std::string& name)
{
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".file") == 0;
}

void Append(std::string& out, long long v)
{
    // The longest value has 19 digits and a sign, which with the closing zero byte fits in 24
    // characters.
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%lld", v);
    out.append(buf, size_t(n));
}

// A change's line for a file no longer at its place.
std::string GoneLine(int32_t bank, int32_t location)
{
    std::string line = "gone=";
    Append(line, bank);
    line += ',';
    Append(line, location);
    line += '\n';
    return line;
}

// One line of the file table:
//   file=bank,location,content,offset,type,version,time,category,extent,status,size,crc,deps,name
// followed by one "dep=flag,status,partition,hash,type,bank,location,name"
// line per dependency. Names are escaped, so they hold no comma.
void AppendFileLines(std::string& out, const SStoredFile& f)
{
    out += "file=";
    // The order here is the order of w[] in ParseFileLine, and both must change together. The
    // number of dependencies is written so that a reader knows how many "dep=" lines belong to the
    // entry and can notice when some are missing.
    const long long words[] = {f.bank,
                               f.location,
                               (long long)f.content,
                               f.contentOffset,
                               f.type,
                               f.version,
                               f.time,
                               f.category,
                               f.extent,
                               f.fileStatus,
                               f.size,
                               f.crc,
                               (long long)f.deps.size()};
    for (long long w : words) {
        Append(out, w);
        out += ',';
    }
    out += Escape(f.name);
    out += '\n';
    for (const SStoredDep& d : f.deps) {
        out += "dep=";
        const long long dw[] = {d.flag ? 1 : 0, d.status, d.partition, d.nameHash, d.depType, d.bank, d.location};
        for (long long w : dw) {
            Append(out, w);
            out += ',';
        }
        out += Escape(d.name);
        out += '\n';
    }
}

// Splits "a,b,...,name" into `count` numbers and the text after them.
bool ParseFields(const std::string& line, size_t from, size_t count, long long* numbers, std::string& text)
{
    // The caller has already matched the `from` characters of the prefix. Each number must be
    // followed directly by a comma and fit in a long long, or the line is refused; what stands
    // after the last of those commas is the text, which may be empty.
    const char* p = line.c_str() + from;
    for (size_t i = 0; i < count; ++i) {
        char* end = nullptr;
        errno = 0;
        numbers[i] = std::strtoll(p, &end, 10);
        if (end == p || *end != ',' || errno != 0)
            return false;
        p = end + 1;
    }
    text = Unescape(p);
    return true;
}

bool ParseFileLine(const std::string& line, SStoredFile& f, size_t& deps)
{
    long long w[13];
    std::string name;
    // Skips the five characters of "file=". Content numbers start at 1, so 0 or less marks a
    // damaged line, as does a negative number of dependencies. That number goes back to the
    // caller, which has to collect the "dep=" lines itself.
    if (!ParseFields(line, 5, 13, w, name) || w[2] <= 0 || w[12] < 0)
        return false;
    f.bank = int32_t(w[0]);
    f.location = int32_t(w[1]);
    f.content = uint64_t(w[2]);
    f.contentOffset = uint32_t(w[3]);
    f.type = uint32_t(w[4]);
    f.version = uint32_t(w[5]);
    f.time = uint32_t(w[6]);
    f.category = int32_t(w[7]);
    f.extent = int32_t(w[8]);
    f.fileStatus = int32_t(w[9]);
    f.size = uint32_t(w[10]);
    f.crc = uint32_t(w[11]);
    f.name = name;
    deps = size_t(w[12]);
    return true;
}

bool ParseDepLine(const std::string& line, SStoredDep& d)
{
    long long w[7];
    // Skips the four characters of "dep=". The seven words are in the order in which
    // AppendFileLines writes them.
    if (!ParseFields(line, 4, 7, w, d.name))
        return false;
    d.flag = w[0] != 0;
    d.status = int32_t(w[1]);
    d.partition = int32_t(w[2]);
    d.nameHash = int32_t(w[3]);
    d.depType = int32_t(w[4]);
    d.bank = int32_t(w[5]);
    d.location = int32_t(w[6]);
    return true;
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    // write may take only part of the data or be interrupted by a signal, so the loop goes on from
    // where it stopped. A result of 0 counts as failure, which keeps the loop from spinning
    // without progress.
    while (size) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Links (or, where the file system takes no links, copies) every file of
// `from` and of its sub-folders into `to`, a folder made here.
bool LinkTree(const std::string& from, const std::string& to, std::string& error)
{
    // A folder that already exists is accepted, since RestoreCopy links back into the store's own
    // folder. The returns here use the comma operator: they set the error text and then give
    // false.
    if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST)
        return error = "cannot create " + to + ": " + std::strerror(errno), false;
    DIR* d = opendir(from.c_str());
    if (!d)
        return error = "cannot read " + from + ": " + std::strerror(errno), false;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        struct stat st;
        // lstat does not follow symbolic links, so a link is neither a folder nor a regular file
        // below and is passed over.
        if (name == "." || name == ".." || lstat((from + "/" + name).c_str(), &st) != 0)
            continue;
        const std::string source = from + "/" + name, target = to + "/" + name;
        std::string bytes;
        if (S_ISDIR(st.st_mode))
            ok = LinkTree(source, target, error);
        // The changes file grows in place: it is copied, never shared.
        else if (S_ISREG(st.st_mode) && (name == kChangesName || link(source.c_str(), target.c_str()) != 0))
            ok = ReadWhole(source, bytes) && WriteFileAtomic(target, bytes.data(), bytes.size(), error, false);
        if (!ok) {
            // ReadWhole sets no error text, so one is supplied here for a source that could not be
            // read.
            if (error.empty())
                error = "cannot copy " + source;
            break;
        }
    }
    closedir(d);
    return ok;
}

} // namespace

bool CStore::KeepCopy(const std::string& dir, std::string& error) const
{
    // Linking costs no content space and still gives a stable copy: tables are replaced by
    // renaming a new file over the old name, and content is written under new numbers, so later
    // work in the store does not alter the linked bytes.
    return LinkTree(m_dir, dir, error);
}

bool CStore::RestoreCopy(const std::string& dir, std::string& error)
{
    // The store's own files go first, or content and changes made after the copy would stay beside
    // the restored ones. Open then drops the state in memory and reads everything again from the
    // restored folder.
    RemoveUnfinished();
    unlink((m_dir + "/instrument.txt").c_str());
    return LinkTree(dir, m_dir, error) && Open(m_dir, error);
}

void CStore::RemoveCopy(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    // The names are collected before anything is removed, so the folder does not change while it
    // is being listed. Symbolic links are unlinked rather than entered because lstat looks at the
    // link itself.
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            RemoveCopy(path);
        else
            unlink(path.c_str());
    }
    rmdir(dir.c_str());
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string& error, bool sync)
{
    // The temporary file lies in the target's folder, so the rename stays within one file system
    // and replaces the target in a single step: a reader finds the old or the new content, not a
    // part. For p03/partition.txt and process 77 it is p03/.tmp-partition.txt-77, a name that
    // loading recognises and clears away.
    std::string dir = DirOf(path);
    std::string tmp = dir + "/.tmp-" + path.substr(dir.size() + 1) + "-" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + tmp + ": " + std::strerror(errno);
        return false;
    }
    if (!WriteAll(fd, data, size)) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        close(fd);
        unlink(tmp.c_str());
        return false;
    }
    // The data must be flushed before the rename, otherwise a power cut could leave the new name
    // on an incomplete file. An error from close counts as well, as some file systems report a
    // failed write only there.
    if ((sync && fsync(fd) != 0) || close(fd) != 0) {
        error = "cannot flush " + tmp + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + tmp + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    if (sync)
        FsyncDir(dir);
    return true;
}

uint32_t SStoredPartition::UnitsFor(uint32_t size) const
{
    uint64_t unit = unitSize ? unitSize : 1;
    // Rounds size plus overhead up to whole units. With a unit of 4096 and an overhead of 64, a
    // size of 4096 gives (4096 + 64 + 4095) / 4096 = 2 units, as the overhead no longer fits in
    // the first. The sum is made in 64 bits so that sizes near 4 GB do not wrap, and a unit size
    // of 0 counts as 1.
    return uint32_t((uint64_t(size) + overhead + unit - 1) / unit);
}

uint32_t SStoredPartition::UsedUnits() const
{
    // Each entry counts its full size, also when a copy shares its content file with another
    // entry: the result is what the instrument would use, not what the disk holds. The sum is
    // limited to the 32-bit maximum instead of wrapping.
    uint64_t used = 0;
    for (const auto& f : files)
        used += UnitsFor(f.second.size);
    return uint32_t(std::min<uint64_t>(used, 0xFFFFFFFFu));
}

uint32_t SStoredPartition::FreeUnits() const
{
    // Deleted units are still taken until EraseDeleted or Format releases them. When files and
    // deleted space exceed the capacity the answer is 0, where a plain subtraction would wrap to a
    // huge number.
    uint64_t taken = uint64_t(UsedUnits()) + deletedUnits;
    return taken >= capacityUnits ? 0 : uint32_t(capacityUnits - taken);
}

// --- content files -------------------------------------------------------------

CContentWriter::~CContentWriter()
{
    if (m_fd >= 0)
        close(m_fd);
    // Content that was not committed is named by no table, so its file goes with the writer. This
    // is what cleans up after an aborted transfer or a failed Commit.
    if (!m_committed && !m_path.empty())
        unlink(m_path.c_str());
}

bool CContentWriter::Append(const void* data, size_t size)
{
    // Sizes are stored in 32 bits, so the sum is checked in 64 bits before anything is written.
    // The error text stays set, and Commit refuses a writer that has one, so a failed piece cannot
    // be overlooked.
    if (m_fd < 0 || uint64_t(m_size) + size > 0xFFFFFFFFu) {
        m_error = "content too large or closed";
        return false;
    }
    if (!WriteAll(m_fd, data, size)) {
        m_error = "cannot write " + m_path + ": " + std::strerror(errno);
        return false;
    }
    // Checksum, head and size advance only after the bytes are written, so they describe what the
    // file holds. The head keeps just the first kHeadBytes of the content, even when they arrive
    // over several calls.
    m_crc.Update(data, size);
    if (m_head.size() < kHeadBytes) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_head.insert(m_head.end(), bytes, bytes + std::min(size, kHeadBytes - m_head.size()));
    }
    m_size += uint32_t(size);
    // Skipped while the store is being filled, as EndFill flushes everything at once. With pieces
    // of 1 MiB the eighth reaches the step of 8 MiB and starts the writeback for all eight.
    if (m_sync && m_size - m_flushedTo >= kWritebackStep) {
        // Only starts the writeback; the commit's fsync waits for the rest.
        sync_file_range(m_fd, off64_t(m_flushedTo), off64_t(m_size - m_flushedTo), SYNC_FILE_RANGE_WRITE);
        m_flushedTo = m_size;
    }
    return true;
}

CContentReader::~CContentReader()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool CContentReader::Read(uint32_t offset, void* buffer, uint32_t size) const
{
    // A range that goes past the content is refused as a whole, with the sum in 64 bits so that a
    // large offset cannot wrap. Offsets count from the start of the payload; m_base skips the meta
    // data that stands before it in files taken over from the older layout.
    if (uint64_t(offset) + size > m_size)
        return false;
    char* p = static_cast<char*>(buffer);
    uint64_t at = m_base + offset;
    while (size) {
        // pread leaves the descriptor's position alone, so reads at different offsets do not
        // depend on each other. A result of 0 means that the file ended early, which is a failure
        // here.
        ssize_t n = pread(m_fd, p, size, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        at += uint64_t(n);
        size -= uint32_t(n);
    }
    return true;
}

// --- the store -----------------------------------------------------------------

bool CStore::Fail(const std::string& text)
{
    // Returns false so that a caller can record the reason and leave in one statement.
    m_error = text;
    return false;
}

std::string CStore::PartitionDir(int index) const
{
    char buf[16];
    // Partition 3 lies in "/p03" below the store's folder; its content number 12 is p03/c12.data.
    std::snprintf(buf, sizeof buf, "/p%02d", index);
    return m_dir + buf;
}

std::string CStore::ContentPath(int partition, uint64_t content) const
{
    return PartitionDir(partition) + "/c" + std::to_string(content) + ".data";
}

SStoredPartition* CStore::GetPartition(int index)
{
    // The pointer leads into a vector, so it must not be kept across AddPartition or Open, which
    // may move or drop the partitions.
    return index >= 0 && size_t(index) < m_partitions.size() ? &m_partitions[size_t(index)] : nullptr;
}

const SStoredPartition* CStore::GetPartition(int index) const
{
    return index >= 0 && size_t(index) < m_partitions.size() ? &m_partitions[size_t(index)] : nullptr;
}

bool CStore::SaveInstrument()
{
    // An early instrument.txt would make Open take a half-filled store for a complete one.
    if (m_filling)
        return true; // written by EndFill, which marks the store complete
    std::ostringstream o;
    o << "content-version=" << m_contentVersion << "\n"
      << "partitions=" << m_partitions.size() << "\n";
    std::string text = o.str();
    return WriteFileAtomic(m_dir + "/instrument.txt", text.data(), text.size(), m_error);
}

bool CStore::SetContentVersion(uint32_t version)
{
    m_contentVersion = version;
    return SaveInstrument();
}

bool CStore::SavePartition(int index)
{
    if (!GetPartition(index))
        return Fail("no partition " + std::to_string(index));
    // The folder is needed at once, even during a fill, because NewContent creates files in it.
    // The result is not looked at: usually the folder exists already, and a real failure shows
    // when a file is written there.
    mkdir(PartitionDir(index).c_str(), 0700);
    ++m_revision;
    // During a fill the table would otherwise be written again for every file added; a mark is
    // enough, and EndFill writes each marked table once.
    if (m_filling) {
        m_unsaved[size_t(index)] = true; // EndFill writes it
        return true;
    }
    return WritePartition(index, true);
}

bool CStore::WritePartition(int index, bool sync)
{
    const SStoredPartition* p = GetPartition(index);
    std::ostringstream o;
    // Writes the description and the whole file table from memory. The keys must match those
    // LoadPartition reads. With sync false nothing is flushed here, so the caller has to flush
    // before it relies on the table, as EndFill does.
    o << "name=" << Escape(p->name) << "\n"
      << "kind=" << p->kind << "\n"
      << "unit-size=" << p->unitSize << "\n"
      << "overhead=" << p->overhead << "\n"
      << "alignment=" << p->alignment << "\n"
      << "fourth=" << p->fourth << "\n"
      << "flags=";
    for (bool f : p->flags)
        o << (f ? '1' : '0');
    o << "\n"
      << "tenth=" << int(p->tenth) << "\n"
      << "clean=" << int(p->clean) << "\n"
      << "dependency=" << int(p->dependency) << "\n"
      << "crc=" << int(p->crc) << "\n"
      << "capacity=" << p->capacityUnits << "\n"
      << "reserved=" << p->reservedUnits << "\n"
      << "deleted=" << p->deletedUnits << "\n"
      << "locations=" << p->locationsPerBank << "\n"
      << "convert-to=" << p->convertToVersion << "\n"
      << "banks=" << p->banks.size() << "\n";
    for (size_t i = 0; i < p->banks.size(); ++i)
        o << "bank" << i << "=" << p->banks[i].word << "," << Escape(p->banks[i].name) << "\n";
    // The file table comes last; its count line says that the partition
    // keeps its files in this layout.
    o << "files=" << p->files.size() << "\n";
    std::string text = o.str();
    text.reserve(text.size() + p->files.size() * 96);
    for (const auto& f : p->files)
        AppendFileLines(text, f.second);
    if (!WriteFileAtomic(PartitionDir(index) + "/partition.txt", text.data(), text.size(), m_error, sync))
        return false;
    // Set only after the table has replaced the old one. The size is the measure by which
    // SaveChange decides when the changes have grown too long.
    m_unsaved[size_t(index)] = false;
    m_tableBytes[size_t(index)] = text.size();
    // The table holds every change now. Should the removal not last, the
    // changes are applied again to a table that has them, which keeps it.
    unlink((PartitionDir(index) + "/" + kChangesName).c_str());
    m_changesBytes[size_t(index)] = 0;
    return true;
}

bool CStore::SaveChange(int index, const std::string& lines)
{
    const SStoredPartition* p = GetPartition(index);
    const size_t i = size_t(index);
    // Appending costs only the change's own lines, the table its full length, so changes are used
    // for large partitions until they would pass half the table's size. The 4 is the length of the
    // closing "end" line. With a table of 200000 bytes and 99900 bytes of changes, 96 more bytes
    // are still appended (exactly 100000), while 97 cause the table to be written whole.
    if (!p || m_filling || p->files.size() < m_changesFrom ||
        m_changesBytes[i] + lines.size() + 4 > m_tableBytes[i] / 2)
        return SavePartition(index);
    ++m_revision;
    const std::string path = PartitionDir(index) + "/" + kChangesName;
    // The "end" line closes the change: ApplyChanges ignores lines that lack it, so a change cut
    // off by a crash has no effect, not even in part.
    const std::string change = lines + "end\n";
    const bool created = m_changesBytes[i] == 0;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail("cannot open " + path + ": " + std::strerror(errno));
    // Written where the last whole change ends: whatever a failed write left
    // after it is cut off or written over.
    const char* at = change.data();
    size_t left = change.size();
    off_t offset = off_t(m_changesBytes[i]);
    bool ok = true;
    while (ok && left) {
        const ssize_t n = pwrite(fd, at, left, offset);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            at += n;
            left -= size_t(n);
            offset += n;
        }
    }
    // The operation may report success only when the change is on disk. fdatasync also covers the
    // file's new length, without which the added bytes could not be read back.
    ok = ok && fdatasync(fd) == 0;
    if (!ok) {
        // The text is made before the calls below, which can overwrite errno.
        const std::string error = "cannot write " + path + ": " + std::strerror(errno);
        if (ftruncate(fd, off_t(m_changesBytes[i])) != 0) {
            // Left as it is, it could hold a whole change that failed: the
            // table takes its place.
        }
        close(fd);
        return Fail(error);
    }
    close(fd);
    // A file that is new also needs its name flushed; for later changes the name is already there.
    if (created)
        FsyncDir(PartitionDir(index));
    // Advances only after the flush, so after a failure the next change is written from the same
    // place.
    m_changesBytes[i] += change.size();
    return true;
}

size_t CStore::ApplyChanges(const std::string& text, SStoredPartition& p)
{
    // One change's lines, applied only once its "end" line is read.
    struct SStep
    {
        int kind = 0; // 0 a file, 1 a file gone, 2 the deleted units
        SStoredFile file;
        uint32_t deleted = 0;
    };
    std::vector<SStep> steps;
    // Returns the length of the leading part that consists of whole changes. LoadPartition keeps
    // it as the position for the next change, which then overwrites a damaged or incomplete end.
    // depsLeft counts the "dep=" lines still owed to the last file; while it is not 0, no other
    // kind of line is accepted.
    size_t depsLeft = 0, applied = 0, at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break; // cut short
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, 5, "file=") == 0) {
            SStep step;
            if (depsLeft || !ParseFileLine(line, step.file, depsLeft))
                break;
            steps.push_back(std::move(step));
        } else if (line.compare(0, 4, "dep=") == 0) {
            SStoredDep d;
            if (!depsLeft || steps.empty() || steps.back().kind != 0 || !ParseDepLine(line, d))
                break;
            steps.back().file.deps.push_back(d);
            --depsLeft;
        } else if (line.compare(0, 5, "gone=") == 0) {
            SStep step;
            step.kind = 1;
            char tail = 0;
            // The extra %c catches anything after the second number: "3,5" gives 2 conversions and
            // is accepted, "3,5x" gives 3 and is not.
            if (depsLeft || std::sscanf(line.c_str() + 5, "%d,%d%c", &step.file.bank, &step.file.location, &tail) != 2)
                break;
            steps.push_back(std::move(step));
        } else if (line.compare(0, 8, "deleted=") == 0) {
            SStep step;
            step.kind = 2;
            char* stop = nullptr;
            errno = 0;
            const unsigned long long units = std::strtoull(line.c_str() + 8, &stop, 10);
            // Refuses an empty number, trailing characters and values beyond 32 bits.
            if (depsLeft || stop == line.c_str() + 8 || *stop || errno != 0 || units > 0xFFFFFFFFu)
                break;
            step.deleted = uint32_t(units);
            steps.push_back(std::move(step));
        } else if (line == "end" && !depsLeft) {
            // The steps run in the order written and hold end states, not differences: a file's
            // full entry, an empty place, the total of deleted units. That is why changes the
            // table already contains can be applied again without harm.
            for (SStep& step : steps) {
                const std::pair<int32_t, int32_t> key{step.file.bank, step.file.location};
                if (step.kind == 0)
                    p.files[key] = std::move(step.file);
                else if (step.kind == 1)
                    p.files.erase(key);
                else
                    p.deletedUnits = step.deleted;
            }
            steps.clear();
            // Marks the position just after the "end" line, so a change begun later but not
            // finished is left out of the result.
            applied = at;
        } else {
            break; // damaged: what follows is not trusted
        }
    }
    return applied;
}

bool CStore::AddPartition(const SStoredPartition& partition)
{
    m_partitions.push_back(partition);
    // Only the description is taken over. File entries would name content this store does not
    // have, so files must be added through Commit or WriteFile.
    m_partitions.back().files.clear();
    // The parallel vectors grow before SavePartition, which indexes them by the new partition's
    // number.
    m_unsaved.push_back(false);
    m_tableBytes.push_back(0);
    m_changesBytes.push_back(0);
    if (!SavePartition(int(m_partitions.size() - 1)))
        return false;
    // The table comes before the new count, so instrument.txt does not announce a partition whose
    // table is not there yet.
    return SaveInstrument();
}

bool CStore::EndFill()
{
    // Must be cleared first, as SaveInstrument writes nothing while it is set.
    m_filling = false;
    // The tables first, unflushed; one flush of the whole file system then
    // covers them and every content file, before the store is marked
    // complete.
    for (size_t i = 0; i < m_partitions.size(); ++i)
        if (m_unsaved[i] && !WritePartition(int(i), false))
            return false;
    int fd = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs flushes the whole file system that holds the folder, which replaces a separate flush
    // for each content file and table written during the fill.
    if (fd < 0 || syncfs(fd) != 0) {
        if (fd >= 0)
            close(fd);
        return Fail("cannot flush " + m_dir + ": " + std::strerror(errno));
    }
    close(fd);
    // Last, after the flush: if the fill is interrupted before this point, the next Open finds no
    // instrument.txt and starts again with an empty store.
    return SaveInstrument();
}

void CStore::RemoveUnfinished()
{
    // Only names the store writes itself are removed, so a folder given by
    // mistake loses nothing else.
    for (int i = 0; i < 32; ++i) {
        const std::string dir = PartitionDir(i);
        DIR* d = opendir(dir.c_str());
        if (!d)
            continue;
        std::vector<std::string> ours;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            uint64_t content;
            if (IsOlderFileName(name) || IsContentName(name, content) || IsTemporary(name) ||
                name.compare(0, 6, ".swap-") == 0 || name == "partition.txt" || name == kChangesName)
                ours.push_back(name);
        }
        closedir(d);
        for (const std::string& name : ours)
            unlink((dir + "/" + name).c_str());
        // Removes the folder only if it is empty, so one that holds other files stays together
        // with them.
        rmdir(dir.c_str());
    }
}

bool CStore::LoadPartition(int index, const std::string& dir)
{
    ++m_revision;
    std::string text;
    if (!ReadWhole(dir + "/partition.txt", text))
        return Fail("cannot read " + dir + "/partition.txt");
    // The description's key=value lines, then (in this layout) the table.
    std::map<std::string, std::string> kv;
    SStoredPartition p;
    bool table = false, damaged = false;
    size_t tableCount = 0, depsLeft = 0;
    SStoredFile* last = nullptr;
    size_t at = 0;
    while (at < text.size() && !damaged) {
        // A last line without a line break is still read. If it was cut short, the field checks or
        // the comparison with the table's count are there to notice.
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // The key "files=" differs from "file=" in its fifth character, and "dependency=" from
        // "dep=" in its fourth, so both reach the key=value branch below.
        if (line.compare(0, 5, "file=") == 0) {
            SStoredFile f;
            size_t deps = 0;
            // An entry is refused when no "files=" line came before it, when the previous entry
            // still lacks dependencies, or when its place is already taken. One damaged entry
            // stops the loading of the partition, so that the leftover removal further down does
            // not run on an incomplete table.
            if (!table || depsLeft || !ParseFileLine(line, f, deps) || p.files.count({f.bank, f.location})) {
                damaged = true;
                break;
            }
            // The pointer stays valid while further entries are added, because a std::map does not
            // move its elements.
            last = &(p.files[{f.bank, f.location}] = f);
            depsLeft = deps;
        } else if (line.compare(0, 4, "dep=") == 0) {
            SStoredDep d;
            if (!last || !depsLeft || !ParseDepLine(line, d)) {
                damaged = true;
                break;
            }
            last->deps.push_back(d);
            --depsLeft;
        } else {
            size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            kv[line.substr(0, eq)] = line.substr(eq + 1);
            if (line.compare(0, 6, "files=") == 0) {
                table = true;
                tableCount = size_t(Num(kv, "files", 0));
            }
        }
    }
    // The count from the "files=" line exposes a table that was cut off cleanly between two
    // entries, which the checks on single lines cannot see.
    if (damaged || depsLeft || (table && p.files.size() != tableCount))
        return Fail("damaged file table in " + dir + "/partition.txt");
    // A key missing from the description leaves an empty text or the default given here.
    p.name = Unescape(kv["name"]);
    p.kind = kv["kind"];
    p.unitSize = uint32_t(Num(kv, "unit-size", 4096));
    p.overhead = uint32_t(Num(kv, "overhead", 0));
    p.alignment = uint32_t(Num(kv, "alignment", 4));
    p.fourth = uint32_t(Num(kv, "fourth", 0));
    std::string flags = kv["flags"];
    for (size_t i = 0; i < 9 && i < flags.size(); ++i)
        p.flags[i] = flags[i] == '1';
    p.tenth = Num(kv, "tenth", 0) != 0;
    p.clean = Num(kv, "clean", 0) != 0;
    p.dependency = Num(kv, "dependency", 0) != 0;
    p.crc = Num(kv, "crc", 0) != 0;
    p.capacityUnits = uint32_t(Num(kv, "capacity", 0));
    p.reservedUnits = uint32_t(Num(kv, "reserved", 0));
    p.deletedUnits = uint32_t(Num(kv, "deleted", 0));
    p.locationsPerBank = uint32_t(Num(kv, "locations", 128));
    p.convertToVersion = uint32_t(Num(kv, "convert-to", 0));
    long long banks = Num(kv, "banks", 0);
    for (long long i = 0; i < banks && i < 32; ++i) {
        std::string v = kv["bank" + std::to_string(i)];
        size_t comma = v.find(',');
        SStoredBank b;
        // The number ends at the comma, so "7,Bank A" gives the word 7 and the name "Bank A".
        // Without a comma the name stays empty. The name is unescaped only after the split, so a
        // comma inside it, written as %2C, does not disturb the search.
        b.word = uint32_t(std::strtoul(v.c_str(), nullptr, 0));
        b.name = comma == std::string::npos ? std::string() : Unescape(v.substr(comma + 1));
        p.banks.push_back(b);
    }
    if (size_t(index) >= m_partitions.size()) {
        m_partitions.resize(size_t(index) + 1);
        m_unsaved.resize(size_t(index) + 1, false);
        m_tableBytes.resize(size_t(index) + 1, 0);
        m_changesBytes.resize(size_t(index) + 1, 0);
    }
    m_tableBytes[size_t(index)] = text.size();
    m_changesBytes[size_t(index)] = 0;
    // No "files=" line means the older layout, in which each file carries its own meta data. Such
    // a partition is converted, and its table written, before loading goes on.
    if (!table)
        return LoadOlderFiles(index, dir, p);
    std::string changes;
    // The file is absent when nothing changed since the table was last written; that is no error.
    if (ReadWhole(dir + "/" + kChangesName, changes))
        m_changesBytes[size_t(index)] = ApplyChanges(changes, p);

    // What the table does not name is a leftover: an interrupted write, the
    // content of a file deleted or replaced meanwhile, or the older layout's
    // files after the table was written.
    std::set<uint64_t> named;
    for (const auto& f : p.files) {
        named.insert(f.second.content);
        // New content must get a number above each one in use, or it would overwrite a file that
        // an entry still names. With contents 4 and 9 the next is at least 10. The counter serves
        // all partitions.
        m_nextContent = std::max(m_nextContent, f.second.content + 1);
    }
    DIR* d = opendir(dir.c_str());
    if (!d)
        return Fail("cannot list " + dir);
    std::vector<std::string> leftovers;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        uint64_t content;
        // Only names of the store's own patterns are candidates, and numbered content only when no
        // entry names it. This has to follow ApplyChanges, since content added by a change is not
        // in the table.
        if (IsTemporary(name) || IsOlderFileName(name) || name.compare(0, 6, ".swap-") == 0 ||
            (IsContentName(name, content) && !named.count(content)))
            leftovers.push_back(name);
    }
    closedir(d);
    for (const std::string& name : leftovers)
        unlink((dir + "/" + name).c_str());
    m_partitions[size_t(index)] = std::move(p);
    return true;
}

bool CStore::LoadOlderFiles(int index, const std::string& dir, SStoredPartition& p)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return Fail("cannot list " + dir);
    std::vector<std::string> names, swaps, leftovers;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        uint64_t content;
        if (IsTemporary(name) || IsContentName(name, content))
            leftovers.push_back(name); // an interrupted write or bringing-up: the old state stands
        else if (name.compare(0, 6, ".swap-") == 0)
            swaps.push_back(name);
        else if (IsOlderFileName(name))
            names.push_back(name);
    }
    closedir(d);
    for (const std::string& name : leftovers)
        unlink((dir + "/" + name).c_str());
    // An interrupted swap: ".swap-<from>-<to>" holds a file on its way to <to>.
    for (const std::string& s : swaps) {
        // For ".swap-0.3-1.5" the file goes to 1.5.file if that name is free, otherwise back to
        // 0.3.file if that one is. A file brought back this way joins the names loaded below.
        auto parts = Split(s.substr(6), '-');
        if (parts.size() != 2)
            continue;
        std::string from = dir + "/" + parts[0] + ".file", to = dir + "/" + parts[1] + ".file";
        struct stat st;
        std::string target = stat(to.c_str(), &st) != 0 ? to : (stat(from.c_str(), &st) != 0 ? from : "");
        if (!target.empty() && rename((dir + "/" + s).c_str(), target.c_str()) == 0)
            names.push_back(target.substr(dir.size() + 1));
    }
    // Each whole file keeps its bytes: a second name for it becomes its
    // content file, the payload starting after its meta data.
    for (const std::string& name : names) {
        int bank, location;
        char tail;
        // The last letter is read by %c because sscanf does not report whether literal text after
        // the last conversion matched. "0.12.file" gives bank 0, location 12 and the letter, so 3
        // conversions.
        if (std::sscanf(name.c_str(), "%d.%d.fil%c", &bank, &location, &tail) != 3)
            continue;
        std::string raw;
        if (!ReadWhole(dir + "/" + name, raw) || raw.size() < 16 || std::memcmp(raw.data(), kFileMagic, 8) != 0)
            continue;
        // The file starts with the 8 magic bytes and the 4 length bytes of the meta data, then
        // come meta data and payload. With 300 bytes of meta data and a size of 1000 the file must
        // be 1312 bytes long, and the payload starts at 312. The sum is made in 64 bits, so a
        // damaged length cannot wrap and pass.
        uint32_t metaLen = GetU32(reinterpret_cast<const unsigned char*>(raw.data()) + 8);
        if (12 + uint64_t(metaLen) > raw.size())
            continue;
        SStoredFile f;
        if (!ParseMeta(raw.substr(12, metaLen), f) || raw.size() - 12 - metaLen != f.size)
            continue;
        f.bank = bank;
        f.location = location;
        f.content = m_nextContent++;
        f.contentOffset = 12 + metaLen;
        const std::string content = ContentPath(index, f.content);
        // Where the file system takes no links the bytes are copied and flushed, because the older
        // name, the only other one for them, is removed further down.
        if (link((dir + "/" + name).c_str(), content.c_str()) != 0) {
            int fd = open(content.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            bool ok = fd >= 0 && WriteAll(fd, raw.data(), raw.size()) && fsync(fd) == 0;
            if (fd >= 0)
                close(fd);
            if (!ok)
                return Fail("cannot keep " + dir + "/" + name + ": " + std::strerror(errno));
        }
        p.files[{bank, location}] = f;
    }
    // Has to be in place before WritePartition, which writes the partition held in m_partitions,
    // not the one passed in.
    m_partitions[size_t(index)] = std::move(p);
    // The table now names every file; the older names go only after it is
    // on disk, so that an interruption leaves one of the two layouts whole.
    if (!WritePartition(index, true))
        return false;
    // A name that did not load (cut short) could never be read; it goes too.
    for (const std::string& name : names)
        unlink((dir + "/" + name).c_str());
    return true;
}

bool CStore::Open(const std::string& dir, std::string& error)
{
    m_dir = dir;
    m_partitions.clear();
    m_unsaved.clear();
    m_tableBytes.clear();
    m_changesBytes.clear();
    // Starts at 1 because ParseFileLine refuses content number 0.
    m_nextContent = 1;
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    // Without instrument.txt the store is new or its fill did not finish. The remains of such a
    // fill are cleared, and the store opens with no partitions.
    if (!ReadWhole(dir + "/instrument.txt", text)) {
        RemoveUnfinished();
        return true; // a new store
    }
    auto kv = ParseKeyValues(text);
    m_contentVersion = uint32_t(Num(kv, "content-version", 0));
    long long count = Num(kv, "partitions", 0);
    for (long long i = 0; i < count && i < 32; ++i) {
        if (!LoadPartition(int(i), PartitionDir(int(i)))) {
            error = m_error;
            return false;
        }
    }
    return true;
}

std::unique_ptr<CContentWriter> CStore::NewContent(int partition)
{
    if (!GetPartition(partition)) {
        Fail("no partition");
        return nullptr;
    }
    std::unique_ptr<CContentWriter> w(new CContentWriter);
    w->m_partition = partition;
    // The number is used up even if creating the file fails, so no two writers share a name.
    w->m_content = m_nextContent++;
    w->m_path = ContentPath(partition, w->m_content);
    w->m_sync = !m_filling;
    w->m_fd = open(w->m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (w->m_fd < 0) {
        Fail("cannot create " + w->m_path + ": " + std::strerror(errno));
        // With an empty path the destructor has nothing to remove: this writer created no file.
        w->m_path.clear();
        return nullptr;
    }
    return w;
}

bool CStore::Commit(int partition, const SStoredFile& meta, CContentWriter& content)
{
    SStoredPartition* p = GetPartition(partition);
    // A writer belongs to the partition whose folder holds its file, and can be committed once.
    // After any attempt that got as far as closing the file, m_fd is -1 and a second call is
    // refused.
    if (!p || content.m_partition != partition || content.m_fd < 0 || content.m_committed)
        return Fail("no partition or no content");
    if (!content.m_error.empty())
        return Fail(content.m_error);
    // The content is on disk before the table that names it.
    if (content.m_sync && fsync(content.m_fd) != 0)
        return Fail("cannot flush " + content.m_path + ": " + std::strerror(errno));
    if (close(content.m_fd) != 0) {
        // The descriptor is given up even when close reports an error, so the destructor does not
        // close the same number again.
        content.m_fd = -1;
        return Fail("cannot close " + content.m_path + ": " + std::strerror(errno));
    }
    content.m_fd = -1;
    SStoredFile f = meta;
    // Size, checksum and content number come from the writer, whatever the caller's meta data
    // says, so the entry matches the bytes written.
    f.size = content.Size();
    f.crc = content.Crc();
    f.content = content.m_content;
    f.contentOffset = 0;
    if (!PlaceFile(partition, *p, f))
        return false;
    // Set only after the entry is saved. If placing it failed, the destructor still removes the
    // content.
    content.m_committed = true;
    return true;
}

bool CStore::WriteFile(int partition, const SStoredFile& meta, const std::vector<uint8_t>& payload)
{
    std::unique_ptr<CContentWriter> content = NewContent(partition);
    if (!content)
        return false;
    // On an early return the writer is destroyed and takes its file along, so a failed write
    // leaves nothing behind.
    if (!content->Append(payload.data(), payload.size()))
        return Fail(content->m_error);
    return Commit(partition, meta, *content);
}

bool CStore::UpdateMeta(int partition, const SStoredFile& meta)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    auto it = p->files.find({meta.bank, meta.location});
    if (it == p->files.end())
        return Fail("no file");
    const SStoredFile previous = it->second;
    SStoredFile& f = it->second;
    f = meta;
    // These four fields describe the stored bytes, which do not change here. Taking them from the
    // caller could point the entry at wrong or missing content.
    f.size = previous.size;
    f.crc = previous.crc;
    f.content = previous.content;
    f.contentOffset = previous.contentOffset;
    std::string lines;
    AppendFileLines(lines, f);
    if (!SaveChange(partition, lines)) {
        f = previous;
        return false;
    }
    return true;
}

bool CStore::CopyFile(int partition, int32_t bank, int32_t location, const SStoredFile& meta)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    auto src = p->files.find({bank, location});
    const std::pair<int32_t, int32_t> key{meta.bank, meta.location};
    if (src == p->files.end() || key == src->first)
        return Fail("bad copy");
    // The copy is a second entry for the same content file; no bytes are written.
    // RemoveUnusedContent therefore has to look through the other entries before it removes a
    // file. Copying a file onto its own place is refused above.
    SStoredFile f = meta;
    f.size = src->second.size;
    f.crc = src->second.crc;
    f.content = src->second.content;
    f.contentOffset = src->second.contentOffset;
    return PlaceFile(partition, *p, f);
}

bool CStore::PlaceFile(int partition, SStoredPartition& p, const SStoredFile& f)
{
    const std::pair<int32_t, int32_t> key{f.bank, f.location};
    auto old = p.files.find(key);
    const bool replaced = old != p.files.end();
    SStoredFile previous = replaced ? old->second : SStoredFile();
    p.files[key] = f;
    std::string lines;
    AppendFileLines(lines, f);
    if (!SaveChange(partition, lines)) {
        if (replaced)
            p.files[key] = previous;
        else
            p.files.erase(key);
        return false;
    }
    // The replaced content goes only after the new entry is saved. Removed earlier, it would be
    // missing if the save failed and the previous entry came back. When old and new entry share
    // the content, it is still named and stays.
    if (replaced)
        RemoveUnusedContent(partition, {previous.content});
    return true;
}

std::unique_ptr<CContentReader> CStore::OpenContent(int partition, int32_t bank, int32_t location) const
{
    const SStoredPartition* p = GetPartition(partition);
    if (!p)
        return nullptr;
    auto it = p->files.find({bank, location});
    if (it == p->files.end())
        return nullptr;
    // The reader holds its own descriptor, so it can go on reading after the file is deleted or
    // replaced in the store: the bytes last until the descriptor is closed.
    std::unique_ptr<CContentReader> r(new CContentReader);
    r->m_fd = open(ContentPath(partition, it->second.content).c_str(), O_RDONLY | O_CLOEXEC);
    if (r->m_fd < 0)
        return nullptr;
    struct stat st;
    r->m_base = it->second.contentOffset;
    r->m_size = it->second.size;
    // A content file shorter than its file says is damaged: read nothing.
    if (fstat(r->m_fd, &st) != 0 || uint64_t(st.st_size) < r->m_base + r->m_size)
        return nullptr;
    return r;
}

bool CStore::ReadPayload(int partition, int32_t bank, int32_t location, std::vector<uint8_t>& payload) const
{
    std::unique_ptr<CContentReader> r = OpenContent(partition, bank, location);
    if (!r)
        return false;
    // An empty file gives an empty payload and true, as a read of 0 bytes succeeds without
    // touching the buffer.
    payload.resize(r->Size());
    return r->Read(0, payload.data(), r->Size());
}

void CStore::RemoveUnusedContent(int partition, const std::set<uint64_t>& candidates)
{
    const SStoredPartition* p = GetPartition(partition);
    // Starts from the candidates and strikes out those an entry still names. If two entries share
    // content 12 and one is deleted, the other strikes it out and the file stays. The entries in
    // memory must already be in their new state when this is called.
    std::set<uint64_t> unused = candidates;
    for (auto it = p->files.begin(); it != p->files.end() && !unused.empty(); ++it)
        unused.erase(it->second.content);
    // No flush: a content file that outlives a crash is removed at loading.
    for (uint64_t c : unused)
        unlink(ContentPath(partition, c).c_str());
}

bool CStore::DeleteFile(int partition, int32_t bank, int32_t location)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    auto it = p->files.find({bank, location});
    if (it == p->files.end())
        return Fail("no file");
    const SStoredFile previous = it->second;
    const uint32_t units = p->UnitsFor(previous.size);
    p->files.erase(it);
    // On a partition with the clean flag, deleting frees no space yet: the units move from used to
    // deleted. Deleting a file of 3 units with 2 already deleted gives 5, and FreeUnits stays the
    // same until EraseDeleted runs.
    if (p->clean)
        p->deletedUnits += units;
    std::string lines = GoneLine(bank, location);
    if (p->clean) {
        // The new total goes into the same change as the removal, so after a crash both are in
        // effect or neither is.
        lines += "deleted=";
        Append(lines, p->deletedUnits);
        lines += '\n';
    }
    if (!SaveChange(partition, lines)) {
        p->files[{bank, location}] = previous;
        if (p->clean)
            p->deletedUnits -= units;
        return false;
    }
    RemoveUnusedContent(partition, {previous.content});
    return true;
}

bool CStore::MoveFile(int partition, int32_t bank, int32_t location, int32_t toBank, int32_t toLocation)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    auto it = p->files.find({bank, location});
    // The target must be empty. This also refuses a move to the file's own place, which counts as
    // taken.
    if (it == p->files.end() || p->files.count({toBank, toLocation}))
        return Fail("bad move");
    SStoredFile f = it->second;
    p->files.erase(it);
    f.bank = toBank;
    f.location = toLocation;
    p->files[{toBank, toLocation}] = f;
    // Old and new place stand in one change, so an interruption cannot lose the file or leave it
    // at both. The content number stays the same, so no data is moved.
    std::string lines = GoneLine(bank, location);
    AppendFileLines(lines, f);
    if (!SaveChange(partition, lines)) {
        p->files.erase({toBank, toLocation});
        f.bank = bank;
        f.location = location;
        p->files[{bank, location}] = f;
        return false;
    }
    return true;
}

bool CStore::SwapFiles(int partition, int32_t bankA, int32_t locationA, int32_t bankB, int32_t locationB)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    bool hasA = p->files.count({bankA, locationA}) != 0, hasB = p->files.count({bankB, locationB}) != 0;
    if (!hasA && !hasB)
        return Fail("nothing to swap");
    // With one side empty the swap is a move of the other file, which has its own save and its own
    // way back.
    if (!hasA)
        return MoveFile(partition, bankB, locationB, bankA, locationA);
    if (!hasB)
        return MoveFile(partition, bankA, locationA, bankB, locationB);
    SStoredFile fa = p->files[{bankA, locationA}], fb = p->files[{bankB, locationB}];
    // Takes the entry by value, so fa and fb keep their original places and can be put back as
    // they are if the save fails.
    auto place = [&](SStoredFile f, int32_t b, int32_t l) {
        f.bank = b;
        f.location = l;
        p->files[{b, l}] = f;
    };
    place(fb, bankA, locationA);
    place(fa, bankB, locationB);
    // Both entries go into one change; in two, a crash between them would leave one file at both
    // places and the other at none.
    std::string lines;
    AppendFileLines(lines, p->files[{bankA, locationA}]);
    AppendFileLines(lines, p->files[{bankB, locationB}]);
    if (!SaveChange(partition, lines)) {
        p->files[{bankA, locationA}] = fa;
        p->files[{bankB, locationB}] = fb;
        return false;
    }
    return true;
}

bool CStore::Format(int partition)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    std::set<uint64_t> contents;
    // Collected before the entries are moved away. The set holds a content shared by several
    // entries once.
    for (const auto& f : p->files)
        contents.insert(f.second.content);
    auto files = std::move(p->files);
    p->files.clear();
    const uint32_t deleted = p->deletedUnits;
    p->deletedUnits = 0;
    // Writes the whole table, now empty and short, instead of a change with a "gone=" line for
    // every file.
    if (!SavePartition(partition)) {
        p->files = std::move(files);
        p->deletedUnits = deleted;
        return false;
    }
    RemoveUnusedContent(partition, contents);
    return true;
}

bool CStore::EraseDeleted(int partition, uint32_t units)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    const uint32_t deleted = p->deletedUnits;
    // Asking for more than is deleted erases what there is: 8 units from 5 gives 0 instead of
    // wrapping below it.
    p->deletedUnits -= std::min(units, p->deletedUnits);
    std::string lines = "deleted=";
    // The change holds the new total, not the units erased, so applying it twice gives the same
    // result.
    Append(lines, p->deletedUnits);
    lines += '\n';
    if (!SaveChange(partition, lines)) {
        p->deletedUnits = deleted;
        return false;
    }
    return true;
}

} // namespace Sim
