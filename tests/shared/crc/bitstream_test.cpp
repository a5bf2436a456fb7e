/*
 * Writes bit fields into small buffers and compares the raw bytes or the values read back.
 * Positions and capacities count bits, starting from the top bit of byte 0. The sequential calls
 * move the position, while PeekBits and WriteBitsAt take a position of their own and leave the
 * stream's alone. The MIDI helpers work on the same streams, so their results show up in the same
 * position and overflow flag.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shared/crc/bitstream.h"
#include "shared/crc/midistream.h"

using Pryd::CBitStreamI;
using Pryd::CBitStreamO;

TEST(BitStream, BigEndianFieldsAtAnyBitPosition)
{
    uint8_t buf[8] = {};
    CBitStreamO out(buf, 64);
    out.WriteU32(0x12345678);
    EXPECT_EQ(out.GetPos(), 32);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));

    const uint8_t abcdef[] = {0xAB, 0xCD, 0xEF};
    CBitStreamI in(abcdef, 24);
    EXPECT_EQ(in.SetPos(4), 0);
    // Sixteen bits from bit 4 span three bytes: the low half of 0xAB, all of 0xCD and the high
    // half of 0xEF.
    EXPECT_EQ(in.ReadU16(), 0xBCDE);
    EXPECT_EQ(in.GetPos(), 20);
    EXPECT_EQ(in.PeekBits(4, 12), 0xBCDu);
    EXPECT_EQ(in.PeekBits(0, 24), 0xABCDEFu);
    EXPECT_EQ(in.GetPos(), 20);
    EXPECT_FALSE(in.IsOverflow());
}

TEST(BitStream, UnalignedWriteKeepsNeighbouringBits)
{
    uint8_t buf[2] = {0xFF, 0xFF};
    CBitStreamO out(buf, 16);
    out.SetPos(3);
    out.WriteU8(0x00);
    EXPECT_EQ(buf[0], 0xE0); // high three bits kept
    EXPECT_EQ(buf[1], 0x1F); // low five bits kept
    EXPECT_EQ(out.GetPos(), 11);
}

TEST(BitStream, RoundTripOfMixedFieldsAndPatch)
{
    uint8_t buf[32] = {};
    CBitStreamO out(Pryd::SBitStreamBuffer{buf, sizeof buf});
    EXPECT_EQ(out.GetCapacity(), 256);
    out.WriteU32(0);    // length patched below
    out.WriteU8(0x1A5); // only the low 8 bits
    out.WriteU16(0xBEEF);
    // The fields so far take 32 + 8 + 16 = 56 bits, so the next one starts at bit 59, inside a
    // byte, and ends at 91. The patch at bit 100 therefore overlaps nothing.
    out.SetPos(out.GetPos() + 3);
    out.WriteU32(0xFFFFFFFE);
    const int end = out.GetPos();
    out.WriteBitsAt(0, 18, 32);
    out.WriteBitsAt(100, 0x5, 3);
    EXPECT_EQ(out.GetPos(), end);

    CBitStreamI in(buf, 256);
    EXPECT_EQ(in.ReadU32(), 18u);
    EXPECT_EQ(in.ReadU8(), 0xA5);
    EXPECT_EQ(in.ReadU16(), 0xBEEF);
    in.SetPos(in.GetPos() + 3);
    EXPECT_EQ(in.ReadS32(), -2);
    EXPECT_EQ(in.PeekBits(100, 3), 5u);
    EXPECT_FALSE(in.IsOverflow());
    EXPECT_FALSE(out.IsOverflow());
}

TEST(BitStream, AccessOutsideCapacityTouchesNothingAndIsFlagged)
{
    uint8_t buf[4] = {1, 2, 3, 4};
    CBitStreamI in(buf, 24); // three bytes received
    in.SetPos(16);
    EXPECT_EQ(in.ReadU16(), 0); // would need byte 3
    EXPECT_TRUE(in.IsOverflow());

    CBitStreamI neg(buf, 32);
    EXPECT_EQ(neg.PeekBits(-16, 16), 0u);
    EXPECT_TRUE(neg.IsOverflow());

    CBitStreamO out(buf, 16);
    out.WriteU16(0xAAAA);
    // The first write fills the 16 bits exactly. The limit is the declared capacity, not the
    // array, so bytes 2 and 3 must survive.
    out.WriteU8(0xFF);
    EXPECT_TRUE(out.IsOverflow());
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(buf[3], 4);
}

TEST(MidiStream, PackedFieldsMatchKnownBytes)
{
    struct Case
    {
        uint32_t value;
        bool wide;
        std::vector<uint8_t> bytes;
    };
    // Each byte carries seven bits, highest first, and the last byte is padded with zeros below.
    // 0xABCD splits into 1010101, 1110011 and 01, giving 0x55, 0x73 and 0x20.
    const Case cases[] = {
        {0xABCD, false, {0x55, 0x73, 0x20}},
        {0xFFFF, false, {0x7F, 0x7F, 0x60}},
        {0x12345678, true, {0x09, 0x0D, 0x0A, 0x67, 0x40}},
        {0xFFFFFFFF, true, {0x7F, 0x7F, 0x7F, 0x7F, 0x78}},
    };
    for (const Case& c : cases) {
        uint8_t buf[8];
        std::fill(buf, buf + 8, 0xFF); // fill and bit 7 must be cleared
        CBitStreamO out(buf, 64);
        out.WriteU8(0x99);
        if (c.wide)
            Pryd::WriteMIDI32(out, c.value);
        else
            Pryd::WriteMIDI16(out, c.value);
        EXPECT_EQ(out.GetPos(), 8 + 8 * static_cast<int>(c.bytes.size())) << std::hex << c.value;
        EXPECT_EQ(std::vector<uint8_t>(buf + 1, buf + 1 + c.bytes.size()), c.bytes) << std::hex << c.value;

        CBitStreamI in(buf, 64);
        in.SetPos(8);
        const uint32_t back = c.wide ? Pryd::ReadMIDI32(in) : Pryd::ReadMIDI16(in);
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(in.GetPos(), out.GetPos());
    }
}

TEST(MidiStream, FieldThatDoesNotFitIsRefused)
{
    uint8_t buf[4] = {0x55, 0x73, 0x20, 0x11};
    CBitStreamI in(buf, 32);
    in.SetPos(8); // three bytes left, a 32-bit field needs five
    EXPECT_EQ(Pryd::ReadMIDI32(in), 0u);
    EXPECT_TRUE(in.IsOverflow());

    CBitStreamO out(buf, 16);
    // The field needs three bytes and only two fit, so nothing is written and the position stays
    // put.
    Pryd::WriteMIDI16(out, 0x1234);
    EXPECT_TRUE(out.IsOverflow());
    EXPECT_EQ(buf[0], 0x55);
    EXPECT_EQ(out.GetPos(), 0);
}

TEST(MidiStream, ReadBitsOfZeroIsZero)
{
    uint8_t buf[2] = {0x7F, 0x7F};
    CBitStreamI bits(buf, 16);
    Pryd::CMIDIStreamI in(bits);
    EXPECT_EQ(in.ReadBits(0), 0u);
    // Bit 7 is skipped: the raw top three bits of 0x7F would give 3, not 7.
    EXPECT_EQ(in.ReadBits(3), 7u);
    EXPECT_EQ(in.GetByteCount(), 0u);
}
