/*
 * Checks the file type tag and the metadata record without touching files. CCountingHook stands in
 * for a stream that computes a CRC on demand, so the tests can count how often CMetaData asks its
 * hook and see what happens once the hook is gone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "framework/filestream/filetype.h"
#include "framework/filestream/metadata.h"

using namespace Kolm::FileStream;

TEST(FileType, ConstructionFromTextAndPackedValue)
{
    struct Case
    {
        const char* label;
        SFileType got;
        SFileType want;
    };
    // Text is cut to four characters, and a packed value ends at its first zero byte: 0x76007071
    // yields only the v, whatever follows.
    const Case cases[] = {
        {"extension longer than four", SFileType(wxString("vsmp3")), TypeSample},
        {"fourth format type", SFileType(wxString(ExtSample4)), TypeSample},
        {"empty text", SFileType(wxString()), TypeNone},
        {"round trip of a three-letter tag", SFileType(TypeSound.ToInt()), TypeSound},
        {"stops at the first zero byte", SFileType(uint32_t(0x76007071)), SFileType("v")},
        {"signed packed value", SFileType(int32_t(0x76706E6F)), TypePiano},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.label;

    // The first character sits in the highest byte, and a shorter tag is filled with zeros at the
    // low end.
    EXPECT_EQ(TypePiano.ToInt(), 0x76706E6Fu);
    EXPECT_EQ(TypeSound.ToInt(), 0x76737000u);
    EXPECT_EQ(TypeSound.ToString(), "vsp");
    EXPECT_EQ(AnyFileType().ToString(), "*");
    EXPECT_NE(TypePiano, TypePedal);
    // A tag is also a C string.
    EXPECT_STREQ(TypeSound.text, "vsp");
}

TEST(FileType, NonAsciiTagUsesWindows1252)
{
    // Each accented letter takes two bytes in UTF-8 but one in the tag, 0xE9, so the three
    // characters pack to E9 74 E9 00.
    const SFileType t(wxString::FromUTF8("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(static_cast<unsigned char>(t.text[0]), 0xE9);
    EXPECT_EQ(t.ToInt(), 0xE974E900u);
    EXPECT_EQ(t.ToString(), wxString::FromUTF8("\xC3\xA9t\xC3\xA9"));
}

namespace {

// With a nonzero result it reports failure and hands out NoCRC instead of its value.
class CCountingHook : public CMetaData::ILazyCRC
{
public:
    explicit CCountingHook(uint32_t value, int result = 0) : m_value(value), m_result(result) {}
    int ComputeCRC(uint32_t* crc) override
    {
        ++calls;
        *crc = m_result == 0 ? m_value : CMetaData::NoCRC;
        return m_result;
    }
    int calls = 0;

private:
    uint32_t m_value;
    int m_result;
};

} // namespace

TEST(MetaData, DefaultsAndClear)
{
    CMetaData m;
    EXPECT_EQ(m.GetBank(), -1);
    EXPECT_EQ(m.GetLocation(), -1);
    EXPECT_EQ(m.GetCRC(), CMetaData::NoCRC);
    EXPECT_EQ(m.GetSize(), -1);
    EXPECT_EQ(m.GetVersion(), -1);
    EXPECT_EQ(m.GetCategory(), -1);
    EXPECT_EQ(m.GetType(), TypeNone);
    EXPECT_FALSE(m.GetDate().IsValid());
    EXPECT_EQ(m.GetCRCHook(), &CDummyHook::Get());

    CMetaData f(3, 7, "Grand", 0x1234, 99, TypePiano, wxDateTime::Now(), 520, 4);
    // Clear() keeps bank and location and resets the rest. The date becomes a valid one of value
    // 0, not an invalid one, so IsValid() alone can't tell whether there is a date worth stamping
    // on a file.
    f.Clear();
    EXPECT_EQ(f.GetBank(), 3);
    EXPECT_EQ(f.GetLocation(), 7);
    EXPECT_TRUE(f.GetName().empty());
    EXPECT_EQ(f.GetCRC(), CMetaData::NoCRC);
    EXPECT_EQ(f.GetType(), TypeNone);
    EXPECT_TRUE(f.GetDate().IsValid());
    EXPECT_EQ(f.GetDate().GetValue(), 0);
    // The cleared date is not a date to stamp on a file.
    EXPECT_FALSE(CMetaData::IsRealDate(f.GetDate()));
    EXPECT_TRUE(CMetaData::IsRealDate(wxDateTime::Now()));
}

TEST(MetaData, CopiesKeepTheirOwnNames)
{
    CMetaData original(0, 1, wxString::FromUTF8("Fl\xC3\xBCgel"), 0, 10, TypePiano, wxDateTime::Now(), 100, 0);
    CMetaData copy = original, cleared = original;
    copy.SetName("Upright");
    cleared.Clear();
    EXPECT_EQ(original.GetName(), wxString::FromUTF8("Fl\xC3\xBCgel"));
    EXPECT_EQ(copy.GetName(), "Upright");
    EXPECT_EQ(cleared.GetName(), "");
    original = copy;
    copy.SetName("");
    EXPECT_EQ(original.GetName(), "Upright");
    EXPECT_EQ(copy.GetName(), "");
}

TEST(MetaData, HookComputesOnceAndIsAskedAgainAfterFailure)
{
    CCountingHook good(0xCAFE);
    CMetaData m;
    m.SetCRCHook(&good);
    EXPECT_EQ(m.GetCRC(), 0xCAFEu);
    EXPECT_EQ(m.GetCRC(), 0xCAFEu);
    // The second GetCRC() is answered from the stored value; a failed computation, below, is not
    // stored, so that hook is called both times.
    EXPECT_EQ(good.calls, 1);

    CCountingHook bad(0, 3);
    CMetaData b;
    b.SetCRCHook(&bad);
    EXPECT_EQ(b.GetCRC(), CMetaData::NoCRC);
    EXPECT_EQ(b.GetCRC(), CMetaData::NoCRC);
    EXPECT_EQ(bad.calls, 2);

    // A null hook is replaced by the shared dummy, so GetCRCHook() still returns a usable object.
    b.SetCRCHook(nullptr);
    EXPECT_EQ(b.GetCRC(), CMetaData::NoCRC);
    EXPECT_EQ(b.GetCRCHook(), &CDummyHook::Get());
}

TEST(MetaData, CopyOutlivingItsHookReadsAsNoHook)
{
    // Declared outside the block so that it outlives both the hook and the record it was copied
    // from.
    CMetaData copy;
    {
        auto hook = std::make_unique<CCountingHook>(0xBEEF);
        CMetaData original;
        original.SetCRCHook(hook.get());
        copy = original;
        EXPECT_TRUE(copy.HasCRCHook(hook.get()));
    }
    // The hook is gone: no call into freed memory, just "no CRC".
    EXPECT_EQ(copy.GetCRC(), CMetaData::NoCRC);
    EXPECT_EQ(copy.GetCRCHook(), &CDummyHook::Get());

    // A live hook is shared by copies.
    CCountingHook live(0x42);
    CMetaData a;
    a.SetCRCHook(&live);
    CMetaData b(a);
    EXPECT_EQ(b.GetCRC(), 0x42u);
    EXPECT_EQ(live.calls, 1);
}
