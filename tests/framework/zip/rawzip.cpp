#include "rawzip.h"

#include <fstream>

#include <zlib.h>

namespace {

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

// Raw deflate, as zip entries hold it.
std::string Deflate(const std::string& data)
{
    z_stream z = {};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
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

std::string CRawZip::Bytes() const
{
    std::string out;
    std::string central;
    for (const SEntry& e : m_entries) {
        const uint32_t crc = Crc32(e.data) ^ (e.badCrc ? 0x1u : 0u);
        const std::string stored = e.deflate ? Deflate(e.data) : e.data;
        const uint32_t size = e.declaredSize >= 0 ? uint32_t(e.declaredSize) : uint32_t(e.data.size());
        const std::string& localName = e.localName.empty() ? e.name : e.localName;
        const uint32_t offset = uint32_t(out.size());
        Put32(out, 0x04034B50);
        Put16(out, 20);
        Put16(out, 0); // flags
        Put16(out, e.deflate ? 8 : 0);
        Put16(out, e.dosTime);
        Put16(out, e.dosDate);
        Put32(out, crc);
        Put32(out, uint32_t(stored.size()));
        Put32(out, size + (e.badLocalSize ? 1 : 0));
        Put16(out, uint32_t(localName.size()));
        Put16(out, uint32_t(e.extra.size()));
        out += localName + e.extra + stored;

        Put32(central, 0x02014B50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, e.deflate ? 8 : 0);
        Put16(central, e.dosTime);
        Put16(central, e.dosDate);
        Put32(central, crc ^ (e.badCentralCrc ? 0x100u : 0u));
        Put32(central, uint32_t(stored.size()));
        Put32(central, size);
        Put16(central, uint32_t(e.name.size()));
        Put16(central, uint32_t(e.extra.size()));
        Put16(central, 0); // comment
        Put16(central, 0); // disk
        Put16(central, 0); // internal attributes
        Put32(central, 0); // external attributes
        Put32(central, offset);
        central += e.name + e.extra;
    }
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(m_entries.size() + m_overCount));
    Put16(out, uint32_t(m_entries.size() + m_overCount));
    Put32(out, uint32_t(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

bool CRawZip::WriteTo(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = Bytes();
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}
