/*
 * Checks moving a file to another bank and location, which rewrites it as a version-1 container,
 * and peeking at the bank inside an embedded sound record. Each test builds its files in a
 * temporary folder of its own, calls the function under test, then compares the bytes on disk with
 * what was written. CheckV1 takes a rewritten file apart: it tests the header fields and hands
 * back the payload for comparison. A failed move must leave the original bytes as they were.
 */
#include <gtest/gtest.h>

#include <memory>

#include <wx/filefn.h>

#include "framework/filemodel/localfile.h"
#include "framework/filemodel/filelocation.h"
#include "framework/filestream/openstream.h"
#include "shared/crc/crc32.h"
#include "util_fixture.h"

using Kolm::FileManager::CLocalFile;
using Kolm::FileManager::Util::PeekStreamValue;
using Kolm::FileManager::Util::SetFileLocation;
using namespace UtilTest;

namespace {

// Byte i is (i * 31 + 7) mod 256, so the data starts 7, 38, 69. As 31 is odd, the pattern repeats
// only after 256 bytes and a shift by a few bytes shows.
std::vector<uint8_t> Payload(size_t size)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>((i * 31 + 7) & 0xFF);
    return out;
}

// Checks a version-1 container header and returns its payload.
std::vector<uint8_t> CheckV1(const std::vector<uint8_t>& file, const char* type, int bank, int location)
{
    EXPECT_GE(file.size(), 44u);
    // EXPECT_GE notes the failure but goes on, so short files must leave here before the offsets
    // below run past the end.
    if (file.size() < 44)
        return {};
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "MBIN");
    EXPECT_EQ(GetLE(file, 4, 4), 1u);
    // Exactly four bytes are compared, NULs included, so type must point to at least four.
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), std::string(type, 4));
    EXPECT_EQ(GetLE(file, 12, 2), static_cast<uint32_t>(bank));
    // The field is 16 bits wide; through int16_t a stored 0xFFFF compares as -1.
    EXPECT_EQ(static_cast<int16_t>(GetLE(file, 14, 2)), location);
    const std::vector<uint8_t> payload(file.begin() + 44, file.end());
    // The checksum covers the payload alone, not the header.
    EXPECT_EQ(GetLE(file, 24, 4), Pryd::CRC::Crc32(payload.data(), payload.size()));
    return payload;
}

TEST(SetFileLocation, RewritesPayloadsOfEverySizeIntoAVersionOneContainer)
{
    struct SCase
    {
        const char* label;
        size_t size;
        int headerVersion;
    };
    const SCase cases[] = {
        {"empty payload", 0, 1},
        {"one buffer exactly", 65536, 1},
        {"one byte over a buffer", 65537, 1},
        {"old container version", 300, 0},
    };
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        const wxString path = dir.File(wxT("prog.vt3f"));
        const std::vector<uint8_t> payload = Payload(c.size);
        // Each case overwrites the same path. The old-version case must still come out as version
        // 1, with its category and version carried over.
        ASSERT_TRUE(WriteContainer(path, "vt3f", 1, 10, payload, c.headerVersion, 0x20001, 250));
        EXPECT_EQ(SetFileLocation(CLocalFile::Create(path), 2, 7), 0);
        const std::vector<uint8_t> file = ReadBytes(path);
        EXPECT_EQ(CheckV1(file, "vt3f", 2, 7), payload);
        EXPECT_EQ(static_cast<int32_t>(GetLE(file, 16, 4)), 0x20001); // category kept
        EXPECT_EQ(static_cast<int32_t>(GetLE(file, 20, 4)), 250);     // version kept
        EXPECT_FALSE(wxFileExists(path + wxT(".temp")));

        // The result reads back as a sound container with a good checksum.
        Kolm::FileStream::CMetaData meta;
        std::unique_ptr<Kolm::FileStream::CVeskFileInputStreamBase> in;
        EXPECT_EQ(Kolm::FileStream::OpenInputStream(path, in, &meta, nullptr, false), 0);
        EXPECT_EQ(meta.GetBank(), 2);
        EXPECT_EQ(meta.GetLocation(), 7);
    }
}

TEST(SetFileLocation, LeavesAFileAtItsPlaceUntouched)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const wxString path = dir.File(wxT("old.vt3f"));
    // The last argument makes a version-0 header. A needless rewrite would turn it into version 1
    // and change the bytes.
    ASSERT_TRUE(WriteContainer(path, "vt3f", 3, 4, Payload(100), 0));
    const std::vector<uint8_t> before = ReadBytes(path);
    EXPECT_EQ(SetFileLocation(CLocalFile::Create(path), 3, 4), 0);
    EXPECT_EQ(ReadBytes(path), before); // still a version-0 container
}

TEST(SetFileLocation, ARawSoundFileBecomesTheContainersPayload)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    const wxString path = dir.File(wxT("wurl.vsp"));
    const std::vector<uint8_t> sound = SoundFile(3, 5);
    ASSERT_TRUE(WriteBytes(path, sound));
    EXPECT_EQ(SetFileLocation(CLocalFile::Create(path), 2, 0), 0);
    const std::vector<uint8_t> file = ReadBytes(path);
    // The record inside keeps its own bank 3 although the container now says 2. The three-letter
    // type is filled up with a NUL.
    EXPECT_EQ(CheckV1(file, "vsp\0", 2, 0), sound);
}

TEST(SetFileLocation, FailuresLeaveTheOriginalFileAndNoTemporaryFile)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());

    // A broken checksum is refused, not sealed with a fresh one.
    const wxString broken = dir.File(wxT("broken.vt3f"));
    ASSERT_TRUE(WriteContainer(broken, "vt3f", 1, 1, Payload(64)));
    std::vector<uint8_t> bytes = ReadBytes(broken);
    // The last byte belongs to the payload, so the stored checksum no longer matches while the
    // header stays intact.
    bytes.back() ^= 0xFF;
    ASSERT_TRUE(WriteBytes(broken, bytes));
    EXPECT_EQ(SetFileLocation(CLocalFile::Create(broken), 0, 0), 3);
    EXPECT_EQ(ReadBytes(broken), bytes);
    EXPECT_FALSE(wxFileExists(broken + wxT(".temp")));

    // The new file cannot be written: the place of the temporary file is taken
    // by a folder.
    const wxString blocked = dir.File(wxT("blocked.vt3f"));
    ASSERT_TRUE(WriteContainer(blocked, "vt3f", 1, 1, Payload(64)));
    const std::vector<uint8_t> original = ReadBytes(blocked);
    ASSERT_TRUE(wxMkdir(blocked + wxT(".temp")));
    EXPECT_EQ(SetFileLocation(CLocalFile::Create(blocked), 0, 0), 5);
    EXPECT_EQ(ReadBytes(blocked), original);

    // A missing file gives its open error and creates nothing.
    const wxString missing = dir.File(wxT("missing.vt3f"));
    // Any error will do here; the exact code is left to the open.
    EXPECT_NE(SetFileLocation(CLocalFile::Create(missing), 0, 0), 0);
    EXPECT_FALSE(wxFileExists(missing));
    EXPECT_FALSE(wxFileExists(missing + wxT(".temp")));
}

TEST(PeekStreamValue, ReadsTheSoundRecordsBankOrRefuses)
{
    CTempDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(WriteBytes(dir.File(wxT("raw.vsp")), SoundFile(6, 1)));
    // The container header says bank 1; the embedded record says 3.
    ASSERT_TRUE(WriteContainer(dir.File(wxT("wurl.vpno")), "vpno", 1, 2, SoundFile(3, 1)));
    ASSERT_TRUE(WriteBytes(dir.File(wxT("notes.txt")), std::vector<uint8_t>(200, 'x')));
    ASSERT_TRUE(WriteContainer(dir.File(wxT("prog.vt3f")), "vt3f", 1, 2, Payload(200)));

    struct SCase
    {
        const char* name;
        bool ok;
        int bank;
    };
    const SCase cases[] = {
        {"raw.vsp", true, 6},     {"wurl.vpno", true, 3},     {"notes.txt", false, -7},
        {"prog.vt3f", false, -7}, {"missing.vsp", false, -7},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // -7 is no bank used here, so finding it afterwards proves that a refusal leaves the
        // output alone.
        int bank = -7;
        EXPECT_EQ(PeekStreamValue(CLocalFile::Create(dir.File(wxString(c.name))), &bank), c.ok);
        EXPECT_EQ(bank, c.bank);
    }
}

} // namespace
