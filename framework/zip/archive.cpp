#include "framework/zip/archive.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/runjournal.h"
#include "framework/zip/izip.h"
#include "framework/zip/writefault.h"

namespace Kolm::Zip {

const char* const ArchiveMetaFileName = "meta.xml";

namespace {

constexpr size_t BufferSize = 65536;

struct SFileCloser
{
    void operator()(FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, SFileCloser>;

// Closes a descriptor when it goes out of scope.
struct SFd
{
    explicit SFd(int descriptor) : fd(descriptor) {}
    SFd(const SFd&) = delete;
    SFd& operator=(const SFd&) = delete;
    ~SFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int Release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
    int fd;
};

double Percent(double done, double total)
{
    return total > 0 ? done / total * 100.0 : 100.0;
}

bool ReportProgress(IZip* callback, double done, double total)
{
    return callback != nullptr && callback->OnZipProgress(Percent(done, total));
}

// An entry name may only name a place below the destination: no absolute
// names, no drive names, no ".." parts (either slash counts, since archives
// made elsewhere use both).
template <typename String> bool IsSafeEntryName(const String& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.length() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    while (start <= name.length()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == String::npos)
            end = name.length();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// A byte below space (a NUL above all) or DEL in an entry's name: no file
// system or instrument takes it, and a NUL would cut the name short on its
// way to a path.
bool HasControlByte(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; });
}

// The entry's name as one reads it: "." parts dropped, as every unzip does
// ("./Program/a" is "Program/a"); empty for the archive's own root ("./").
wxString NormalEntryName(const wxString& name)
{
    wxString normal;
    bool first = true;
    size_t start = 0;
    while (start <= name.length()) {
        size_t end = name.find('/', start);
        if (end == wxString::npos)
            end = name.length();
        const wxString part = name.substr(start, end - start);
        if (part != wxT(".")) {
            if (!first)
                normal += wxT("/");
            normal += part;
            first = false;
        }
        start = end + 1;
    }
    return normal;
}

wxString ErrorText(int error)
{
    return wxString::FromUTF8(std::strerror(error));
}

// An entry's raw name for a message: UTF-8 where it is, else one character a
// byte, with control bytes written out ("\x00").
wxString ShownEntryName(const std::string& raw)
{
    wxString text = wxString::FromUTF8(raw.data(), raw.size());
    if (text.empty() && !raw.empty())
        text = wxString::From8BitData(raw.data(), raw.size());
    wxString shown;
    for (const wxUniChar c : text) {
        if (c.GetValue() < 0x20 || c.GetValue() == 0x7F)
            shown += wxString::Format(wxT("\\x%02X"), unsigned(c.GetValue()));
        else
            shown += c;
    }
    return shown;
}

const wxString TooLargeCause = wxT("2 GiB or larger, more than an archive can hold");
const wxString UnsafeNameCause = wxT("unsafe name (absolute, with \"..\" or a control character)");

// "<entry>": <cause>.
wxString EntryReason(const std::string& raw, const wxString& cause)
{
    return wxT("\"") + ShownEntryName(raw) + wxT("\": ") + cause;
}

uint64_t Le(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

bool ReadAt(FILE* fp, uint64_t offset, void* data, size_t size)
{
    return fseeko(fp, off_t(offset), SEEK_SET) == 0 && std::fread(data, 1, size, fp) == size;
}

struct SRawEntry
{
    std::string name;
    uint64_t method = 0;
    uint64_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    // The extra fields of both headers: the zip stream hands out neither
    // when they hold a zip64 field.
    std::string extra;
    std::string localExtra;
};

constexpr uint64_t Saturated16 = 0xFFFF;
constexpr uint64_t Saturated32 = 0xFFFFFFFF;

// The zip64 extra field (id 1) of an extra-field block; empty when there is
// none. Records are walked by their own lengths; bytes too few for a record
// (the one-byte odd-second mark of our archives) end the walk.
std::string Zip64Field(const std::string& extra)
{
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(extra.data() + at);
        const size_t length = size_t(Le(p + 2, 2));
        if (at + 4 + length > extra.size())
            break;
        if (Le(p, 2) == 1)
            return extra.substr(at + 4, length);
        at += 4 + length;
    }
    return std::string();
}

// Replaces each saturated value of `fields`, in order, with the next 64-bit
// value of the zip64 field; false when the field holds too few.
bool TakeZip64Values(const std::string& zip64, std::initializer_list<uint64_t*> fields)
{
    size_t at = 0;
    for (uint64_t* field : fields) {
        if (*field != Saturated32)
            continue;
        if (at + 8 > zip64.size())
            return false;
        *field = Le(reinterpret_cast<const unsigned char*>(zip64.data() + at), 8);
        at += 8;
    }
    return true;
}

bool ReadString(FILE* fp, size_t length, std::string& out)
{
    out.assign(length, '\0');
    return length == 0 || std::fread(&out[0], 1, length, fp) == length;
}

// The central directory's place and entry count, as the end record (or the
// zip64 end record it points to) gives them; false when there is none or it
// does not fit in the file.
struct SDirectory
{
    uint64_t count = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

bool FindDirectory(FILE* fp, SDirectory& directory)
{
    if (fseeko(fp, 0, SEEK_END) != 0)
        return false;
    const off_t size = ftello(fp);
    if (size < 22)
        return false;

    // The end record sits in the last 22 bytes plus a comment of up to 64 KiB.
    const uint64_t tail = std::min<uint64_t>(uint64_t(size), 22 + 65535);
    std::vector<unsigned char> buf(tail);
    if (!ReadAt(fp, uint64_t(size) - tail, buf.data(), tail))
        return false;
    int64_t end = -1;
    for (int64_t i = int64_t(tail) - 22; i >= 0; --i) {
        if (Le(&buf[size_t(i)], 4) == 0x06054B50) {
            end = i;
            break;
        }
    }
    if (end < 0)
        return false;
    const unsigned char* rec = &buf[size_t(end)];
    uint64_t count = Le(rec + 10, 2);
    uint64_t directorySize = Le(rec + 12, 4);
    uint64_t offset = Le(rec + 16, 4);
    if ((count == Saturated16 || directorySize == Saturated32 || offset == Saturated32) && end >= 20 &&
        Le(rec - 20, 4) == 0x07064B50) {
        unsigned char rec64[56];
        if (!ReadAt(fp, Le(rec - 20 + 8, 8), rec64, sizeof rec64) || Le(rec64, 4) != 0x06064B50)
            return false;
        count = Le(rec64 + 32, 8);
        directorySize = Le(rec64 + 40, 8);
        offset = Le(rec64 + 48, 8);
    }
    // Each directory entry takes at least 46 bytes: a count the directory
    // cannot hold is refused before anything is read.
    if (offset > uint64_t(size) || directorySize > uint64_t(size) - offset || count > directorySize / 46)
        return false;
    directory = {count, directorySize, offset};
    return true;
}

// Reads the central directory byte by byte and checks it against the local
// headers, since the zip stream trusts either one where it should trust
// neither: it hands out names with leading slashes removed (an absolute name
// would quietly become a relative one), checks the data against the local
// checksum only, and stops quietly where a directory holds fewer entries than
// its end record announces. Here every entry the end record counts must stand
// in the directory, the directory must hold nothing beyond them, and the
// local header of each must carry the same name, method, checksum and sizes
// (the last three may follow the data in a descriptor instead, as the
// general-purpose flag bit 3 says). Sizes, offsets and counts that do not fit
// their 32-bit (or 16-bit) fields are taken from the zip64 records and extra
// fields, where archives beyond 4 GiB keep them; a saturated field without
// its zip64 value fails, and so does a zip64 entry whose sizes follow in a
// descriptor. False for any disagreement, for a missing directory
// and for an entry of 2 GiB or more; `why` then says which (the entry's name
// where one is to blame).
bool ReadRawDirectory(const wxString& path, std::vector<SRawEntry>& entries, wxString& why)
{
    why = wxT("not a zip archive, or its directory is damaged");
    FilePtr fp(std::fopen(path.fn_str(), "rb"));
    if (!fp) {
        why = ErrorText(errno);
        return false;
    }
    SDirectory directory;
    if (!FindDirectory(fp.get(), directory))
        return false;
    const uint64_t count = directory.count;
    const uint64_t directorySize = directory.size;
    const uint64_t offset = directory.offset;

    const wxString damaged = why;
    uint64_t at = offset;
    for (uint64_t i = 0; i < count; ++i) {
        why = damaged;
        unsigned char head[46];
        if (!ReadAt(fp.get(), at, head, sizeof head) || Le(head, 4) != 0x02014B50)
            return false;
        SRawEntry entry;
        entry.method = Le(head + 10, 2);
        entry.crc = Le(head + 16, 4);
        entry.compressedSize = Le(head + 20, 4);
        entry.size = Le(head + 24, 4);
        uint64_t localOffset = Le(head + 42, 4);
        std::string& extra = entry.extra;
        if (!ReadString(fp.get(), size_t(Le(head + 28, 2)), entry.name) ||
            !ReadString(fp.get(), size_t(Le(head + 30, 2)), extra))
            return false;
        // From here on a disagreement is this entry's.
        why = EntryReason(entry.name, wxT("its headers disagree"));
        // The zip64 field holds only the values whose own fields are saturated, in this order.
        if (!TakeZip64Values(Zip64Field(extra), {&entry.size, &entry.compressedSize, &localOffset}))
            return false;
        if (entry.size > uint64_t(MaxEntrySize) || entry.compressedSize > uint64_t(MaxEntrySize)) {
            why = EntryReason(entry.name, TooLargeCause);
            return false;
        }
        at += 46 + entry.name.size() + extra.size() + Le(head + 32, 2);
        if (at > offset + directorySize)
            return false;

        unsigned char local[30];
        if (!ReadAt(fp.get(), localOffset, local, sizeof local) || Le(local, 4) != 0x04034B50)
            return false;
        std::string localName;
        std::string& localExtra = entry.localExtra;
        if (!ReadString(fp.get(), size_t(Le(local + 26, 2)), localName) ||
            !ReadString(fp.get(), size_t(Le(local + 28, 2)), localExtra))
            return false;
        if (localName != entry.name || Le(local + 8, 2) != entry.method)
            return false;
        uint64_t localCrc = Le(local + 14, 4);
        uint64_t localCompressedSize = Le(local + 18, 4);
        uint64_t localSize = Le(local + 22, 4);
        const std::string localZip64 = Zip64Field(localExtra);
        if ((Le(local + 6, 2) & 0x8) != 0) {
            // The zip stream cannot read the 64-bit sizes of a descriptor
            // that follows zip64 data: refused here rather than half read.
            if (!localZip64.empty())
                return false;
            const uint64_t dataEnd = localOffset + 30 + localName.size() + localExtra.size() + entry.compressedSize;
            unsigned char descriptor[16];
            if (!ReadAt(fp.get(), dataEnd, descriptor, sizeof descriptor))
                return false;
            // The descriptor's own signature is optional.
            const unsigned char* sums = Le(descriptor, 4) == 0x08074B50 ? descriptor + 4 : descriptor;
            localCrc = Le(sums, 4);
            localCompressedSize = Le(sums + 4, 4);
            localSize = Le(sums + 8, 4);
        } else if (localSize == Saturated32 || localCompressedSize == Saturated32) {
            // A local zip64 field holds both sizes, whichever is saturated.
            if (localZip64.size() < 16)
                return false;
            const auto* values = reinterpret_cast<const unsigned char*>(localZip64.data());
            localSize = localSize == Saturated32 ? Le(values, 8) : localSize;
            localCompressedSize = localCompressedSize == Saturated32 ? Le(values + 8, 8) : localCompressedSize;
        }
        if (localCrc != entry.crc || localCompressedSize != entry.compressedSize || localSize != entry.size)
            return false;
        entries.push_back(entry);
    }
    why = damaged;
    return at == offset + directorySize;
}

// The entry name of `file` below `base` with "/" separators; empty when the
// file does not lie below the base.
wxString EntryNameFor(const wxString& file, const wxString& base)
{
    wxFileName name(file);
    wxFileName folder = wxFileName::DirName(base);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    folder.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    if (!name.MakeRelativeTo(folder.GetPath()))
        return wxString();
    const wxString relative = name.GetFullPath(wxPATH_UNIX);
    return IsSafeEntryName(relative) ? relative : wxString();
}

// An entry's date as the zip format keeps it: the local date and time in two
// 16-bit words (time low, date high), years 1980 to 2107, even seconds only.
// An odd second is marked with the extra field "1" and restored on
// extraction; fractions of a file's time are not kept.
struct SZipDate
{
    uint32_t dos = 0;
    bool oddSecond = false;
};

// Written here rather than by the zip stream, whose conversion goes through
// 32-bit ticks and puts every time outside 1980-2038 at 2097-12-31. A time the
// zip date cannot hold becomes the nearest one it holds: 1980-01-01 00:00:00
// for an earlier one, 2107-12-31 23:59:59 (23:59:58 with the odd-second mark)
// for a later one.
SZipDate ZipDateOf(time_t seconds)
{
    struct tm t = {};
    const bool known = localtime_r(&seconds, &t) != nullptr; // false only for years beyond an int
    const int year = known ? t.tm_year + 1900 : seconds < 0 ? 0 : 9999;
    if (year < 1980)
        return {(1u << 21) | (1u << 16), false};
    if (year > 2107)
        return {(127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u, true};
    SZipDate date;
    date.dos = (uint32_t(year - 1980) << 25) | (uint32_t(t.tm_mon + 1) << 21) | (uint32_t(t.tm_mday) << 16) |
        (uint32_t(t.tm_hour) << 11) | (uint32_t(t.tm_min) << 5) | (uint32_t(t.tm_sec) >> 1);
    date.oddSecond = (t.tm_sec & 1) != 0;
    return date;
}

// Writes all of `data` at the descriptor's position, or at `offset` when one
// is given (the position then stays where it was).
bool WriteAll(int fd, const void* data, size_t length, off_t offset = -1)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = offset < 0 ? ::write(fd, bytes, length) : ::pwrite(fd, bytes, length, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= size_t(written);
        if (offset >= 0)
            offset += off_t(written);
    }
    return true;
}

void PutLe32(unsigned char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Writes the zip dates the zip stream got wrong into both headers of those
// entries of the archive just written to `fd` (its path `path`); `dates`
// holds (entry index, date) pairs in the archive's order. The directory is
// read and written back in one piece: a backup holds 100,000 entries.
bool WriteZipDates(const wxString& path, int fd, const std::vector<std::pair<size_t, uint32_t>>& dates, wxString& why)
{
    if (dates.empty())
        return true;
    why = wxT("the archive just written cannot be read back");
    FilePtr fp(std::fopen(path.fn_str(), "rb"));
    SDirectory found;
    if (!fp || !FindDirectory(fp.get(), found))
        return false;
    std::vector<unsigned char> directory(size_t(found.size));
    if (!ReadAt(fp.get(), found.offset, directory.data(), directory.size()))
        return false;
    size_t at = 0;
    size_t index = 0;
    for (const auto& [wanted, dos] : dates) {
        for (; index < wanted; ++index) {
            if (at + 46 > directory.size())
                return false;
            at += 46 + size_t(Le(&directory[at + 28], 2) + Le(&directory[at + 30], 2) + Le(&directory[at + 32], 2));
        }
        unsigned char* head = at + 46 <= directory.size() ? &directory[at] : nullptr;
        if (head == nullptr || Le(head, 4) != 0x02014B50 ||
            at + 46 + Le(head + 28, 2) + Le(head + 30, 2) > directory.size())
            return false;
        uint64_t size = Le(head + 24, 4);
        uint64_t compressedSize = Le(head + 20, 4);
        uint64_t localOffset = Le(head + 42, 4);
        const std::string extra(reinterpret_cast<const char*>(head) + 46 + Le(head + 28, 2), size_t(Le(head + 30, 2)));
        if (!TakeZip64Values(Zip64Field(extra), {&size, &compressedSize, &localOffset}))
            return false;
        PutLe32(head + 12, dos);
        if (!WriteAll(fd, head + 12, 4, off_t(localOffset + 10))) {
            why = ErrorText(errno != 0 ? errno : EIO);
            return false;
        }
    }
    if (!WriteAll(fd, directory.data(), directory.size(), off_t(found.offset))) {
        why = ErrorText(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// Our one-byte mark, with the zip64 field that the writer adds beside it in
// archives beyond 4 GiB (before or after it) left out.
bool IsExtraOne(const std::string& extra)
{
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    const size_t length = extra.size();
    if (length > 4 && Le(p, 2) == 1 && 4 + Le(p + 2, 2) == length - 1)
        return extra.back() == '1';
    if (length > 5 && Le(p + 1, 2) == 1 && 5 + Le(p + 3, 2) == length)
        return extra[0] == '1';
    return extra == "1";
}

bool HasOddSecondMark(const SRawEntry& entry)
{
    return IsExtraOne(entry.extra.empty() ? entry.localExtra : entry.extra);
}

std::mutex g_faultLock;
SWriteFault g_fault;

SWriteFault CurrentFault()
{
    std::lock_guard<std::mutex> guard(g_faultLock);
    return g_fault;
}

// The folder an archive is written to, for messages.
wxString FolderOf(const wxString& archivePath)
{
    const wxString folder = wxFileName(archivePath).GetPath();
    return folder.empty() ? wxString(".") : folder;
}

// Writes to a descriptor and keeps the errno of a failed write, which the
// toolkit's file streams lose. Owns the descriptor.
class CFdOutputStream : public wxOutputStream
{
public:
    explicit CFdOutputStream(int fd) : m_fd(fd), m_fault(CurrentFault())
    {
        const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
        m_position = at < 0 ? 0 : wxFileOffset(at);
        m_pending.reserve(kPendingBytes);
    }
    ~CFdOutputStream() override { Close(); }

    bool Close() override
    {
        if (m_fd < 0)
            return m_error == 0;
        Flush();
        if (::close(m_fd) != 0 && m_error == 0)
            Fail(errno);
        m_fd = -1;
        return m_error == 0;
    }
    bool IsSeekable() const override { return true; }
    int GetErrno() const { return m_error; }

    // Writes what is gathered, so that the file holds every byte written so
    // far (for what reads or writes it by its descriptor or path).
    bool Flush()
    {
        if (m_pending.empty() || m_error != 0) {
            m_pending.clear();
            return m_error == 0;
        }
        errno = 0;
        const bool written = Zip::WriteAll(m_fd, m_pending.data(), m_pending.size());
        m_pending.clear();
        if (!written)
            Fail(errno != 0 ? errno : EIO);
        return written;
    }

protected:
    // Small writes are gathered: the zip stream writes each header field
    // apart, and the directory of a whole backup's archive is near 100,000
    // headers, each a write of its own that held the window up for seconds.
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        if (m_fd < 0 || m_error != 0)
            return 0;
        if (m_fault.writeError != 0 && m_written + size > m_fault.writeAfter) {
            Fail(m_fault.writeError);
            return 0;
        }
        const char* bytes = static_cast<const char*>(buffer);
        if (m_pending.size() + size > kPendingBytes && !Flush())
            return 0;
        if (size >= kPendingBytes) {
            errno = 0;
            if (!Zip::WriteAll(m_fd, bytes, size)) {
                Fail(errno != 0 ? errno : EIO);
                return 0;
            }
        } else {
            m_pending.insert(m_pending.end(), bytes, bytes + size);
        }
        m_written += size;
        m_position += wxFileOffset(size);
        return size;
    }
    wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode mode) override
    {
        if (!Flush())
            return wxInvalidOffset;
        const int whence = mode == wxFromStart ? SEEK_SET : mode == wxFromCurrent ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(m_fd, off_t(pos), whence);
        if (at < 0)
            return wxInvalidOffset;
        m_position = wxFileOffset(at);
        return m_position;
    }
    wxFileOffset OnSysTell() const override { return m_fd < 0 ? wxInvalidOffset : m_position; }

private:
    static constexpr size_t kPendingBytes = 256 * 1024;

    void Fail(int error)
    {
        m_error = error;
        m_lasterror = wxSTREAM_WRITE_ERROR;
    }

    int m_fd;
    SWriteFault m_fault;
    uint64_t m_written = 0;
    wxFileOffset m_position = 0;
    std::vector<char> m_pending;
    int m_error = 0;
};

// A new file beside `path` for writing, with the permissions an ordinary new
// file gets; its name goes to `tempPath`. -1 with errno set when none can be
// made.
int CreateFileBeside(const wxString& path, wxString& tempPath)
{
    static unsigned counter = 0;
    const SWriteFault fault = CurrentFault();
    if (fault.createError != 0) {
        errno = fault.createError;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = wxString::Format("%s.%ld-%u.tmp", path, long(getpid()), counter++);
        const int fd = ::open(tempPath.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Left beside the archive if the program is killed; the next start removes it.
            FileSystem::CRunJournal::NoteFile(tempPath);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void SetReason(wxString* reason, const wxString& text)
{
    if (reason != nullptr)
        *reason = text;
}

} // namespace

void SetWriteFaultForTest(const SWriteFault& fault)
{
    std::lock_guard<std::mutex> guard(g_faultLock);
    g_fault = fault;
}

SArchive::SArchive(const wxString& archivePath, IZip* callback) : m_archivePath(archivePath), m_callback(callback) {}

int SArchive::ExtractArchive(const wxString& destination) const
{
    return ExtractArchive(destination, nullptr);
}

namespace {

// The first pass of an extraction: every entry's name and size checked, and
// the bytes in all.
int LookAtEntries(const wxString& archivePath, const std::atomic<bool>& cancel, std::vector<SRawEntry>& rawEntries,
                  double& total, wxString& why)
{
    const wxString unreadable = wxT("not a zip archive, or it is damaged");
    if (!ReadRawDirectory(archivePath, rawEntries, why))
        return Failure;
    for (const SRawEntry& raw : rawEntries) {
        if (HasControlByte(raw.name) || !IsSafeEntryName(raw.name)) {
            why = EntryReason(raw.name, UnsafeNameCause);
            return Failure;
        }
    }
    wxFFileInputStream file(archivePath, "rb");
    if (!file.IsOk()) {
        why = unreadable;
        return Failure;
    }
    wxZipInputStream zip(file, wxConvLocal);
    for (size_t index = 0;; ++index) {
        if (cancel)
            return Cancelled;
        std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry());
        if (!entry)
            break;
        const std::string& raw = index < rawEntries.size() ? rawEntries[index].name : std::string();
        const wxString name = NormalEntryName(entry->GetInternalName());
        // The archive's own root ("./") names the destination itself.
        if (entry->IsDir() && name.empty())
            continue;
        if (!IsSafeEntryName(name)) {
            why = EntryReason(raw, UnsafeNameCause);
            return Failure;
        }
        if (entry->GetSize() < 0 || entry->GetSize() > MaxEntrySize) {
            why = EntryReason(raw, TooLargeCause);
            return Failure;
        }
        total += double(entry->GetSize());
    }
    if (zip.GetLastError() == wxSTREAM_READ_ERROR) {
        why = unreadable;
        return Failure;
    }
    return Success;
}

} // namespace

int SArchive::ExtractArchive(const wxString& destination, wxString* reason) const
{
    // Messages are the caller's; keep the toolkit's own quiet.
    wxLogNull quiet;
    SetReason(reason, wxString());
    const auto fail = [reason](const wxString& why) {
        SetReason(reason, why);
        return int(Failure);
    };
    const wxString unreadable = wxT("not a zip archive, or it is damaged");

    // First pass: the total and a check of every name and header before
    // anything is written. A whole instrument's archive is near 100,000
    // entries: its directory is read on a thread of its own while the
    // window keeps its turns.
    std::vector<SRawEntry> rawEntries;
    double total = 0;
    int looked = Success;
    wxString why;
    const bool stoppedLooking = RunBesideReports(m_callback, 0.0, [&](const std::atomic<bool>& cancel) {
        looked = LookAtEntries(m_archivePath, cancel, rawEntries, total, why);
    });
    if (stoppedLooking || looked == Cancelled)
        return Cancelled;
    if (looked != Success)
        return fail(why);

    wxFFileInputStream file(m_archivePath, "rb");
    if (!file.IsOk())
        return fail(unreadable);
    wxZipInputStream zip(file, wxConvLocal);
    if (zip.GetTotalEntries() <= 0)
        return fail(wxT("the archive holds no files"));
    if (!FileSystem::CreateDirRecursive(destination))
        return fail(destination + wxT(": ") + ErrorText(errno != 0 ? errno : EIO));
    // Everything below the destination is reached from this descriptor, one
    // part at a time, so that a link already standing in the destination is
    // never followed out of it.
    SFd root(::open(destination.fn_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0)
        return fail(destination + wxT(": ") + ErrorText(errno));

    std::vector<char> buffer(BufferSize);
    double done = 0;
    // The zip stream hands out the entries in directory order, as they were
    // read and checked in the first pass.
    for (size_t index = 0;; ++index) {
        std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry());
        if (!entry)
            break;
        if (index >= rawEntries.size())
            return fail(unreadable);
        if (entry->IsDir())
            continue;
        const std::string& raw = rawEntries[index].name;
        // Checked in the first pass; checked again since this is what
        // becomes a path.
        const wxString name = NormalEntryName(entry->GetInternalName());
        if (!IsSafeEntryName(name))
            return fail(EntryReason(raw, UnsafeNameCause));
        const int slash = name.Find('/', true);
        const wxString leaf = slash == wxNOT_FOUND ? name : name.Mid(size_t(slash) + 1);
        const wxString inTheWay = wxT("a link, or something other than a folder or file, stands in its way");
        SFd folder(
            FileSystem::OpenDirBelow(root.fd, slash == wxNOT_FOUND ? wxString() : name.Left(size_t(slash)), true));
        if (folder.fd < 0 || leaf.empty())
            return fail(EntryReason(raw, leaf.empty() ? UnsafeNameCause : inTheWay));
        const std::string leafName(leaf.fn_str());

        wxDateTime date = entry->GetDateTime();
        if (date.IsValid() && HasOddSecondMark(rawEntries[index]))
            date += wxTimeSpan::Second();

        // Only a plain file is replaced, and by a new one: never written
        // through a link, a hard link shared with a file elsewhere, or a
        // device or pipe that happens to carry the entry's name.
        struct stat st;
        if (::fstatat(folder.fd, leafName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(st.st_mode) || ::unlinkat(folder.fd, leafName.c_str(), 0) != 0)
                return fail(EntryReason(raw, inTheWay));
        } else if (errno != ENOENT) {
            return fail(EntryReason(raw, ErrorText(errno)));
        }
        SFd out(::openat(folder.fd, leafName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (out.fd < 0)
            return fail(EntryReason(raw, ErrorText(errno)));

        wxString failure;
        bool cancelled = false;
        const wxString damaged = wxT("damaged (its data does not match its size and checksum)");
        wxFileOffset remaining = entry->GetSize();
        double entryDone = 0;
        while (remaining > 0 && failure.empty() && !cancelled) {
            const size_t want = size_t(std::min<wxFileOffset>(remaining, BufferSize - 1));
            zip.Read(buffer.data(), want);
            const size_t got = zip.LastRead();
            if (got == 0 || got > want) {
                failure = damaged;
                break;
            }
            errno = 0;
            if (!WriteAll(out.fd, buffer.data(), got)) {
                failure = ErrorText(errno != 0 ? errno : EIO);
                break;
            }
            remaining -= wxFileOffset(got);
            entryDone += double(got);
            cancelled = ReportProgress(m_callback, done + entryDone, total);
        }
        if (failure.empty() && !cancelled) {
            // Reading past the end is where the zip stream checks the
            // entry's length and checksum; data that goes on past the
            // declared size fails here too.
            zip.Read(buffer.data(), 1);
            if (zip.LastRead() != 0 || zip.GetLastError() != wxSTREAM_EOF)
                failure = damaged;
        }
        if (failure.empty() && !cancelled && date.IsValid()) {
            const time_t seconds = FileSystem::FileTimeOf(date);
            const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
            if (::futimens(out.fd, times) != 0)
                failure = ErrorText(errno);
        }
        if (::close(out.Release()) != 0 && failure.empty())
            failure = ErrorText(errno);
        if (!failure.empty()) {
            // What failed its checks must not pass for an extracted file.
            ::unlinkat(folder.fd, leafName.c_str(), 0);
            return fail(EntryReason(raw, failure));
        }
        if (cancelled)
            return Cancelled;
        done += double(entry->GetSize());
    }
    if (zip.GetLastError() == wxSTREAM_READ_ERROR)
        return fail(unreadable);
    return Success;
}

bool RunBesideReports(IZip* callback, const std::atomic<double>& percent,
                      const std::function<void(const std::atomic<bool>&)>& work)
{
    std::atomic<bool> cancel{false};
    if (callback == nullptr) {
        work(cancel);
        return false;
    }
    std::promise<void> finished;
    std::future<void> end = finished.get_future();
    std::thread worker([&] {
        wxLogNull quiet;
        work(cancel);
        finished.set_value();
    });
    double told = percent.load();
    do {
        told = percent.load();
        if (!cancel && callback->OnZipProgress(told))
            cancel = true;
    } while (end.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
    worker.join();
    // The work's last percent is told too, so that the last bytes are seen.
    if (!cancel && percent.load() != told && callback->OnZipProgress(percent.load()))
        cancel = true;
    return cancel;
}

bool RunBesideReports(IZip* callback, double percent, const std::function<void(const std::atomic<bool>&)>& work)
{
    const std::atomic<double> fixed{percent};
    return RunBesideReports(callback, fixed, work);
}

namespace {

// The entries' names and the bytes in all: a file outside the base or too
// large fails the job before anything is written.
int LookAtFiles(const wxArrayString& files, const wxString& base, const std::atomic<bool>& cancel,
                std::vector<wxString>& names, double& total, wxString* reason)
{
    names.reserve(files.size());
    for (const wxString& path : files) {
        if (cancel)
            return Cancelled;
        const wxString name = EntryNameFor(path, base);
        if (name.empty()) {
            SetReason(reason, path + ": not below " + base);
            return Failure;
        }
        struct stat st;
        if (::stat(path.fn_str(), &st) != 0) {
            SetReason(reason, path + ": " + ErrorText(errno));
            return Failure;
        }
        if (!S_ISREG(st.st_mode) || st.st_size > MaxEntrySize) {
            SetReason(reason, S_ISREG(st.st_mode) ? TooLargeText(path) : path + ": not a file");
            return Failure;
        }
        names.push_back(name);
        total += double(st.st_size);
    }
    return Success;
}

} // namespace

int SArchive::CreateArchive(const wxArrayString& files, const wxString& base) const
{
    return CreateArchive(files, base, nullptr);
}

int SArchive::CreateArchive(const wxArrayString& files, const wxString& base, wxString* reason) const
{
    wxLogNull quiet;
    SetReason(reason, wxString());

    // Names and sizes first, on a thread of their own while the window keeps
    // its turns: a whole instrument's copy is near 100,000 files.
    std::vector<wxString> names;
    double total = 0;
    int looked = Success;
    const std::atomic<double> none{0.0};
    const bool stoppedLooking = RunBesideReports(m_callback, none, [&](const std::atomic<bool>& cancel) {
        looked = LookAtFiles(files, base, cancel, names, total, reason);
    });
    if (stoppedLooking || looked == Cancelled)
        return Cancelled;
    if (looked != Success)
        return looked;

    wxString tempPath;
    const int fd = CreateFileBeside(m_archivePath, tempPath);
    if (fd < 0) {
        SetReason(reason, FolderOf(m_archivePath) + ": " + ErrorText(errno));
        return Failure;
    }

    bool failed = false;
    bool cancelled = false;
    {
        CFdOutputStream out(fd);
        wxZipOutputStream zip(out, 0, wxConvUTF8);
        std::vector<char> buffer(BufferSize);
        double done = 0;
        // The entries whose zip date the zip stream writes wrong, put right
        // once the archive is complete.
        std::vector<std::pair<size_t, uint32_t>> ownDates;

        // The copy runs on a thread of its own while the window keeps its
        // turns and is told the latest percent.
        std::atomic<double> percent{Percent(0, total)};
        const bool asked = RunBesideReports(m_callback, percent, [&](const std::atomic<bool>& cancel) {
            bool halted = false;
            for (size_t i = 0; i < names.size() && !failed && !halted; ++i) {
                FilePtr in(std::fopen(files[i].fn_str(), "rb"));
                if (!in) {
                    SetReason(reason, files[i] + ": " + ErrorText(errno));
                    failed = true;
                    break;
                }
                // The open file's own time: any time a file may have is a date.
                struct stat st;
                if (::fstat(fileno(in.get()), &st) != 0) {
                    SetReason(reason, files[i] + ": " + ErrorText(errno));
                    failed = true;
                    break;
                }
                const wxDateTime date = FileSystem::DateOfFileTime(st.st_mtime);
                const SZipDate zipDate = ZipDateOf(st.st_mtime);
                if (uint32_t(date.GetAsDOS()) != zipDate.dos)
                    ownDates.emplace_back(i, zipDate.dos);

                auto* entry = new wxZipEntry(names[i], date, wxFileOffset(st.st_size));
                entry->SetMethod(wxZIP_METHOD_STORE);
                const char extra = zipDate.oddSecond ? '1' : '0';
                entry->SetExtra(&extra, 1);
                entry->SetLocalExtra(&extra, 1);
                // The zip stream asserts when asked for a new entry after a
                // failed write: the state is looked at first.
                if (!out.IsOk() || !zip.PutNextEntry(entry)) {
                    failed = true;
                    break;
                }

                wxFileOffset copied = 0;
                for (;;) {
                    const size_t got = std::fread(buffer.data(), 1, BufferSize, in.get());
                    if (std::ferror(in.get())) {
                        SetReason(reason, files[i] + ": " + ErrorText(errno != 0 ? errno : EIO));
                        failed = true;
                        break;
                    }
                    if (got == 0)
                        break;
                    copied += wxFileOffset(got);
                    if (copied > MaxEntrySize) { // grew while being read
                        SetReason(reason, TooLargeText(files[i]));
                        failed = true;
                        break;
                    }
                    zip.Write(buffer.data(), got);
                    if (zip.LastWrite() != got || !zip.IsOk() || !out.IsOk()) {
                        failed = true;
                        break;
                    }
                    percent = Percent(done + double(copied), total);
                    if (cancel) {
                        halted = true;
                        break;
                    }
                }
                done += double(copied);
            }
            cancelled = halted;
        });
        cancelled = cancelled || (asked && !failed);
        // The archive's end: its directory and the dates put right take a
        // quarter of a second and more for a whole instrument's copy, on a
        // thread of their own while the window keeps its turns.
        if (!failed && !cancelled) {
            wxString why;
            bool closed = false;
            bool dated = false;
            bool ended = false;
            cancelled = RunBesideReports(m_callback, Percent(done, total), [&](const std::atomic<bool>&) {
                // The dates are written over the archive's bytes in the
                // file: every byte must be there first.
                closed = out.IsOk() && zip.Close() && out.Flush();
                dated = closed && WriteZipDates(tempPath, fd, ownDates, why);
                ended = dated && out.Close();
            });
            if (closed && !dated)
                SetReason(reason, m_archivePath + wxT(": ") + why);
            failed = !cancelled && !ended;
        }
        if (out.GetErrno() != 0)
            SetReason(reason, FolderOf(m_archivePath) + ": " + ErrorText(out.GetErrno()));
    }

    if (failed || cancelled) {
        ::unlink(tempPath.fn_str());
        FileSystem::CRunJournal::Forget(tempPath);
        return failed ? Failure : Cancelled;
    }
    const bool renamed = FileSystem::RenameFileOverwrite(tempPath, m_archivePath);
    if (!renamed) {
        SetReason(reason, FolderOf(m_archivePath) + ": " + ErrorText(errno != 0 ? errno : EIO));
        ::unlink(tempPath.fn_str());
    }
    FileSystem::CRunJournal::Forget(tempPath);
    return renamed ? Success : Failure;
}

bool SArchive::CheckWritable(wxString* reason) const
{
    SetReason(reason, wxString());
    wxString tempPath;
    const int fd = CreateFileBeside(m_archivePath, tempPath);
    if (fd < 0) {
        SetReason(reason, FolderOf(m_archivePath) + ": " + ErrorText(errno));
        return false;
    }
    bool ok = false;
    {
        // A block's worth: a full disk refuses it, an empty file would pass.
        CFdOutputStream out(fd);
        const std::vector<char> block(BufferSize, '\0');
        out.Write(block.data(), block.size());
        ok = out.LastWrite() == block.size() && out.Close();
        if (out.GetErrno() != 0)
            SetReason(reason, FolderOf(m_archivePath) + ": " + ErrorText(out.GetErrno()));
    }
    ::unlink(tempPath.fn_str());
    FileSystem::CRunJournal::Forget(tempPath);
    return ok;
}

wxString TooLargeText(const wxString& path)
{
    return path + wxT(": ") + TooLargeCause;
}

} // namespace Kolm::Zip
