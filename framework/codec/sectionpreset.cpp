/*
 * Converts the preset section between its byte layouts and the preset model. PresetLayoutFor picks
 * the layout for both directions, so Read and Write agree on it. The model holds several forms of
 * the same settings; Read fills the stored one and derives others from it. Write takes Short from
 * legacy, Long from p and Full mainly from q, so a change made to one form alone shows up only in
 * its own layout.
 */
#include "framework/codec/sectionpreset.h"

namespace Kolm::Codec::VM1 {

// The type alone does not decide: type 3 changes to Long at revision 12, and type 4 has an empty
// body below revision 4.
EPresetLayout PresetLayoutFor(const SampleFormat& format)
{
    switch (format.type) {
    case 3: return format.revision >= 12 ? EPresetLayout::Long : EPresetLayout::Short;
    case 4: return format.revision >= 4 ? EPresetLayout::Full : EPresetLayout::Empty;
    default: return EPresetLayout::Short;
    }
}

int CSectionPreset::Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& s)
{
    SectionReader reader(s, format.type);
    const int r = AcceptSection(reader, SelectChunkVersion(ESection::Sty, format));
    if (r != kSectionOk)
        return r;
    SSmpPreset& p = m_data.CreatePreset();
    auto u8 = [&s]() { return static_cast<int32_t>(s.GetU8()); };
    switch (PresetLayoutFor(format)) {
    case EPresetLayout::Short:
        for (int32_t& v : p.legacy)
            v = u8();
        // The short record is the only source here, so both parameter sets are derived from it.
        LegacyToParams(p.legacy, p.p);
        LegacyToParams(p.legacy, p.q);
        break;
    case EPresetLayout::Long: {
        ParamRecord params{};
        for (int32_t& v : params)
            v = u8();
        p.p = params;
        ParamsToPreset(params, p);
        ParamsToLegacy(params, p);
        break;
    }
    case EPresetLayout::Full:
        p.q[21] = u8();
        p.q[23] = u8();
        p.d0 = u8();
        p.d1 = u8();
        p.mode = u8();
        p.v0 = u8();
        for (int32_t& v : p.w)
            v = u8();
        for (size_t i = 0; i < 3; ++i) {
            p.t[i] = s.GetU32();
            p.u[i] = s.GetU32();
            p.x[i] = s.GetU32();
        }
        for (int32_t& v : p.g1)
            v = u8();
        for (int32_t& v : p.g2)
            v = u8();
        for (int32_t& v : p.g3)
            v = u8();
        p.f1 = s.GetU8() != 0;
        p.v1 = u8();
        p.f2 = s.GetU8() != 0;
        // The tail is optional: it needs the 32-bit flag and at least one byte more, and a zero
        // flag means that no values follow. Write puts the flag as 1 and adds the tail.
        if (reader.Remaining() > 4 && s.GetU32() != 0) {
            p.f3 = s.GetU8() == 1;
            for (size_t i = 0; i < 3; ++i) {
                p.h1[i] = u8();
                p.h2[i] = u8();
                p.h3[i] = u8();
            }
        }
        // The full layout fills q, so p is copied from it first and the legacy form is then
        // derived from p.
        p.p = p.q;
        ParamsToLegacy(p.p, p);
        break;
    case EPresetLayout::Empty: break;
    }
    SkipPadding(s, params);
    // Set only on success, so a rejected section leaves the earlier value. An Empty body counts as
    // accepted and still creates a preset.
    m_presetFormat = format.type;
    return kSectionOk;
}

void CSectionPreset::Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& s)
{
    const SSmpPreset* p = m_data.GetPreset();
    if (p == nullptr)
        return;
    SectionWriter writer(s, params, format, SelectChunkVersion(ESection::Sty, format));
    if (!writer.Begin())
        return;
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    switch (PresetLayoutFor(format)) {
    case EPresetLayout::Short:
        for (int32_t v : p->legacy)
            s.PutU8(u(v));
        break;
    case EPresetLayout::Long:
        for (int32_t v : p->p)
            s.PutU8(u(v));
        break;
    case EPresetLayout::Full:
        s.PutU8(u(p->q[21]));
        s.PutU8(u(p->q[23]));
        s.PutU8(u(p->d0));
        s.PutU8(u(p->d1));
        s.PutU8(u(p->mode));
        s.PutU8(u(p->v0));
        for (int32_t v : p->w)
            s.PutU8(u(v));
        for (size_t i = 0; i < 3; ++i) {
            s.PutU32(p->t[i]);
            s.PutU32(p->u[i]);
            s.PutU32(p->x[i]);
        }
        for (int32_t v : p->g1)
            s.PutU8(u(v));
        for (int32_t v : p->g2)
            s.PutU8(u(v));
        for (int32_t v : p->g3)
            s.PutU8(u(v));
        s.PutU8(p->f1 ? 1 : 0);
        s.PutU8(u(p->v1));
        s.PutU8(p->f2 ? 1 : 0);
        s.PutU32(1);
        s.PutU8(p->f3 ? 1 : 0);
        for (size_t i = 0; i < 3; ++i) {
            s.PutU8(u(p->h1[i]));
            s.PutU8(u(p->h2[i]));
            s.PutU8(u(p->h3[i]));
        }
        break;
    case EPresetLayout::Empty: break;
    }
    writer.End();
}

} // namespace Kolm::Codec::VM1
