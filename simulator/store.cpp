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

#include "shared/crc/crc32.h"

namespace Sim {

namespace {

const char kFileMagic[8] = {'O', 'S', 'I', 'M', 'F', 'I', 'L', 'E'};

// Names and texts are 8-bit bytes of any value; in the text files they are
// written with %XX for bytes that would break a line or the key=value form.
std::string Escape(const std::string& s)
{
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
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

std::vector<std::string> Split(const std::string& s, char sep)
{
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
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string MetaText(const SStoredFile& f)
{
    std::ostringstream o;
    o << "name=" << Escape(f.name) << "\n"
      << "type=" << f.type << "\n"
      << "version=" << f.version << "\n"
      << "time=" << f.time << "\n"
      << "category=" << f.category << "\n"
      << "extent=" << f.extent << "\n"
      << "status=" << f.fileStatus << "\n"
      << "size=" << f.size << "\n"
      << "crc=" << f.crc << "\n"
      << "deps=" << f.deps.size() << "\n";
    for (size_t i = 0; i < f.deps.size(); ++i) {
        const SStoredDep& d = f.deps[i];
        o << "dep" << i << "=" << int(d.flag) << "," << d.status << "," << d.partition << "," << d.nameHash << ","
          << d.depType << "," << d.bank << "," << d.location << "," << Escape(d.name) << "\n";
    }
    return o.str();
}

bool ParseMeta(const std::string& text, SStoredFile& f)
{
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

void PutU32(std::string& s, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        s += char(v >> (8 * i));
}

uint32_t GetU32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

bool FsyncDir(const std::string& dir)
{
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

} // namespace

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string& error, bool sync)
{
    std::string dir = DirOf(path);
    std::string tmp = dir + "/.tmp-" + path.substr(dir.size() + 1) + "-" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + tmp + ": " + std::strerror(errno);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + tmp + ": " + std::strerror(errno);
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= size_t(n);
    }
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
    return uint32_t((uint64_t(size) + overhead + unit - 1) / unit);
}

uint32_t SStoredPartition::UsedUnits() const
{
    uint64_t used = 0;
    for (const auto& f : files)
        used += UnitsFor(f.second.size);
    return uint32_t(std::min<uint64_t>(used, 0xFFFFFFFFu));
}

uint32_t SStoredPartition::FreeUnits() const
{
    uint64_t taken = uint64_t(UsedUnits()) + deletedUnits;
    return taken >= capacityUnits ? 0 : uint32_t(capacityUnits - taken);
}

bool CStore::Fail(const std::string& text)
{
    m_error = text;
    return false;
}

std::string CStore::PartitionDir(int index) const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "/p%02d", index);
    return m_dir + buf;
}

std::string CStore::FilePath(int partition, int32_t bank, int32_t location) const
{
    return PartitionDir(partition) + "/" + std::to_string(bank) + "." + std::to_string(location) + ".file";
}

SStoredPartition* CStore::GetPartition(int index)
{
    return index >= 0 && size_t(index) < m_partitions.size() ? &m_partitions[size_t(index)] : nullptr;
}

const SStoredPartition* CStore::GetPartition(int index) const
{
    return index >= 0 && size_t(index) < m_partitions.size() ? &m_partitions[size_t(index)] : nullptr;
}

bool CStore::SaveInstrument()
{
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
    const SStoredPartition* p = GetPartition(index);
    if (!p)
        return Fail("no partition " + std::to_string(index));
    std::ostringstream o;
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
    std::string text = o.str();
    std::string dir = PartitionDir(index);
    mkdir(dir.c_str(), 0700);
    return WriteFileAtomic(dir + "/partition.txt", text.data(), text.size(), m_error, !m_filling);
}

bool CStore::AddPartition(const SStoredPartition& partition)
{
    m_partitions.push_back(partition);
    m_partitions.back().files.clear();
    if (!SavePartition(int(m_partitions.size() - 1)))
        return false;
    return SaveInstrument();
}

bool CStore::EndFill()
{
    m_filling = false;
    int fd = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || syncfs(fd) != 0) {
        if (fd >= 0)
            close(fd);
        return Fail("cannot flush " + m_dir + ": " + std::strerror(errno));
    }
    close(fd);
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
            const bool file = name.size() > 5 && name.compare(name.size() - 5, 5, ".file") == 0;
            if (file || IsTemporary(name) || name.compare(0, 6, ".swap-") == 0 || name == "partition.txt")
                ours.push_back(name);
        }
        closedir(d);
        for (const std::string& name : ours)
            unlink((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }
}

bool CStore::LoadPartition(int index, const std::string& dir)
{
    std::string text;
    if (!ReadWhole(dir + "/partition.txt", text))
        return Fail("cannot read " + dir + "/partition.txt");
    auto kv = ParseKeyValues(text);
    SStoredPartition p;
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
        b.word = uint32_t(std::strtoul(v.c_str(), nullptr, 0));
        b.name = comma == std::string::npos ? std::string() : Unescape(v.substr(comma + 1));
        p.banks.push_back(b);
    }

    DIR* d = opendir(dir.c_str());
    if (!d)
        return Fail("cannot list " + dir);
    std::vector<std::string> names, swaps;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (IsTemporary(name))
            unlink((dir + "/" + name).c_str()); // an interrupted write: the old state stands
        else if (name.compare(0, 6, ".swap-") == 0)
            swaps.push_back(name);
        else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".file") == 0)
            names.push_back(name);
    }
    closedir(d);
    // An interrupted swap: ".swap-<from>-<to>" holds a file on its way to <to>.
    for (const std::string& s : swaps) {
        auto parts = Split(s.substr(6), '-');
        if (parts.size() != 2)
            continue;
        std::string from = dir + "/" + parts[0] + ".file", to = dir + "/" + parts[1] + ".file";
        struct stat st;
        std::string target = stat(to.c_str(), &st) != 0 ? to : (stat(from.c_str(), &st) != 0 ? from : "");
        if (!target.empty() && rename((dir + "/" + s).c_str(), target.c_str()) == 0)
            names.push_back(target.substr(dir.size() + 1));
    }
    for (const std::string& name : names) {
        int bank, location;
        char tail;
        if (std::sscanf(name.c_str(), "%d.%d.fil%c", &bank, &location, &tail) != 3)
            continue;
        std::string raw;
        if (!ReadWhole(dir + "/" + name, raw) || raw.size() < 16 || std::memcmp(raw.data(), kFileMagic, 8) != 0)
            continue;
        uint32_t metaLen = GetU32(reinterpret_cast<const unsigned char*>(raw.data()) + 8);
        if (12 + uint64_t(metaLen) > raw.size())
            continue;
        SStoredFile f;
        if (!ParseMeta(raw.substr(12, metaLen), f) || raw.size() - 12 - metaLen != f.size)
            continue;
        f.bank = bank;
        f.location = location;
        p.files[{bank, location}] = f;
    }
    if (size_t(index) >= m_partitions.size())
        m_partitions.resize(size_t(index) + 1);
    m_partitions[size_t(index)] = std::move(p);
    return true;
}

bool CStore::Open(const std::string& dir, std::string& error)
{
    m_dir = dir;
    m_partitions.clear();
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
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

bool CStore::WriteFile(int partition, const SStoredFile& metaIn, const std::vector<uint8_t>& payload)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    SStoredFile meta = metaIn;
    meta.size = uint32_t(payload.size());
    meta.crc = Pryd::CRC::Crc32(payload.data(), payload.size());
    std::string meta_text = MetaText(meta);
    std::string raw(kFileMagic, 8);
    PutU32(raw, uint32_t(meta_text.size()));
    raw += meta_text;
    raw.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (!WriteFileAtomic(FilePath(partition, meta.bank, meta.location), raw.data(), raw.size(), m_error, !m_filling))
        return false;
    p->files[{meta.bank, meta.location}] = meta;
    return true;
}

bool CStore::UpdateMeta(int partition, const SStoredFile& meta)
{
    std::vector<uint8_t> payload;
    if (!ReadPayload(partition, meta.bank, meta.location, payload))
        return false;
    return WriteFile(partition, meta, payload);
}

bool CStore::ReadPayload(int partition, int32_t bank, int32_t location, std::vector<uint8_t>& payload) const
{
    const SStoredPartition* p = GetPartition(partition);
    if (!p || !p->files.count({bank, location}))
        return false;
    std::string raw;
    if (!ReadWhole(FilePath(partition, bank, location), raw) || raw.size() < 12)
        return false;
    uint32_t metaLen = GetU32(reinterpret_cast<const unsigned char*>(raw.data()) + 8);
    if (12 + uint64_t(metaLen) > raw.size())
        return false;
    payload.assign(raw.begin() + 12 + metaLen, raw.end());
    return true;
}

bool CStore::DeleteFile(int partition, int32_t bank, int32_t location)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    auto it = p->files.find({bank, location});
    if (it == p->files.end())
        return Fail("no file");
    uint32_t units = p->UnitsFor(it->second.size);
    if (unlink(FilePath(partition, bank, location).c_str()) != 0)
        return Fail(std::string("cannot delete: ") + std::strerror(errno));
    FsyncDir(PartitionDir(partition));
    p->files.erase(it);
    if (p->clean) {
        p->deletedUnits += units;
        return SavePartition(partition);
    }
    return true;
}

bool CStore::MoveFile(int partition, int32_t bank, int32_t location, int32_t toBank, int32_t toLocation)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    auto it = p->files.find({bank, location});
    if (it == p->files.end() || p->files.count({toBank, toLocation}))
        return Fail("bad move");
    if (rename(FilePath(partition, bank, location).c_str(), FilePath(partition, toBank, toLocation).c_str()) != 0)
        return Fail(std::string("cannot move: ") + std::strerror(errno));
    FsyncDir(PartitionDir(partition));
    SStoredFile f = it->second;
    p->files.erase(it);
    f.bank = toBank;
    f.location = toLocation;
    p->files[{toBank, toLocation}] = f;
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
    if (!hasA)
        return MoveFile(partition, bankB, locationB, bankA, locationA);
    if (!hasB)
        return MoveFile(partition, bankA, locationA, bankB, locationB);
    std::string a = std::to_string(bankA) + "." + std::to_string(locationA);
    std::string b = std::to_string(bankB) + "." + std::to_string(locationB);
    std::string dir = PartitionDir(partition);
    std::string parked = dir + "/.swap-" + a + "-" + b;
    // Three renames; the parked name says where its file was going, so a
    // store loaded after an interruption completes or undoes the swap.
    if (rename(FilePath(partition, bankA, locationA).c_str(), parked.c_str()) != 0)
        return Fail(std::string("cannot swap: ") + std::strerror(errno));
    if (rename(FilePath(partition, bankB, locationB).c_str(), FilePath(partition, bankA, locationA).c_str()) != 0) {
        rename(parked.c_str(), FilePath(partition, bankA, locationA).c_str());
        return Fail(std::string("cannot swap: ") + std::strerror(errno));
    }
    rename(parked.c_str(), FilePath(partition, bankB, locationB).c_str());
    FsyncDir(dir);
    SStoredFile fa = p->files[{bankA, locationA}], fb = p->files[{bankB, locationB}];
    fa.bank = bankB;
    fa.location = locationB;
    fb.bank = bankA;
    fb.location = locationA;
    p->files[{bankA, locationA}] = fb;
    p->files[{bankB, locationB}] = fa;
    return true;
}

bool CStore::Format(int partition)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    for (const auto& f : p->files)
        unlink(FilePath(partition, f.first.first, f.first.second).c_str());
    FsyncDir(PartitionDir(partition));
    p->files.clear();
    p->deletedUnits = 0;
    return SavePartition(partition);
}

bool CStore::EraseDeleted(int partition, uint32_t units)
{
    SStoredPartition* p = GetPartition(partition);
    if (!p)
        return Fail("no partition");
    p->deletedUnits -= std::min(units, p->deletedUnits);
    return SavePartition(partition);
}

} // namespace Sim
