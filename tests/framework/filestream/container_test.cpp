/*
 * Writes containers with ROROFileOutputStream and reads them back with ROROFileInputStream, in
 * header versions 0 and 1, checked at opening or lazily. WriteContainer makes the files, and the
 * tests then compare raw bytes, metadata, positions and result codes, often after cutting the file
 * or flipping bits in it. Closing the writer is what makes a file readable, so the tests close it,
 * or drop it on purpose, before they open a reader. The later part, built on ReadLazily, checks
 * that a lazily opened broken file reports its checksum error once reading reaches the end.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <memory>

#include "fixtures.h"
#include "framework/filestream/rorofile.h"
#include "framework/filestream/streamresult.h"
#include "shared/crc/crc32.h"

using namespace Kolm::FileStream;

namespace {

const wxDateTime kDate(4, wxDateTime::Jul, 2022, 13, 14, 15);

// Gives the same n bytes on each call, so a test can rebuild the expected payload instead of
// keeping it. The values start 3, 10, 17 and repeat only after 256 bytes, which makes a shifted or
// swapped block show up in a comparison.
Bytes Payload(size_t n)
{
    Bytes p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

// Returns false if the file can't be opened or if Close() fails. The results of the two writes are
// not looked at here, so a failed write has to show in Close().
bool WriteContainer(const wxString& path, CMetaData& meta, int version, const Bytes& payload)
{
    ROROFileOutputStream out(path, &meta, version);
    if (out.GetResult() != 0)
        return false;
    // Two writes, to show the payload is appended.
    const size_t half = payload.size() / 2;
    // With an odd size the second write gets the extra byte, and an empty payload makes both
    // writes zero bytes long.
    out.Write(payload.data(), half);
    out.Write(payload.data() + half, payload.size() - half);
    return out.Close();
}

// Reads from the stream's current position, not from the start, so after SeekI(990) on 1000 bytes
// it returns the last 10.
Bytes ReadAll(Kolm::Stream::IInput& in)
{
    Bytes all;
    // A buffer of 7 does not divide the payload evenly: 1000 bytes are 142 full reads and one of
    // 6. A short read therefore must not end the loop; only a read of 0 bytes does.
    uint8_t buf[7];
    for (;;) {
        const size_t n = in.Read(buf, sizeof buf).LastRead();
        if (n == 0)
            break;
        all.insert(all.end(), buf, buf + n);
    }
    return all;
}

} // namespace

TEST(Container, BothVersionsWriteAndReadBack)
{
    Sandbox box;
    for (int version : {0, 1}) {
        for (bool lazy : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (lazy ? " lazy" : ""));
            const Bytes payload = Payload(1000);
            // The name, the CRC and the size given here are not what is expected back: the reader
            // takes the name from the file name, and the CRC and size from the payload.
            CMetaData meta(3, 7, "ignored", CMetaData::NoCRC, -1, TypePiano, kDate, 520, 5);
            const wxString path = box.Path("Grand.vpno");
            ASSERT_TRUE(WriteContainer(path, meta, version, payload));

            // For 1000 payload bytes version 1 gives 44 + 1000 = 1044 bytes, and version 0 gives
            // 24 + 1000 + 2 = 1026, the last two being its trailer.
            const int headerSize = version == 1 ? 44 : 24;
            const Bytes raw = box.Read("Grand.vpno");
            ASSERT_EQ(raw.size(), headerSize + payload.size() + (version == 1 ? 0 : 2));

            CMetaData back;
            ROROFileInputStream in(path, &back, lazy);
            ASSERT_EQ(in.GetResult(), 0) << StreamResultText(in.GetResult());
            EXPECT_EQ(in.GetKind(), 1);
            EXPECT_EQ(back.GetName(), "Grand");
            EXPECT_EQ(back.GetBank(), 3);
            EXPECT_EQ(back.GetLocation(), 7);
            EXPECT_EQ(back.GetCategory(), 5);
            EXPECT_EQ(back.GetVersion(), 520);
            EXPECT_EQ(back.GetType(), TypePiano);
            EXPECT_EQ(back.GetSize(), 1000);
            EXPECT_EQ(back.GetDate(), kDate);
            EXPECT_EQ(back.GetCRC(), Pryd::CRC::Crc32(payload.data(), payload.size()));
            EXPECT_EQ(in.GetLength(), 1000);
            // Positions count from the first payload byte, and the check at opening must leave the
            // stream there even though it has read the whole payload.
            EXPECT_EQ(in.TellI(), 0);
            EXPECT_EQ(ReadAll(in), payload); // the trailer is never payload

            EXPECT_EQ(in.SeekI(990), 990);
            EXPECT_EQ(in.TellI(), 990);
            EXPECT_EQ(ReadAll(in), Bytes(payload.begin() + 990, payload.end()));
            EXPECT_EQ(in.SeekI(1000), 1000); // the end itself
            EXPECT_EQ(in.SeekI(1001), -1);
            EXPECT_EQ(in.SeekI(-1), -1);
            // The two refused seeks must leave the position where the last accepted one put it.
            EXPECT_EQ(in.TellI(), 1000);
        }
    }
}

TEST(Container, UnsetBankAndCategoryAndClearedDate)
{
    Sandbox box;
    CMetaData meta(-1, -1, "", CMetaData::NoCRC, -1, TypeSample, wxDateTime(), -1, -1);
    // Clear() also resets the type, so the TypeSample passed above never reaches the file and
    // TypeNone is expected at the end.
    meta.Clear(); // date 0: not a date to stamp
    meta.SetBank(-1);
    meta.SetLocation(-1);
    const wxString path = box.Path("s.vsmp");
    ASSERT_TRUE(WriteContainer(path, meta, 1, Payload(10)));

    struct stat st;
    ASSERT_EQ(stat(path.fn_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 946684800); // not stamped 1970

    CMetaData back;
    ROROFileInputStream in(path, &back, false);
    ASSERT_EQ(in.GetResult(), 0);
    // Both fields were stored as -1 in 16 bits. The bank is read back unsigned, giving 0xFFFF =
    // 65535, while the location is read back signed and stays -1.
    EXPECT_EQ(back.GetBank(), 65535);
    EXPECT_EQ(back.GetLocation(), -1);
    EXPECT_EQ(back.GetCategory(), -1);
    EXPECT_EQ(back.GetType(), TypeNone);
}

TEST(Container, KnownCrcIsWrittenUnchanged)
{
    Sandbox box;
    // A CRC already set in the metadata is stored as it is instead of being computed from the
    // payload.
    CMetaData meta(0, 0, "", 0x12345678u, -1, TypePiano, wxDateTime(), 100, 0);
    const wxString path = box.Path("k.vpno");
    ASSERT_TRUE(WriteContainer(path, meta, 1, Payload(20)));
    const Bytes raw = box.Read("k.vpno");
    // The field is little-endian at offset 24, so 0x12345678 is stored as 78 56 34 12 and its
    // lowest byte comes first.
    EXPECT_EQ(raw[24], 0x78);
    EXPECT_EQ(raw[27], 0x12);

    // The stored value does not describe the payload: the check says so.
    CMetaData back;
    ROROFileInputStream in(path, &back, false);
    EXPECT_EQ(in.GetResult(), 3);
}

// Feeds damaged copies of two good files to the reader and compares the result code for each way
// of opening. Damage to the header's magic, version or length is refused either way; damage that
// only the checksum can reveal gives 3 when checked at opening and 0 when opened lazily.
TEST(Container, RefusalsWithTheirCodes)
{
    Sandbox box;
    CMetaData good(1, 2, "", CMetaData::NoCRC, -1, TypeSample, wxDateTime(), 100, 0);
    ASSERT_TRUE(WriteContainer(box.Path("v1"), good, 1, Payload(64)));
    ASSERT_TRUE(WriteContainer(box.Path("v0"), good, 0, Payload(64)));
    const Bytes v1 = box.Read("v1");
    const Bytes v0 = box.Read("v0");

    // Takes the bytes by value, so v1 and v0 stay intact for the cases that follow.
    auto with = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); };

    struct Case
    {
        const char* label;
        Bytes bytes;
        int eager;
        int lazy;
    };
    // With 64 payload bytes v1 is 44 + 64 = 108 bytes long and v0 is 24 + 64 + 2 = 90. The cuts to
    // 25 and 43 bytes are each one byte short of the smallest file of their version, 26 and 44.
    // Offset 60 in v1 is payload byte 16, and offset 30 in v0 is payload byte 6.
    const Case cases[] = {
        {"version 1", v1, 0, 0},
        {"version 0", v0, 0, 0},
        {"25 bytes", cut(v0, 25), 17, 17},
        {"version 1 cut inside its header", cut(v1, 30), 17, 17},
        {"version 1 header only", cut(v1, 43), 17, 17},
        {"bad magic", with(v1, 0, 'X'), 7, 7},
        {"header version 2", with(v1, 4, 2), 8, 8},
        {"version 1 corrupt payload", with(v1, 60, v1[60] ^ 1), 3, 0},
        {"version 0 corrupt payload", with(v0, 30, v0[30] ^ 1), 3, 0},
        {"version 0 corrupt trailer", with(v0, v0.size() - 1, v0.back() ^ 0x80), 3, 0},
        {"version 1 cut payload", cut(v1, v1.size() - 1), 3, 0},
    };
    for (const Case& c : cases) {
        const wxString path = box.Write("case", c.bytes);
        for (bool lazy : {false, true}) {
            CMetaData meta;
            ROROFileInputStream in(path, &meta, lazy);
            const int want = lazy ? c.lazy : c.eager;
            EXPECT_EQ(in.GetResult(), want) << c.label << (lazy ? " lazy" : "");
            EXPECT_EQ(StreamResultText(in.GetResult()), StreamResultText(want));
            // Picks the cases where opening lazily hides damage that the check at opening finds:
            // the three corrupt ones and the cut payload.
            if (lazy && want == 0 && c.eager != 0) {
                // The broken payload shows when its CRC is asked for.
                uint32_t crc = 0;
                EXPECT_EQ(in.ComputeCRC(&crc), 3) << c.label;
                EXPECT_EQ(crc, CMetaData::NoCRC);
                EXPECT_EQ(StreamResultText(3), "Checksum error (File seems broken)");
            }
        }
        // Read whole and checked from the bytes read: the same verdict as
        // the check at opening, and the payload's bytes either way.
        CMetaData meta;
        ROROFileInputStream in(path, &meta, true);
        if (in.GetResult() != 0)
            continue;
        // Byte 4 is the lowest byte of the little-endian header version. Cases with a version
        // other than 0 or 1 were refused above and never get here.
        const size_t headerSize = c.bytes[4] == 1 ? 44 : 24;
        const size_t trailerSize = c.bytes[4] == 1 ? 0 : 2;
        // The length follows from the file's size, not from a stored field: the version 1 file cut
        // by one byte reports 63 payload bytes, and those 63 are compared below.
        Bytes payload(static_cast<size_t>(in.GetLength()));
        // With true as the last argument the payload is checked as it is read, so a file opened
        // lazily must now give the code of the eager column.
        EXPECT_EQ(in.ReadPayload(payload.data(), payload.size(), true), c.eager) << c.label;
        EXPECT_EQ(payload,
                  Bytes(c.bytes.begin() + static_cast<ptrdiff_t>(headerSize),
                        c.bytes.end() - static_cast<ptrdiff_t>(trailerSize)))
            << c.label;
        if (c.eager == 0) {
            // The metadata holds the CRC-32 of the payload in both versions, although a version 0
            // file ends in only two checksum bytes.
            EXPECT_EQ(meta.GetCRC(), Pryd::CRC::Crc32(payload.data(), payload.size())) << c.label;
        }
        // Without the check even a broken payload is delivered with result 0.
        EXPECT_EQ(in.ReadPayload(payload.data(), payload.size(), false), 0) << c.label << " unchecked";
        // Asking for one byte more than the container holds must give a nonzero code, not a short
        // read.
        EXPECT_NE(in.ReadPayload(payload.data(), payload.size() + 1, false), 0) << c.label << " too long";
    }
}

// The lower bound of version 0: 24 header bytes, no payload and 2 trailer bytes make 26. Position
// 0 is then also the end, so seeking there is valid, a read gives 0 bytes, and the CRC-32 of no
// bytes is 0.
TEST(Container, SmallestVersion0FileHasAnEmptyPayload)
{
    Sandbox box;
    CMetaData meta(0, 0, "", CMetaData::NoCRC, -1, TypeSample, wxDateTime(), 100, 0);
    ASSERT_TRUE(WriteContainer(box.Path("e"), meta, 0, Bytes()));
    EXPECT_EQ(box.Read("e").size(), 26u);
    CMetaData back;
    ROROFileInputStream in(box.Path("e"), &back, false);
    ASSERT_EQ(in.GetResult(), 0);
    EXPECT_EQ(back.GetSize(), 0);
    EXPECT_EQ(in.SeekI(0), 0);
    uint8_t b[4];
    EXPECT_EQ(in.Read(b, 4).LastRead(), 0u);
    EXPECT_EQ(back.GetCRC(), 0u);
}

// A lazily opened stream installs itself in its metadata as the hook that computes the CRC when
// first asked. The test follows that hook through copies, through a second stream that takes it
// over, and past the destruction of each stream.
TEST(Container, LazyVersion0HookAndItsLifetime)
{
    Sandbox box;
    CMetaData meta(0, 0, "", CMetaData::NoCRC, -1, TypeSample, wxDateTime(), 100, 0);
    const Bytes payload = Payload(300);
    ASSERT_TRUE(WriteContainer(box.Path("z"), meta, 0, payload));
    const uint32_t want = Pryd::CRC::Crc32(payload.data(), payload.size());

    // The record a has to outlive both streams, since they use it until they are destroyed, and it
    // is examined once more after the block.
    CMetaData a, copyAfter;
    {
        auto in = std::make_unique<ROROFileInputStream>(box.Path("z"), &a, true);
        ASSERT_EQ(in->GetResult(), 0);
        // Has to be copied before anything asks a for its CRC: a copy that already held the value
        // would not need its hook, and the last check in the block would prove nothing.
        copyAfter = a;     // CRC not yet known, the first stream as hook
        CMetaData copy(a); // shares the stream as its hook
        EXPECT_EQ(copy.GetCRC(), want);
        // A second stream on the same record takes over the hook; destroying
        // the first must not clear the second's.
        auto second = std::make_unique<ROROFileInputStream>(box.Path("z"), &a, true);
        in.reset();
        EXPECT_TRUE(a.HasCRCHook(second.get()));
        EXPECT_EQ(a.GetCRC(), want);
        // copyAfter still points at the first stream, which is gone.
        EXPECT_EQ(copyAfter.GetCRC(), CMetaData::NoCRC);
    }
    EXPECT_EQ(a.GetCRCHook(), &CDummyHook::Get());
}

// The destructor does not finish the file. Without Close() the reader finds no valid magic and
// answers 7, the same code as for a wrong magic, so a half-written file can't pass for a complete
// one.
TEST(Container, DroppedWithoutCloseReadsAsTagError)
{
    Sandbox box;
    CMetaData meta;
    {
        ROROFileOutputStream out(box.Path("d"), &meta, 1);
        const Bytes p = Payload(50);
        out.Write(p.data(), p.size());
        // The writer's position counts payload bytes only, while its length counts the whole file:
        // 44 + 50 = 94.
        EXPECT_EQ(out.TellO(), 50);
        EXPECT_EQ(out.GetLength(), 94);
    }
    CMetaData back;
    ROROFileInputStream in(box.Path("d"), &back, false);
    EXPECT_EQ(in.GetResult(), 7);
}

// Writing over earlier payload bytes must keep the rest and still give a matching CRC. Seeking to
// 4 and writing two bytes changes payload bytes 4 and 5, from 31 and 38 to 0xEE. The position is
// then 6, yet all 16 bytes remain, and the check at opening passes, so the stored CRC describes
// the final bytes and not the sequence of writes.
TEST(Container, SeekOverwritesPayload)
{
    Sandbox box;
    CMetaData meta(0, 0, "", CMetaData::NoCRC, -1, TypeSample, wxDateTime(), 100, 0);
    {
        ROROFileOutputStream out(box.Path("s"), &meta, 1);
        const Bytes p = Payload(16);
        out.Write(p.data(), p.size());
        EXPECT_EQ(out.SeekO(4), 4);
        const uint8_t x[2] = {0xEE, 0xEE};
        out.Write(x, 2);
        ASSERT_TRUE(out.Close());
        EXPECT_TRUE(out.Close()); // a second close changes nothing
    }
    CMetaData back;
    ROROFileInputStream in(box.Path("s"), &back, false);
    ASSERT_EQ(in.GetResult(), 0);
    Bytes want = Payload(16);
    want[4] = want[5] = 0xEE;
    EXPECT_EQ(ReadAll(in), want);
}

// A path that can't be opened gives 5 from both streams. The writer's Close() has to report
// failure too, because WriteContainer and other callers rely on its return value.
TEST(Container, UnwritableFile)
{
    CMetaData meta;
    ROROFileOutputStream out("/nonexistent/dir/x.vpno", &meta, 1);
    EXPECT_EQ(out.GetResult(), 5);
    EXPECT_FALSE(out.IsOk());
    EXPECT_FALSE(out.Close());

    ROROFileInputStream in("/nonexistent/dir/x.vpno", &meta, false);
    EXPECT_EQ(in.GetResult(), 5);
    EXPECT_FALSE(in.IsOk());
}

TEST(Container, ShortWriteIsAFailureAndLeavesNoValidContainer)
{
    Sandbox box;
    CMetaData meta(0, 0, "", CMetaData::NoCRC, -1, TypeSample, wxDateTime(), 100, 0);
    // A file-size limit makes the disk "full" after 100 bytes.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write fails with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The 100 bytes
    // leave room for the 44-byte header and 56 of the 1000 payload bytes.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Carried out of the block so that they can be checked after the limit and the signal are back
    // to normal.
    bool closed = true;
    int result = 0;
    {
        ROROFileOutputStream out(box.Path("full"), &meta, 1);
        const Bytes p = Payload(1000);
        out.Write(p.data(), p.size());
        EXPECT_LT(out.LastWrite(), p.size());
        closed = out.Close();
        result = out.GetResult();
    }
    // Must come after the writer is gone and before anything else writes, because the limit holds
    // for every file of the process, not just this one.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(closed);
    EXPECT_EQ(result, 12);

    CMetaData back;
    ROROFileInputStream in(box.Path("full"), &back, false);
    // The same code as for a file dropped without Close(): a failed close must not leave a valid
    // magic behind.
    EXPECT_EQ(in.GetResult(), 7);
}

namespace {

// What one lazy read of a file came to. A result still at -1 means that no read took place,
// because the opening was refused or the seek failed; delivered leaves out bytes that were
// skipped.
struct SLazyRead
{
    int open = -1;
    size_t delivered = 0;
    int result = -1;
};

// Opens the file lazily and reads its payload to the end in chunks of
// `chunk` bytes; with `skip`, seeks over the first bytes of the payload first.
SLazyRead ReadLazily(const wxString& path, size_t chunk, int64_t skip = 0)
{
    SLazyRead r;
    CMetaData meta;
    ROROFileInputStream in(path, &meta, true);
    r.open = in.GetResult();
    if (r.open != StreamOk)
        return r;
    if (skip > 0 && in.SeekI(skip) < 0)
        return r;
    Bytes buf(chunk);
    for (;;) {
        const size_t n = in.Read(buf.data(), buf.size()).LastRead();
        if (n == 0)
            break;
        r.delivered += n;
    }
    // Asked only after the read that returned 0, since a checksum error found at the end is not
    // known before that read.
    r.result = in.GetResult();
    return r;
}

} // namespace

TEST(Container, LazyReaderReportsABrokenPayloadWhenItReachesTheEnd)
{
    Sandbox box;
    const Bytes payload = Payload(64);
    for (int version : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        CMetaData meta(1, 2, "", CMetaData::NoCRC, -1, TypeSample, wxDateTime(), 100, 0);
        ASSERT_TRUE(WriteContainer(box.Path("c"), meta, version, payload));
        const Bytes whole = box.Read("c");
        const size_t header = version == 1 ? 44 : 24;

        // Intact, read in any chunk size and after a seek: every byte, no error.
        for (size_t chunk : {size_t(1), size_t(7), size_t(64), size_t(4096)}) {
            // The sizes cover single bytes, a chunk that leaves a rest (64 = 9 * 7 + 1), the exact
            // payload length and a chunk larger than the file.
            const SLazyRead r = ReadLazily(box.Path("c"), chunk);
            EXPECT_EQ(r.open, StreamOk);
            EXPECT_EQ(r.delivered, payload.size()) << chunk;
            EXPECT_EQ(r.result, StreamOk) << chunk;
        }
        // The 10 skipped bytes are not delivered, but the check at the end must still take them
        // into account, or an intact file would be reported as broken.
        const SLazyRead skipped = ReadLazily(box.Path("c"), 7, 10);
        EXPECT_EQ(skipped.delivered, payload.size() - 10);
        EXPECT_EQ(skipped.result, StreamOk);

        // Every truncation that still opens, and every bit flipped in what the
        // checksum covers (the CRC field of version 1, the header and trailer
        // of version 0): opened lazily they open, and the read that reaches
        // the end delivers nothing and reports the checksum error.
        std::vector<std::pair<std::string, Bytes>> broken;
        // Starts at the smallest file that opens, so the first cut has an empty payload. Each
        // version gives 64 cuts: 44 to 107 bytes for version 1, and 26 to 89 for version 0.
        for (size_t n = (version == 1 ? 44 : 26); n < whole.size(); ++n)
            broken.emplace_back("cut to " + std::to_string(n), Bytes(whole.begin(), whole.begin() + n));
        // In version 1 this leaves the CRC field at 24 to 27 and the payload from 44 on; in
        // version 0, everything from byte 8 to the last trailer byte.
        const size_t firstCovered = version == 1 ? 24 : 0;
        for (size_t at = firstCovered; at < whole.size(); ++at) {
            if (version == 1 && at >= 28 && at < header)
                continue; // reserved bytes of the version-1 header are not covered
            if (at < 8)
                continue; // magic and header version are refused at open
            for (int bit = 0; bit < 8; ++bit) {
                Bytes b = whole;
                b[at] ^= static_cast<uint8_t>(1 << bit);
                broken.emplace_back("byte " + std::to_string(at) + " bit " + std::to_string(bit), b);
            }
        }
        int opened = 0;
        for (const auto& [label, bytes] : broken) {
            const wxString path = box.Write("broken", bytes);
            // The payload length of this damaged file, not of the intact one: version 0 cut to 26
            // bytes gives 26 - 24 - 2 = 0.
            const size_t length = bytes.size() - header - (version == 1 ? 0 : 2);
            for (size_t chunk : {size_t(7), size_t(4096)}) {
                const SLazyRead r = ReadLazily(path, chunk);
                if (r.open != StreamOk)
                    continue; // refused at open: nothing to report later
                ++opened;
                EXPECT_EQ(r.result, StreamErrChecksum) << label << " chunk " << chunk;
                // With no payload nothing can be delivered, and 0 < 0 would fail although the
                // reader did right.
                if (length > 0) {
                    EXPECT_LT(r.delivered, length) << label << " chunk " << chunk;
                }
            }
            // Reached after a seek over bytes it never read, the end still tells.
            const SLazyRead afterSeek = ReadLazily(path, 7, 5);
            // For payloads under 5 bytes the seek fails and the result stays -1; at exactly 5
            // nothing is left to read. Neither case says anything about the check.
            if (afterSeek.open == StreamOk && length > 5) {
                EXPECT_EQ(afterSeek.result, StreamErrChecksum) << label << " after a seek";
            }
        }
        // Keeps the loop from passing because everything was refused at opening. Each broken file
        // is read with two chunk sizes, so version 1, with 64 cuts and 68 * 8 = 544 flips, can
        // reach 1216, and more than 608 must open.
        EXPECT_GT(opened, int(broken.size())) << "most broken files open lazily";
    }
}
