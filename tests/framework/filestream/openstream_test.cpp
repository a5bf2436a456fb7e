/*
 * Checks how OpenInputStream tells containers, raw sound files and plain files apart, and what it
 * puts into the metadata for each. The files come from WriteContainerOf and MakeSoundFile.
 * GetKind() then gives 1 for a container, 2 for a raw sound file and 0 for anything else. Further
 * tests cover CVSPFileInputStream by itself, sound files held inside a container, the converter
 * for bank and location, and the rule that a file is opened just once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

#include "fixtures.h"
#include "framework/filestream/openstream.h"
#include "framework/filestream/rorofile.h"
#include "framework/filestream/vspfile.h"

using namespace Kolm::FileStream;

namespace {

// The version argument goes into the metadata, while the container's header version is fixed at 1.
// Bank 2 and location 9 are the values that later tests expect either unchanged, converted or
// replaced.
wxString WriteContainerOf(const Sandbox& box, const std::string& name, const Bytes& payload, const SFileType& type,
                          int version)
{
    CMetaData meta(2, 9, "", CMetaData::NoCRC, -1, type, wxDateTime(), version, 0);
    ROROFileOutputStream out(box.Path(name), &meta, 1);
    out.Write(payload.data(), payload.size());
    EXPECT_TRUE(out.Close());
    return box.Path(name);
}

// Moves the bank by 10 and the location by 1, two different amounts, so that mixed-up results
// would show, and keeps the type and kind it was called with.
class CShiftConvert : public IConvert
{
public:
    int Convert(const SFileType& type, int kind, int, int bank, int location, int* newBank, int* newLocation) override
    {
        seenType = type;
        seenKind = kind;
        *newBank = bank + 10;
        *newLocation = location + 1;
        return 0;
    }
    SFileType seenType;
    int seenKind = -1;
};

} // namespace

TEST(SoundFile, RawSoundFileFieldsAndChecks)
{
    Sandbox box;
    const Bytes good = MakeSoundFile(0x0440, 0x0440, 17, 3, 5);
    Bytes corrupt = good;
    // Changes one data byte without updating the stored sum, so only the checksum can reveal it.
    corrupt.back() ^= 0x10;

    struct Case
    {
        const char* label;
        Bytes bytes;
        int eager;
        int lazy;
    };
    // The 60-byte file shows the order of the checks: checked at opening it fails on the sum first
    // and gives 3, while lazily the sum is put off and the incomplete record gives 2. Versions
    // that are not accepted give 2 either way, because the sum of those files is right.
    const Case cases[] = {
        {"good", good, 0, 0},
        {"data changed after writing", corrupt, 3, 0},
        {"record version not accepted", MakeSoundFile(0x0440, 0x0406, 1, 0, 1), 2, 2},
        {"header version not accepted", MakeSoundFile(0x0422, 0x0440, 1, 0, 1), 2, 2},
        {"cut inside the record", Bytes(good.begin(), good.begin() + 60), 3, 2},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 10), 2, 2},
    };
    for (const Case& c : cases) {
        const wxString path = box.Write("p.vsp", c.bytes);
        for (bool lazy : {false, true}) {
            CMetaData meta;
            CVSPFileInputStream in(path, &meta, lazy);
            EXPECT_EQ(in.GetResult(), lazy ? c.lazy : c.eager) << c.label << (lazy ? " lazy" : "");
        }
    }

    CMetaData meta;
    CVSPFileInputStream in(box.Write("Upright.vsp", good), &meta, false);
    ASSERT_EQ(in.GetResult(), 0);
    EXPECT_EQ(in.GetKind(), 2);
    EXPECT_EQ(meta.GetVersion(), 1088); // the field 0x0440 as a plain number
    EXPECT_EQ(meta.GetType(), TypeSound);
    // Unlike a container, a raw sound file counts as payload from its first byte, headers
    // included: 22 + 103 + 40 = 165.
    EXPECT_EQ(meta.GetSize(), static_cast<int>(good.size()));
    EXPECT_EQ(meta.GetBank(), 17);
    // The record stores the location plus one, here 5. The file below stores 0, which reads back
    // as -1, no location.
    EXPECT_EQ(meta.GetLocation(), 4);
    EXPECT_EQ(meta.GetCategory(), -1);
    EXPECT_EQ(meta.GetName(), "Upright");
    EXPECT_EQ(in.TellI(), 0);

    CMetaData noLoc;
    CVSPFileInputStream none(box.Write("n.vsp", MakeSoundFile(0x0450, 0x0410, 0, 0, 0)), &noLoc, false);
    ASSERT_EQ(none.GetResult(), 0);
    EXPECT_EQ(noLoc.GetLocation(), -1);
}

TEST(SoundFile, VersionHelpers)
{
    // Each hex digit is read as a decimal digit, so 0x0464 becomes 464. In 0x1440 the top digit is
    // masked off, leaving 440.
    EXPECT_EQ(DecodeBcd3(0x0464), 464);
    EXPECT_EQ(DecodeBcd3(0x1440), 440); // only the low 12 bits
    struct Case
    {
        int bcd;
        bool ok;
        int major;
    };
    const Case cases[] = {{440, true, 4}, {450, true, 5}, {464, true, 6}, {425, false, 0xFFFF}, {0, false, 0xFFFF}};
    for (const Case& c : cases) {
        // Starts at 0 to show that a refused version also writes the output, setting it to 0xFFFF
        // instead of leaving it alone.
        int major = 0;
        EXPECT_EQ(MajorFromBcdVersion(c.bcd, &major), c.ok) << c.bcd;
        EXPECT_EQ(major, c.major) << c.bcd;
    }
}

TEST(OpenInputStream, TellsTheThreeKindsApart)
{
    Sandbox box;
    Bytes mbinShort = {'M', 'B', 'I', 'N'};
    mbinShort.resize(20, 0);
    Bytes mbinV3 = {'M', 'B', 'I', 'N', 3, 0, 0, 0};
    mbinV3.resize(60, 0);
    Bytes mbinV1Cut = {'M', 'B', 'I', 'N', 1, 0, 0, 0};
    mbinV1Cut.resize(30, 0);

    struct Case
    {
        const char* label;
        std::string name;
        Bytes bytes;
        int result;
        int kind;
    };
    // The magic alone does not make a container: 20 bytes are fewer than the smallest header, so
    // that file counts as plain and opens without error. With 30 bytes the version can be read, so
    // the file is a container, cut short of its 44 header bytes. The sound file is recognised by
    // its content although its extension belongs to another type.
    const Case cases[] = {
        {"MBIN but 20 bytes", "a.bin", mbinShort, 0, 0},
        {"MBIN with header version 3", "b.bin", mbinV3, 8, 1},
        {"MBIN version 1 shorter than its header", "c.bin", mbinV1Cut, 17, 1},
        {"raw sound file", "d.vpno", MakeSoundFile(0x0440, 0x0440, 1, 0, 1), 0, 2},
        {"text file", "e.txt", Bytes{'h', 'i'}, 0, 0},
        {"empty file", "f", Bytes{}, 0, 0},
    };
    for (const Case& c : cases) {
        // The stream uses the metadata until it goes.
        CMetaData meta;
        std::unique_ptr<CVeskFileInputStreamBase> s;
        EXPECT_EQ(OpenInputStream(box.Write(c.name, c.bytes), s, &meta, nullptr, false), c.result) << c.label;
        // A stream is handed back even when the result is an error, so the kind can still be asked
        // for.
        ASSERT_TRUE(s) << c.label;
        EXPECT_EQ(s->GetKind(), c.kind) << c.label;
    }

    const wxString container = WriteContainerOf(box, "g.vsmp", Bytes(30, 1), TypeSample, 300);
    CMetaData meta;
    std::unique_ptr<CVeskFileInputStreamBase> s;
    // Opened lazily, the header fields are still filled in at once; only the checksum is put off.
    EXPECT_EQ(OpenInputStream(container, s, &meta, nullptr, true), 0);
    EXPECT_EQ(s->GetKind(), 1);
    EXPECT_EQ(meta.GetVersion(), 300);
}

// How often the process opened the file while the call ran. Two like
// events in a row are told as one: the reads and closes watched as well keep
// apart any two opens with a read or a close between them.
static int OpensDuring(const wxString& path, const std::function<void()>& call)
{
    // Without IN_NONBLOCK the last read below would wait for further events. With it, read()
    // returns -1 once the queue is empty, and that ends the loop.
    const int watch = inotify_init1(IN_NONBLOCK);
    EXPECT_GE(watch, 0);
    // The watch is set on the file itself, so the file must exist before this call.
    EXPECT_GE(inotify_add_watch(watch, path.fn_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE), 0);
    call();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opens += (event->mask & IN_OPEN) ? 1 : 0;
            // Events vary in size: a fixed part, then len bytes for a name. Stepping by the fixed
            // size alone could land inside an event.
            at += sizeof(inotify_event) + event->len;
        }
    close(watch);
    return opens;
}

TEST(OpenInputStream, EachKindOpensItsFileOnceAndReadsFromItsStart)
{
    Sandbox box;
    const Bytes payload = {'p', 'a', 'y', 'l', 'o', 'a', 'd', 1, 2, 3};
    const wxString container = WriteContainerOf(box, "a.vsmp", payload, TypeSample, 300);
    const Bytes sound = MakeSoundFile(0x0440, 0x0440, 1, 0, 1);
    const Bytes shortText = {'h', 'i'};
    const Bytes longText(300, 't');
    struct Case
    {
        const char* label;
        wxString path;
        bool lazy;
        Bytes read; // what the stream reads from its start
    };
    const Case cases[] = {
        {"container, checked at once", container, false, payload},
        {"container, checked lazily", container, true, payload},
        {"raw sound file", box.Write("b.vpno", sound), false, sound},
        {"raw sound file, checked lazily", box.Write("c.vpno", sound), true, sound},
        // The probe's read of a header stops at this file's end.
        {"plain file shorter than a header", box.Write("d.txt", shortText), false, shortText},
        {"plain file longer than a header", box.Write("e.txt", longText), false, longText},
        {"empty file", box.Write("f", Bytes{}), false, Bytes{}},
    };
    for (const Case& c : cases) {
        CMetaData meta;
        std::unique_ptr<CVeskFileInputStreamBase> s;
        int result = -1;
        // Exactly one opening is allowed, so the probe for the kind and the stream that is handed
        // out must share one file handle.
        EXPECT_EQ(OpensDuring(c.path, [&] { result = OpenInputStream(c.path, s, &meta, nullptr, c.lazy); }), 1)
            << c.label;
        EXPECT_EQ(result, 0) << c.label;
        ASSERT_TRUE(s) << c.label;
        // Eight bytes more than expected, so that a stream delivering too much, such as a
        // container's trailing bytes, shows in the comparison instead of being cut off.
        Bytes got(c.read.size() + 8);
        // A single read starting right after opening: it fails if the probe or the checksum has
        // left the position anywhere but at the start.
        s->Read(got.data(), got.size());
        got.resize(s->LastRead());
        EXPECT_EQ(got, c.read) << c.label;
    }
}

TEST(OpenInputStream, PlainFileAndMissingFile)
{
    Sandbox box;
    CMetaData meta;
    std::unique_ptr<CVeskFileInputStreamBase> s;
    ASSERT_EQ(OpenInputStream(box.Write("Strings.abcdef", Bytes(5, 'x')), s, &meta, nullptr, false), 0);
    // A plain file gets its type from the extension, cut to four characters, so abcdef becomes
    // abcd. Its version is 0, while bank, location and category stay at -1.
    EXPECT_EQ(meta.GetType(), SFileType("abcd"));
    EXPECT_EQ(meta.GetVersion(), 0);
    EXPECT_EQ(meta.GetBank(), -1);
    EXPECT_EQ(meta.GetLocation(), -1);
    EXPECT_EQ(meta.GetCategory(), -1);
    EXPECT_EQ(meta.GetSize(), 5);
    EXPECT_EQ(meta.GetName(), "Strings");

    // A hidden name with nothing after its dot is read inside its bounds.
    CMetaData hidden;
    ASSERT_EQ(OpenInputStream(box.Write(".vsp", Bytes(3, 'y')), s, &hidden, nullptr, false), 0);
    EXPECT_EQ(hidden.GetType(), TypeNone);

    std::unique_ptr<CVeskFileInputStreamBase> none;
    // A missing file gives 15 here, not the 5 that ROROFileInputStream reports by itself, and
    // leaves the pointer empty, so callers have to check the result before using the stream.
    EXPECT_EQ(OpenInputStream(box.Path("missing.vpno"), none, &meta, nullptr, false), 15);
    EXPECT_EQ(StreamResultText(15), "Stream error");
    EXPECT_FALSE(none);
}

TEST(OpenInputStream, ContainerHoldingASoundFile)
{
    Sandbox box;
    struct Case
    {
        const char* label;
        uint16_t header;
        int containerVersion;
        SFileType type;
        int result;
        int version;
        int bank;
    };
    // For the sound types a version of -1 is filled in from the major of the sound file's header:
    // major 5 gives 520, 6 gives 620 and the fallback 8 gives 820. A version already set, like
    // 777, is kept. The bank comes from the sound file either way, 42 replacing the container's 2.
    // With TypeSample the payload is not looked at, so -1 and 2 remain.
    const Case cases[] = {
        {"version from the sound file", 0x0450, -1, TypePiano, 0, 520, 42},
        {"own version kept", 0x0450, 777, TypePiano, 0, 777, 42},
        {"sound type", 0x0464, -1, TypeSound, 0, 620, 42},
        // A header version without a major of its own counts as major 8.
        {"older header version", 0x0425, -1, TypePiano, 0, 820, 42},
        {"not a sound type: left alone", 0x0425, -1, TypeSample, 0, -1, 2},
    };
    for (const Case& c : cases) {
        const wxString path =
            WriteContainerOf(box, "c", MakeSoundFile(c.header, 0x0440, 42, 2, 1), c.type, c.containerVersion);
        // The stream uses the metadata until it goes.
        CMetaData meta;
        std::unique_ptr<CVeskFileInputStreamBase> s;
        EXPECT_EQ(OpenInputStream(path, s, &meta, nullptr, false), c.result) << c.label;
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetResult(), 0) << c.label; // the container itself is fine
        EXPECT_EQ(meta.GetVersion(), c.version) << c.label;
        EXPECT_EQ(meta.GetBank(), c.bank) << c.label;
        // Looking into the payload for the sound file's fields must not move the position that the
        // caller starts reading from.
        EXPECT_EQ(s->TellI(), 0) << c.label;
    }

    // A bad magic inside the payload.
    Bytes bad = MakeSoundFile(0x0450, 0x0440, 42, 2, 1);
    bad[0] = 'X';
    CMetaData meta;
    std::unique_ptr<CVeskFileInputStreamBase> s;
    // The container's own checksum matches here, so the 7 can only come from looking at the sound
    // file inside it.
    EXPECT_EQ(OpenInputStream(WriteContainerOf(box, "x", bad, TypePiano, -1), s, &meta, nullptr, false), 7);
    // A header version outside the accepted ones.
    CMetaData meta8;
    EXPECT_EQ(OpenInputStream(WriteContainerOf(box, "y", MakeSoundFile(0x0422, 0x0440, 1, 0, 1), TypePiano, -1), s,
                              &meta8, nullptr, false),
              8);
    // The error about the inner sound file is only in the return value of OpenInputStream; the
    // stream itself reports 0, because the container is intact. A caller that asks only the stream
    // would miss it.
    EXPECT_EQ(s->GetResult(), 0);
}

TEST(OpenInputStream, ConverterMovesBankAndLocation)
{
    Sandbox box;
    const wxString path = WriteContainerOf(box, "c.vsmp", Bytes(30, 1), TypeSample, 100);
    CMetaData meta;
    std::unique_ptr<CVeskFileInputStreamBase> s;
    CShiftConvert conv;
    ASSERT_EQ(OpenInputStream(path, s, &meta, &conv, false), 0);
    EXPECT_EQ(conv.seenType, TypeSample);
    EXPECT_EQ(conv.seenKind, 1);
    // The converter gets the values read from the file, and its answers replace them in the
    // metadata: bank 2 + 10 = 12 and location 9 + 1 = 10.
    EXPECT_EQ(meta.GetBank(), 12);
    EXPECT_EQ(meta.GetLocation(), 10);

    CMetaData plain;
    // The default converter leaves both values as stored, which for this file gives what passing
    // no converter would.
    ASSERT_EQ(OpenInputStream(path, s, &plain, &IConvert::GetDefault(), false), 0);
    EXPECT_EQ(plain.GetBank(), 2);
    EXPECT_EQ(plain.GetLocation(), 9);
}
