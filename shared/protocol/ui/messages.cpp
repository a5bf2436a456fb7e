/*
 * Converts the display messages to and from the bit stream, with each reader taking the fields in
 * the writer's order. Display records and texts vary in number or length, so both directions cap
 * them at the size of the arrays that hold them.
 */
#include "shared/protocol/ui/messages.h"

#include <algorithm>
#include <cstring>

#include "shared/crc/bitstream.h"

namespace Pryd::Protocol::UI {

bool CUIAck::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU32(m_status);
    return true;
}

bool CUIAck::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_status = in.ReadU32();
    return true;
}

bool CRpyInfo::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    // The capped number is both sent and used for the loop, so count and records agree. With
    // m_count at 10, the body holds the count 8 and eight records: 4 + 1 + 8 * 3 = 29 bytes.
    const uint32_t count = std::min(m_count, kMaxDisplays);
    out.WriteU32(m_status);
    out.WriteU8(count);
    for (uint32_t i = 0; i < count; ++i) {
        out.WriteU8(static_cast<uint32_t>(m_displays[i].first));
        out.WriteU8(static_cast<uint32_t>(m_displays[i].lines));
        out.WriteU8(static_cast<uint32_t>(m_displays[i].width));
    }
    return true;
}

bool CRpyInfo::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_status = in.ReadU32();
    // The count byte can be as high as 255, so it is capped before it serves as an index limit.
    // Entries from m_count on keep their former contents, and users must stop there.
    m_count = std::min<uint32_t>(in.ReadU8(), kMaxDisplays);
    for (uint32_t i = 0; i < m_count; ++i) {
        m_displays[i].first = in.ReadU8();
        m_displays[i].lines = in.ReadU8();
        m_displays[i].width = in.ReadU8();
    }
    return true;
}

void CReqText::SetText(const char* text)
{
    // The array has one byte more than kMaxText, so m_text[32] stays zero even when strncpy fills
    // all 32 places.
    std::memset(m_text, 0, sizeof(m_text));
    if (text)
        std::strncpy(m_text, text, kMaxText);
}

bool CReqText::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    const uint32_t n = static_cast<uint32_t>(strnlen(m_text, kMaxText));
    out.WriteU8(m_a);
    out.WriteU8(m_b);
    out.WriteU8(m_c);
    out.WriteU32(n);
    return Port::PutBytes(out, m_text, n);
}

bool CReqText::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    std::memset(m_text, 0, sizeof(m_text));
    m_a = in.ReadU8();
    m_b = in.ReadU8();
    m_c = in.ReadU8();
    const uint32_t n = in.ReadU32();
    // The overflow test covers the three bytes and the length, so a length from a body that ended
    // early is not used.
    const uint8_t* bytes = in.IsOverflow() ? nullptr : Port::TakeBytes(in, n);
    if (!bytes)
        return false;
    // A text of 40 bytes is requested whole, but its first 32 are kept.
    std::memcpy(m_text, bytes, std::min(n, kMaxText));
    return true;
}

bool CReqProgress::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_a);
    out.WriteU8(m_b);
    out.WriteU8(m_c);
    out.WriteU8(m_value);
    return true;
}

bool CReqProgress::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_a = in.ReadU8();
    m_b = in.ReadU8();
    m_c = in.ReadU8();
    m_value = in.ReadU8();
    return true;
}

} // namespace Pryd::Protocol::UI
