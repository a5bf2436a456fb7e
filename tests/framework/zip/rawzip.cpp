/*
 * Builds a zip archive in memory from a list of entries, then writes it at a chosen offset in a
 * file. One pass over the entries grows two buffers side by side: the local headers with their
 * data, and the central directory, which is appended once the last entry is in place. The end
 * records follow, since they hold the directory's size and position. The put helpers append to a
 * buffer, so the order of calls is the byte layout on disk.
 */
#include "rawzip.h"

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

namespace {

// Low byte first, whatever the host's byte order; bits above 16 are dropped. Through Put32,
// 0x04034B50 comes out as 50 4B 03 04.
void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Put64(std::string& out, uint64_t v)
{
    Put32(out, uint32_t(v));
    Put32(out, uint32_t(v >> 32));
}

// A zip64 extra field holding `values`.
std::string Zip64Field(std::initializer_list<uint64_t> values)
{
    std::string field;
    Put16(field, 1);
    // The length counts only the values, not these four header bytes: three values give 24.
    Put16(field, uint32_t(values.size() * 8));
    for (uint64_t v : values)
        Put64(field, v);
    return field;
}

// In a 32-bit header field, this value sends the reader to the zip64 field for the real one.
constexpr uint32_t Saturated = 0xFFFFFFFF;

// Raw deflate, as zip entries hold it.
std::string Deflate(const std::string& data)
{
    z_stream z = {};
    // Negative window bits leave out the zlib header and trailer.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The bound is large enough for one Z_FINISH call to take the whole input; the surplus is cut
    // off afterwards.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

uint32_t CRawZip::Crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

std::string CRawZip::Bytes(uint64_t base) const
{
    std::string out;
    std::string central;
    for (const SEntry& e : m_entries) {
        // Flipped before either header is written, so both agree on the wrong checksum.
        const uint32_t crc = Crc32(e.data) ^ (e.badCrc ? 0x1u : 0u);
        const std::string stored = e.deflate ? Deflate(e.data) : e.data;
        const uint32_t size = e.declaredSize >= 0 ? uint32_t(e.declaredSize) : uint32_t(e.data.size());
        const std::string& localName = e.localName.empty() ? e.name : e.localName;
        // Taken before the local header is appended, so it points at the header's signature.
        const uint64_t offset = base + out.size();
        const bool descriptor = m_zip64 && e.zip64Descriptor;
        const uint32_t localSize = size + (e.badLocalSize ? 1 : 0);
        std::string localExtra = e.extra;
        if (m_zip64 && !descriptor)
            localExtra = Zip64Field({localSize + (e.badZip64LocalSize ? 1u : 0u), stored.size()}) + e.extra;
        else if (descriptor)
            localExtra = Zip64Field({0, 0}) + e.extra;
        Put32(out, 0x04034B50);
        Put16(out, m_zip64 ? 45 : 20);
        Put16(out, descriptor ? 0x8 : 0); // flags
        Put16(out, e.deflate ? 8 : 0);
        Put16(out, e.dosTime);
        Put16(out, e.dosDate);
        Put32(out, descriptor ? 0 : crc);
        Put32(out, descriptor ? 0 : m_zip64 ? Saturated : uint32_t(stored.size()));
        Put32(out, descriptor ? 0 : m_zip64 ? Saturated : localSize);
        Put16(out, uint32_t(localName.size()));
        Put16(out, uint32_t(localExtra.size()));
        out += localName + localExtra + stored;
        // Compressed size first here, whereas the zip64 field puts the uncompressed size first.
        if (descriptor) {
            Put32(out, 0x08074B50);
            Put32(out, crc);
            Put64(out, stored.size());
            Put64(out, localSize + (e.badZip64LocalSize ? 1u : 0u));
        }

        // Our own one-byte extra follows the zip64 field, where the toolkit's
        // writer puts it.
        const std::string centralExtra =
            m_zip64 && !e.missingZip64Field ? Zip64Field({size, stored.size(), offset}) + e.extra : e.extra;
        Put32(central, 0x02014B50);
        Put16(central, m_zip64 ? 45 : 20);
        Put16(central, m_zip64 ? 45 : 20);
        Put16(central, descriptor ? 0x8 : 0);
        Put16(central, e.deflate ? 8 : 0);
        Put16(central, e.dosTime);
        Put16(central, e.dosDate);
        // A different bit from the one badCrc flips, so the two flags together don't cancel out.
        Put32(central, crc ^ (e.badCentralCrc ? 0x100u : 0u));
        Put32(central, m_zip64 ? Saturated : uint32_t(stored.size()));
        Put32(central, m_zip64 ? Saturated : size);
        Put16(central, uint32_t(e.name.size()));
        Put16(central, uint32_t(centralExtra.size()));
        Put16(central, 0); // comment
        Put16(central, 0); // disk
        Put16(central, 0); // internal attributes
        Put32(central, 0); // external attributes
        Put32(central, m_zip64 ? Saturated : uint32_t(offset));
        central += e.name + centralExtra;
    }
    // Must be read before the directory is appended, while the buffer still ends where the
    // directory starts.
    const uint64_t centralOffset = base + out.size();
    const uint64_t count = m_entries.size() + m_overCount;
    out += central;
    if (m_zip64) {
        const uint64_t record = base + out.size();
        Put32(out, 0x06064B50);
        // Two versions of 2 bytes, two disk numbers of 4 and four 8-byte values: 4 + 8 + 32 = 44.
        Put64(out, 44); // size of the rest of the record
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0); // this disk
        Put32(out, 0); // disk of the directory
        Put64(out, count);
        Put64(out, count);
        Put64(out, central.size());
        Put64(out, centralOffset);
        Put32(out, 0x07064B50);
        Put32(out, 0); // disk of the zip64 record
        Put64(out, record);
        Put32(out, 1); // disks
    }
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, m_zip64 ? 0xFFFF : uint32_t(count));
    Put16(out, m_zip64 ? 0xFFFF : uint32_t(count));
    Put32(out, m_zip64 ? Saturated : uint32_t(central.size()));
    Put32(out, m_zip64 ? Saturated : uint32_t(centralOffset));
    Put16(out, 0);
    return out;
}

bool CRawZip::WriteTo(const std::string& path, uint64_t base) const
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string bytes = Bytes(base);
    // Extends the emptied file to `base` bytes of zeros without writing them.
    bool ok = ::ftruncate(fd, off_t(base)) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(base + done));
        // A short write continues from `done`; a return of 0 counts as failure, so the loop can't
        // spin forever.
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    // Close comes first in the condition, so the descriptor is released even after a failed write.
    return ::close(fd) == 0 && ok;
}
