/*
 * Reads and writes the category section between the stream and the sample model. Read lets
 * AcceptSection find and check the section, which leaves the stream at the body, and only then
 * creates the category, so a refused section adds none to the model. Write puts the fields in the
 * order Read expects and leaves padding and the final size to SectionWriter.
 */
#include "framework/codec/sectioncategory.h"

#include <algorithm>

namespace Kolm::Codec::VM1 {

namespace {

constexpr size_t kMaxWrittenText = 64;

// One length byte and then that many characters, so up to 255 are accepted although WriteText
// stores at most 64.
std::string ReadText(ROroStream& stream)
{
    const size_t n = stream.GetU8();
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(stream.GetU8());
    return s;
}

void WriteText(ROroStream& stream, const std::string& text)
{
    const size_t n = std::min(text.size(), kMaxWrittenText);
    stream.PutU8(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i)
        stream.PutU8(static_cast<uint8_t>(text[i]));
}

} // namespace

int CSectionCategory::Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream)
{
    // Returns before any search, so the stream is not touched.
    if (format.type == 1) {
        m_data.CreateCategory();
        return kSectionOk;
    }
    if (format.type < 2 || format.type > 4)
        return kSectionTypeNotHandled;
    SectionReader reader(stream, format.type);
    const int r = AcceptSection(reader, SelectChunkVersion(ESection::Cat, format));
    if (r != kSectionOk)
        return r;
    SSmpCategory& c = m_data.CreateCategory();
    c.category = static_cast<int32_t>(stream.GetU8());
    c.subCategory = static_cast<uint8_t>(stream.GetU8());
    if (format.type == 2) {
        c.byte1 = static_cast<uint8_t>(stream.GetU8());
        c.byte2 = static_cast<uint8_t>(stream.GetU8());
        c.byte3 = static_cast<int32_t>(stream.GetU8());
        c.text1 = ReadText(stream);
        c.text2 = ReadText(stream);
    }
    SkipPadding(stream, params);
    return kSectionOk;
}

void CSectionCategory::Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream)
{
    const SSmpCategory* c = m_data.GetCategory();
    if (c == nullptr || format.type < 2 || format.type > 4)
        return;
    SectionWriter writer(stream, params, format, SelectChunkVersion(ESection::Cat, format));
    if (!writer.Begin())
        return;
    if (format.type == 2) {
        // The older instruments know fewer categories: fold the newer ones.
        int32_t cat = c->category;
        int32_t sub = c->subCategory;
        // Tests the category before it is folded below: 16 with sub-category 5 is written as 14
        // with 0. After folding, 16 and 17 could no longer be told from a genuine 14 or 7.
        // Category 18 keeps its sub-category.
        if (cat == 16 || cat == 17 || (cat == 10 && sub >= 3 && sub <= 7))
            sub = 0;
        if (cat == 16)
            cat = 14;
        else if (cat == 17)
            cat = 7;
        else if (cat == 18)
            cat = 12;
        stream.PutU8(static_cast<uint32_t>(cat));
        stream.PutU8(static_cast<uint32_t>(sub));
        stream.PutU8(c->byte1);
        stream.PutU8(c->byte2);
        stream.PutU8(static_cast<uint32_t>(c->byte3));
        WriteText(stream, c->text1);
        WriteText(stream, c->text2);
    } else {
        stream.PutU8(static_cast<uint32_t>(c->category));
        stream.PutU8(c->subCategory);
        // Six zero bytes bring the body to eight; Read does not store them.
        stream.PutU16(0);
        stream.PutU32(0);
    }
    writer.End();
}

} // namespace Kolm::Codec::VM1
