/*
 * Writes and reads the link record that can stand at the front of a file's content, and finds the
 * content's version. MakeLinkRecord and ReadLinkRecord are the two halves of one layout and must
 * change together. PutLinkRecord swaps the record in a content, and ReadContentInto fills a stored
 * file's version and links from it.
 */
#include "simulator/linkrecord.h"

#include <algorithm>
#include <cstring>

#include "framework/codec/formatdetect.h"
#include "framework/codec/orostream.h"
#include "framework/filestream/vspfile.h"
#include "shared/protocol/filetransfer/depspec.h"

namespace Sim {

namespace {

constexpr char kMagic[4] = {'V', 'L', 'N', 'K'};
constexpr uint8_t kLayout = 1;
// Magic, layout, link count and a two-byte version.
constexpr size_t kHeadSize = 8;
// Type, status, partition, flag, two bytes each of bank and location, and the name's length; the
// name follows.
constexpr size_t kLinkFixedSize = 9;
constexpr size_t kMaxNameLength = 127;

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

uint32_t Get16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

bool SoundFileVersion(const uint8_t* data, size_t size, uint32_t& version)
{
    using Kolm::FileStream::SVspHeader;
    using Kolm::FileStream::SVspRecord;
    if (size < size_t(SVspRecord::Offset + SVspRecord::Size) || std::memcmp(data, "MVSP", 4) != 0)
        return false;
    // As the program reads a sound file: the major version from the
    // header's format word, the minor digit from the record.
    int major = 0;
    if (!Kolm::FileStream::MajorFromBcdVersion(Kolm::FileStream::DecodeBcd3(int(Get16(data + 4))), &major))
        major = 8;
    // Major 6 with a minor digit of 5 gives 650.
    version = uint32_t(major * 100 + data[SVspRecord::Offset + 4] * 10);
    return true;
}

bool SampleFileVersion(const uint8_t* data, size_t size, uint32_t& version)
{
    // The instrument files a sample by the format type it is coded in: 1.00,
    // 3.00 or 4.00 (a 2.x sample reads as 2.00).
    Kolm::Codec::ROroStreamRef stream(data, size);
    Kolm::Codec::SampleFormat format;
    if (!Kolm::Codec::DetectSampleFormat(stream, format) || format.type <= 0)
        return false;
    version = uint32_t(format.type) * 100;
    return true;
}

} // namespace

// Links beyond kMaxDependencies are left out and names are cut to 127 bytes, so that what is
// written passes the reader's checks.
std::vector<uint8_t> MakeLinkRecord(uint32_t version, const std::vector<SStoredDep>& links)
{
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    out.push_back(kLayout);
    const size_t count = std::min<size_t>(links.size(), size_t(Pryd::Protocol::FileTransfer::kMaxDependencies));
    out.push_back(uint8_t(count));
    Put16(out, version);
    for (size_t i = 0; i < count; ++i) {
        const SStoredDep& d = links[i];
        out.push_back(uint8_t(d.depType));
        // Present and missing are worked out when asked; other statuses stay.
        const bool worksOut = d.status == Pryd::Protocol::FileTransfer::DepResolved ||
            d.status == Pryd::Protocol::FileTransfer::DepMissing;
        // 0 stands for both, and ReadLinkRecord turns it into DepResolved.
        out.push_back(uint8_t(worksOut ? 0 : d.status));
        out.push_back(uint8_t(d.partition));
        out.push_back(d.flag ? 1 : 0);
        // Kept as 16-bit two's complement: -1 is written as FF FF, and the reader's int16_t cast
        // gives -1 again.
        Put16(out, uint32_t(uint16_t(int16_t(d.bank))));
        Put16(out, uint32_t(uint16_t(int16_t(d.location))));
        const size_t length = std::min(d.name.size(), kMaxNameLength);
        out.push_back(uint8_t(length));
        out.insert(out.end(), d.name.begin(), d.name.begin() + long(length));
    }
    return out;
}

// The outputs are set only once the whole record has been read, so a failure leaves them as they
// were. length is where the rest of the content begins: one link with a five-letter name gives 8 +
// 9 + 5 = 22.
bool ReadLinkRecord(const uint8_t* data, size_t size, uint32_t& version, std::vector<SStoredDep>& links, size_t& length)
{
    if (size < kHeadSize || std::memcmp(data, kMagic, 4) != 0 || data[4] != kLayout ||
        data[5] > Pryd::Protocol::FileTransfer::kMaxDependencies)
        return false;
    std::vector<SStoredDep> read;
    size_t at = kHeadSize;
    for (uint8_t i = 0; i < data[5]; ++i) {
        // The fixed part must fit before the name length in its last byte can be read.
        if (at + kLinkFixedSize > size)
            return false;
        const uint8_t* p = data + at;
        const size_t nameLength = p[8];
        if (nameLength > kMaxNameLength || at + kLinkFixedSize + nameLength > size)
            return false;
        SStoredDep d;
        d.depType = p[0];
        d.status = p[1] == 0 ? int32_t(Pryd::Protocol::FileTransfer::DepResolved) : int32_t(p[1]);
        d.partition = p[2];
        d.flag = p[3] != 0;
        d.bank = int16_t(Get16(p + 4));
        d.location = int16_t(Get16(p + 6));
        d.name.assign(reinterpret_cast<const char*>(p + kLinkFixedSize), nameLength);
        read.push_back(d);
        at += kLinkFixedSize + nameLength;
    }
    version = Get16(data + 6);
    links = std::move(read);
    length = at;
    return true;
}

// Replaces the record at the front, or adds one where there is none: oldLength is then 0 and
// nothing is erased. The content behind it stays.
void PutLinkRecord(std::vector<uint8_t>& content, uint32_t version, const std::vector<SStoredDep>& links)
{
    uint32_t oldVersion = 0;
    std::vector<SStoredDep> oldLinks;
    size_t oldLength = 0;
    if (!ReadLinkRecord(content.data(), content.size(), oldVersion, oldLinks, oldLength))
        oldLength = 0;
    const std::vector<uint8_t> record = MakeLinkRecord(version, links);
    content.erase(content.begin(), content.begin() + long(oldLength));
    content.insert(content.begin(), record.begin(), record.end());
}

// Tries the link record, then a sound file, then a sample. Each leaves version alone when it
// fails, so the first that fits decides.
bool VersionOfContent(const uint8_t* data, size_t size, uint32_t& version)
{
    std::vector<SStoredDep> links;
    size_t length = 0;
    return ReadLinkRecord(data, size, version, links, length) || SoundFileVersion(data, size, version) ||
        SampleFileVersion(data, size, version);
}

void ReadContentInto(SStoredFile& meta, const uint8_t* data, size_t size)
{
    size_t length = 0;
    uint32_t version = 0;
    std::vector<SStoredDep> links;
    if (ReadLinkRecord(data, size, version, links, length)) {
        meta.version = version;
        meta.deps = std::move(links);
        return;
    }
    meta.deps.clear();
    // Without a link record the file has no links, and content that no reader knows counts as
    // version 100.
    meta.version = VersionOfContent(data, size, version) ? version : 100;
}

} // namespace Sim
