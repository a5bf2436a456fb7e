/*
 * Reads and writes the program section: a fixed-size name, a row of 24-bit values and a block with
 * its length in front. Read takes types 1 and 2, while Write produces the section for type 1
 * alone.
 */
#include "framework/codec/sectionprogram.h"

namespace Kolm::Codec::VM1 {

namespace {
// Only type 1 writes this section; type 2 files are read with its version.
const SChunkVersion* ProgramVersion()
{
    return SelectChunkVersion(ESection::Par, SampleFormat(1, 0, 1, 0));
}
} // namespace

int CSectionProgram::Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& s)
{
    // Success without reading: these types have no program here, and the model is left without a
    // new one.
    if (format.type == 3 || format.type == 4)
        return kSectionOk;
    if (format.type != 1 && format.type != 2)
        return kSectionTypeNotHandled;
    SectionReader reader(s, format.type);
    const int r = AcceptSection(reader, ProgramVersion());
    if (r != kSectionOk)
        return r;
    SSmpProgram& p = m_data.CreateProgram();
    s.GetBytes(p.name.data(), p.name.size());
    for (int32_t& v : p.values)
        v = static_cast<int32_t>(s.GetU24());
    // A 24-bit length can ask for almost 16 MiB, so it is held against both kMaxBlock and the
    // bytes left. On refusal the program already created keeps its name and values, but its block
    // is not filled.
    const uint32_t n = s.GetU24();
    // Never allocate more than the section can hold.
    if (n > kMaxBlock || n > reader.Remaining()) {
        SkipPadding(s, params);
        return kSectionWrongSize;
    }
    p.block.resize(n);
    s.GetBytes(p.block.data(), n);
    SkipPadding(s, params);
    return kSectionOk;
}

void CSectionProgram::Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& s)
{
    const SSmpProgram* p = m_data.GetProgram();
    if (p == nullptr || format.type != 1)
        return;
    SectionWriter writer(s, params, format, ProgramVersion());
    if (!writer.Begin())
        return;
    s.PutBytes(p->name.data(), p->name.size());
    for (int32_t v : p->values)
        s.PutU24(static_cast<uint32_t>(v));
    s.PutU24(static_cast<uint32_t>(p->block.size()));
    s.PutBytes(p->block.data(), p->block.size());
    writer.End();
}

} // namespace Kolm::Codec::VM1
