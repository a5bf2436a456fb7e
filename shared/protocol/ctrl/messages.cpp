/*
 * Writes and reads the bodies of the Ctrl messages field by field, between the header and the CRC
 * that the port handles. Each WriteBody and its ReadBody must use the same fields, order and
 * widths, since nothing on the wire names a field. The helpers choose between plain and packed
 * integers by the seven-bit flag of the header, so both directions have to see the same flag.
 */
#include "shared/protocol/ctrl/messages.h"

#include "shared/crc/bitstream.h"
#include "shared/crc/midistream.h"

namespace Pryd::Protocol::Ctrl {

namespace {

void Put16(CBitStreamO& out, bool seven, uint32_t v)
{
    if (seven)
        WriteMIDI16(out, v);
    else
        out.WriteU16(v);
}

void Put32(CBitStreamO& out, bool seven, uint32_t v)
{
    if (seven)
        WriteMIDI32(out, v);
    else
        out.WriteU32(v);
}

uint16_t Get16(CBitStreamI& in, bool seven)
{
    return seven ? ReadMIDI16(in) : in.ReadU16();
}

uint32_t Get32(CBitStreamI& in, bool seven)
{
    return seven ? ReadMIDI32(in) : in.ReadU32();
}

// Bytes that must stay below 0x80 in the packed form.
void PutByte7(CBitStreamO& out, bool seven, uint8_t v)
{
    // In the packed form 0x85 goes out as 0x05; in the plain form it stays whole.
    out.WriteU8(seven ? (v & 0x7F) : v);
}

} // namespace

bool CRpyVersion::WriteBody(CBitStreamO& out, const Port::SMsgHeader& h)
{
    // The body takes 14 bytes in the plain form and 18 in the packed one, where the three words
    // grow by one byte each and the long by one.
    PutByte7(out, h.sevenBit, m_byte1);
    PutByte7(out, h.sevenBit, m_byte2);
    Put16(out, h.sevenBit, m_word1);
    PutByte7(out, h.sevenBit, m_byte3);
    PutByte7(out, h.sevenBit, m_byte4);
    Put16(out, h.sevenBit, m_word2);
    Put16(out, h.sevenBit, m_word3);
    Put32(out, h.sevenBit, m_long);
    return true;
}

bool CRpyVersion::ReadBody(CBitStreamI& in, const Port::SMsgHeader& h)
{
    // Single bytes need no unpacking: the packed form only clears bit 7, which cannot be restored
    // here.
    m_byte1 = in.ReadU8();
    m_byte2 = in.ReadU8();
    m_word1 = Get16(in, h.sevenBit);
    m_byte3 = in.ReadU8();
    m_byte4 = in.ReadU8();
    m_word2 = Get16(in, h.sevenBit);
    m_word3 = Get16(in, h.sevenBit);
    m_long = Get32(in, h.sevenBit);
    return true;
}

bool CRpyProtocol::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    // The count goes in once the pairs behind it are known.
    const int countPos = out.GetPos();
    // Holds the place of the count, so that the pairs start one byte further on.
    out.WriteU8(0);
    uint32_t count = 0;
    for (int id = 0; id < kMaxProtocols; ++id) {
        if (!m_present[id])
            continue;
        out.WriteU8(static_cast<uint32_t>(id));
        // Only the low eight bits travel: version 258 would arrive as 2.
        out.WriteU8(static_cast<uint32_t>(m_version[id]) & 0xFF);
        ++count;
    }
    // With protocols 7 (version 0) and 9 (version 1) present, the body is 2, 7, 0, 9, 1.
    out.WriteBitsAt(countPos, count, 8);
    return true;
}

bool CRpyProtocol::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    // Clearing first keeps entries of an earlier read out of the new list. Version 0 is also a
    // valid version, so only m_present tells whether a protocol is there.
    for (int id = 0; id < kMaxProtocols; ++id) {
        m_present[id] = false;
        m_version[id] = 0;
    }
    const uint32_t count = in.ReadU8();
    // The count comes from the sender and may be as high as 255; the overflow test ends the loop
    // once the body runs out.
    for (uint32_t i = 0; i < count && !in.IsOverflow(); ++i) {
        const uint32_t id = in.ReadU8();
        const uint32_t version = in.ReadU8();
        // A pair with an id of 16 or more is skipped after both its bytes were read, which keeps
        // the next pair aligned. If an id occurs twice, the later version stays.
        if (id < static_cast<uint32_t>(kMaxProtocols) && !in.IsOverflow()) {
            m_present[id] = true;
            m_version[id] = static_cast<int>(version);
        }
    }
    return !in.IsOverflow();
}

bool CReqReboot::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    // Bit 7 is cleared whatever the header flag says, unlike in PutByte7.
    out.WriteU8(m_value & 0x7F);
    return true;
}

bool CReqReboot::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_value = in.ReadU8();
    return true;
}

bool CReqBoot::WriteBody(CBitStreamO& out, const Port::SMsgHeader& h)
{
    Put32(out, h.sevenBit, m_value);
    return true;
}

bool CReqBoot::ReadBody(CBitStreamI& in, const Port::SMsgHeader& h)
{
    m_value = Get32(in, h.sevenBit);
    return true;
}

bool CQryVersionSpec::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_value);
    return true;
}

bool CQryVersionSpec::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_value = in.ReadU8();
    return true;
}

bool CRpyVersionSpec::WriteBody(CBitStreamO& out, const Port::SMsgHeader& h)
{
    // The first byte is written whole in both forms; only the two words change width, giving 5
    // bytes plain and 7 packed.
    out.WriteU8(m_value);
    Put16(out, h.sevenBit, m_word1);
    Put16(out, h.sevenBit, m_word2);
    return true;
}

bool CRpyVersionSpec::ReadBody(CBitStreamI& in, const Port::SMsgHeader& h)
{
    m_value = in.ReadU8();
    m_word1 = Get16(in, h.sevenBit);
    m_word2 = Get16(in, h.sevenBit);
    return true;
}

bool CReqSetSerial::WriteBody(CBitStreamO& out, const Port::SMsgHeader& h)
{
    Put32(out, h.sevenBit, m_serial);
    return true;
}

bool CReqSetSerial::ReadBody(CBitStreamI& in, const Port::SMsgHeader& h)
{
    m_serial = Get32(in, h.sevenBit);
    return true;
}

bool CAckSetSerial::WriteBody(CBitStreamO& out, const Port::SMsgHeader&)
{
    out.WriteU8(m_result);
    return true;
}

bool CAckSetSerial::ReadBody(CBitStreamI& in, const Port::SMsgHeader&)
{
    m_result = in.ReadU8();
    return true;
}

} // namespace Pryd::Protocol::Ctrl
