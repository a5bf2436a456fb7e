/*
 * Converts the bodies of the instrument-control messages to and from the bit stream. The fields
 * carry no tags, so each ReadBody must take them in the order and width in which its WriteBody put
 * them; a change to one side alone shifts all that follows. Instrument texts go through
 * SInstrText, and the two messages that carry a note map share WriteMap and ReadMap. Bodies of
 * fixed layout return true, while those with a text pass on whether its bytes could be written or
 * taken.
 */
#include "shared/protocol/instrctrl/messages.h"

#include <algorithm>
#include <cstring>

#include "shared/crc/bitstream.h"

namespace Pryd::Protocol::InstrCtrl {

// Both bounds are inclusive: 2 and 3 pass, 1 and 4 do not.
bool IsSupportedVersion(uint32_t version)
{
    return version >= kMinVersion && version <= kMaxVersion;
}

bool CInstrAck::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_status);
    return true;
}

bool CInstrAck::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_status = in.ReadU8();
    return true;
}

void SInstrText::Set(const char* text)
{
    // Clearing the whole field supplies the terminator, because strncpy adds none when the text
    // fills its count. A 70-character text leaves 64 bytes copied and m_text[64] at zero; a null
    // text leaves the field empty.
    std::memset(m_text, 0, sizeof(m_text));
    if (text)
        std::strncpy(m_text, text, kTextSize - 1);
}

bool SInstrText::Write(CBitStreamO& out) const
{
    // The bound keeps the scan inside the field. The terminator is not sent: "Piano" travels as
    // the length 5 and five bytes.
    const uint32_t n = static_cast<uint32_t>(strnlen(m_text, kTextSize - 1));
    out.WriteU32(n);
    return Port::PutBytes(out, m_text, n);
}

bool SInstrText::Read(CBitStreamI& in)
{
    // Clearing before anything is read means a failed read leaves an empty text, not the one held
    // before.
    std::memset(m_text, 0, sizeof(m_text));
    const uint32_t n = in.ReadU32();
    // The length is used only if reading it did not run past the end of the input, so the overflow
    // test has to come before TakeBytes.
    const uint8_t* bytes = in.IsOverflow() ? nullptr : Port::TakeBytes(in, n);
    if (!bytes)
        return false;
    // All n bytes are requested from the stream but at most 64 are kept. With n = 100, the first
    // 64 are stored and the last byte of the field stays zero as terminator.
    std::memcpy(m_text, bytes, std::min(n, kTextSize - 1));
    return true;
}

bool CReqSetInstr::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    return m_text.Write(out);
}

bool CReqSetInstr::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    return m_text.Read(in);
}

bool CRpyGetInstr::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    // The status goes ahead of the text so that the part of varying length ends the body.
    out.WriteU8(m_status);
    return m_text.Write(out);
}

bool CRpyGetInstr::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_status = in.ReadU8();
    return m_text.Read(in);
}

bool CReqSetInstrParam::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_param);
    // The cast keeps the bit pattern, so -1 goes out as 0xFFFFFFFF and the reader takes it back
    // with ReadS32.
    out.WriteU32(static_cast<uint32_t>(m_value));
    return true;
}

bool CReqSetInstrParam::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_param = in.ReadU8();
    m_value = in.ReadS32();
    return true;
}

bool CQryGetInstrParam::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_param);
    return true;
}

bool CQryGetInstrParam::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_param = in.ReadU8();
    return true;
}

bool CRpyGetInstrParam::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_byte);
    out.WriteU32(static_cast<uint32_t>(m_value));
    return true;
}

bool CRpyGetInstrParam::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_byte = in.ReadU8();
    m_value = in.ReadS32();
    return true;
}

bool CReqSetNoteParam::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_byte1);
    out.WriteU8(m_byte2);
    out.WriteU32(static_cast<uint32_t>(m_value));
    return true;
}

bool CReqSetNoteParam::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_byte1 = in.ReadU8();
    m_byte2 = in.ReadU8();
    m_value = in.ReadS32();
    return true;
}

bool CQryGetNoteParam::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_byte1);
    out.WriteU8(m_byte2);
    return true;
}

bool CQryGetNoteParam::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_byte1 = in.ReadU8();
    m_byte2 = in.ReadU8();
    return true;
}

// The reply has one byte before the value where the query has two, so it cannot echo both bytes of
// the query.
bool CRpyGetNoteParam::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_byte);
    out.WriteU32(static_cast<uint32_t>(m_value));
    return true;
}

bool CRpyGetNoteParam::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_byte = in.ReadU8();
    m_value = in.ReadS32();
    return true;
}

namespace {

// No entry count is sent; both sides rely on kNoteCount, which makes the body 1 + 128 * 4 = 513
// bytes. Taking the array by reference makes an array of another length fail to compile.
void WriteMap(CBitStreamO& out, uint8_t byte, const int32_t (&map)[kNoteCount])
{
    out.WriteU8(byte);
    for (int32_t v : map)
        out.WriteU32(static_cast<uint32_t>(v));
}

// Overwrites the byte and all 128 entries, in the order used by WriteMap.
void ReadMap(CBitStreamI& in, uint8_t& byte, int32_t (&map)[kNoteCount])
{
    byte = in.ReadU8();
    for (int32_t& v : map)
        v = in.ReadS32();
}

} // namespace

bool CReqSetNoteParamMap::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    WriteMap(out, m_byte, m_map);
    return true;
}

bool CReqSetNoteParamMap::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    ReadMap(in, m_byte, m_map);
    return true;
}

bool CQryGetNoteParamMap::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_byte);
    return true;
}

bool CQryGetNoteParamMap::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_byte = in.ReadU8();
    return true;
}

bool CRpyGetNoteParamMap::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    WriteMap(out, m_byte, m_map);
    return true;
}

bool CRpyGetNoteParamMap::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    ReadMap(in, m_byte, m_map);
    return true;
}

bool CReqStrokeEnable::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_enable ? 1 : 0);
    return true;
}

bool CReqStrokeEnable::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    // A nonzero byte of whatever value counts as true, although the writer sends just 1 or 0.
    m_enable = in.ReadU8() != 0;
    return true;
}

bool CStroke::WriteBody(CBitStreamO& out, const Port::SMsgHeader& h)
{
    out.WriteU8(m_a);
    out.WriteU8(m_b);
    out.WriteU8(m_c);
    out.WriteU32(m_d);
    out.WriteU32(static_cast<uint32_t>(m_e));
    out.WriteU32(static_cast<uint32_t>(m_f));
    out.WriteU32(static_cast<uint32_t>(m_g));
    // The extra byte comes last, so the earlier fields keep their places in both versions: 19
    // bytes in version 2, 20 in version 3.
    if (h.version >= 3)
        out.WriteU8(m_h);
    return true;
}

bool CStroke::ReadBody(CBitStreamI& in, const Port::SMsgHeader& h)
{
    m_a = in.ReadU8();
    m_b = in.ReadU8();
    m_c = in.ReadU8();
    m_d = in.ReadU32();
    m_e = in.ReadS32();
    m_f = in.ReadS32();
    m_g = in.ReadS32();
    // A version 2 body ends before this byte, so reading it would run past the body. Storing 0
    // keeps a reused object from showing the byte of an earlier message.
    m_h = h.version >= 3 ? in.ReadU8() : 0;
    return true;
}

} // namespace Pryd::Protocol::InstrCtrl
