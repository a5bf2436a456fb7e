// Ctrl messages: every layout against hand-written bytes, the protocol list
// in both directions, the seven-bit form and the dispatcher's filters.

#include <gtest/gtest.h>

#include "bodymsg_helpers.h"
#include "shared/protocol/ctrl/ctrlbase.h"

using namespace OrvanneTest;
using namespace Pryd;
using namespace Pryd::Port;
using namespace Pryd::Protocol::Ctrl;

namespace {

// Each override hands its message to SRecord::Keep, which notes the type's Id and copies the
// message. CheckRow can therefore write the message again after ReceiveBytes has returned.
class CRecorder : public CCtrlBase
{
public:
    using CCtrlBase::CCtrlBase;
    void OnReqSetSerial(const CReqSetSerial& m) override { rec.Keep(m); }
    void OnQryVersionSpec(const CQryVersionSpec& m) override { rec.Keep(m); }
    void OnReqBoot(const CReqBoot& m) override { rec.Keep(m); }
    void OnReqReboot(const CReqReboot& m) override { rec.Keep(m); }
    void OnQryProtocol(const CQryProtocol& m) override { rec.Keep(m); }
    void OnQryVersion(const CQryVersion& m) override { rec.Keep(m); }
    void OnAckSetSerial(const CAckSetSerial& m) override { rec.Keep(m); }
    void OnRpyVersionSpec(const CRpyVersionSpec& m) override { rec.Keep(m); }
    void OnRpyProtocol(const CRpyProtocol& m) override { rec.Keep(m); }
    void OnRpyVersion(const CRpyVersion& m) override { rec.Keep(m); }
    SRecord rec;
};

// A port whose frames are marked seven-bit, as a serial link would mark them.
class CSevenBitPort : public CLoopbackPort
{
public:
    void WriteHeader(CProtocolBase* p, CBitStreamO& out, uint32_t id, bool* seven) override
    {
        // The base class runs first so that the mark set here is not overwritten. The header bytes
        // stay the same as on the plain port; only the form of the body changes.
        CLoopbackPort::WriteHeader(p, out, id, seven);
        if (seven)
            *seven = true;
    }
    void ReadHeader(CProtocolBase* p, CBitStreamI& in, uint32_t id, SMsgHeader* h) override
    {
        CLoopbackPort::ReadHeader(p, in, id, h);
        // Set while the header is read, before the body fields, because it decides whether they
        // are unpacked from 7-bit groups.
        if (h)
            h->sevenBit = true;
    }
};

template <class Port> struct TSide
{
    // The version argument exists only because CheckRow passes one. It is ignored here, and the
    // rows in these tests use version 0.
    explicit TSide(uint32_t = 0) : protocol(&port) { port.Register(&protocol); }
    ~TSide() { port.Unregister(&protocol); }
    // Declared before protocol, so it is constructed first and destroyed last; the protocol keeps
    // a pointer to it.
    Port port;
    CRecorder protocol;
};
using SSide = TSide<CLoopbackPort>;
using SSevenSide = TSide<CSevenBitPort>;

// The field values are all different, so two fields written in the wrong order change the bytes.
const auto fillVersion = [](CRpyVersion& m) {
    m.m_byte1 = 1;
    m.m_byte2 = 2;
    m.m_word1 = 0x0304;
    m.m_byte3 = 5;
    m.m_byte4 = 6;
    m.m_word2 = 0x0708;
    m.m_word3 = 0x090A;
    m.m_long = 0x0B0C0D0E;
};

TEST(CtrlMessages, EveryLayoutMatchesHandWrittenBytes)
{
    // Hex skips blanks, so the spacing in the bodies only groups the fields.
    const SMsgRow rows[] = {
        {"query version", 0, 0, Make<CQryVersion>(), ""},
        {"version", 1, 0, Make<CRpyVersion>(fillVersion), "01 02 0304 05 06 0708 090A 0B0C0D0E"},
        {"query protocols", 2, 0, Make<CQryProtocol>(), ""},
        {"protocol list", 3, 0, Make<CRpyProtocol>([](CRpyProtocol& m) {
             // Three ids are present, so the body is the count 03 and then id and version pairs in
             // ascending id order: 06 01, 0C 0A, 0F FF.
             m.m_present[6] = m.m_present[12] = m.m_present[15] = true;
             m.m_version[6] = 1;
             m.m_version[12] = 10;
             m.m_version[15] = 0x1FF; // only the low byte travels
         }),
         "03 06 01 0C 0A 0F FF"},
        {"empty protocol list", 3, 0, Make<CRpyProtocol>(), "00"},
        {"reboot", 4, 0, Make<CReqReboot>([](CReqReboot& m) { m.m_value = 0x35; }), "35"},
        {"boot", 5, 0, Make<CReqBoot>([](CReqBoot& m) { m.m_value = 0x12345678; }), "12345678"},
        {"query version spec", 6, 0, Make<CQryVersionSpec>([](CQryVersionSpec& m) { m.m_value = 0x9A; }), "9A"},
        {"version spec", 7, 0, Make<CRpyVersionSpec>([](CRpyVersionSpec& m) {
             m.m_value = 0x81;
             m.m_word1 = 0xBEEF;
             m.m_word2 = 0x0102;
         }),
         "81 BEEF 0102"},
        {"set serial", 8, 0, Make<CReqSetSerial>([](CReqSetSerial& m) { m.m_serial = 0xCAFEF00D; }), "CAFEF00D"},
        {"serial result", 9, 0, Make<CAckSetSerial>([](CAckSetSerial& m) { m.m_result = 0xFE; }), "FE"},
    };
    for (const SMsgRow& row : rows)
        CheckRow<SSide>(row, kProtocolId);
}

TEST(CtrlMessages, QueryAndAbortFramesAreTheFixedBytes)
{
    SSide side;
    CQryProtocol query(side.protocol);
    EXPECT_EQ(WriteMsg(query), Hex("00000012 00000007 00000000 00000002 6791"));
    // The expected bytes are those of a plain version query with message id 0 and no body.
    CQryVersion abort(side.protocol);
    EXPECT_EQ(WriteMsg(abort), Hex("00000012 00000007 00000000 00000000 47D3"));
}

TEST(CtrlMessages, ProtocolListKeepsIdsBelowSixteenOnly)
{
    SSide side;
    // The pairs are 12 with version 7, 6 with version 1 and 0x14, which is 20, with version 3. The
    // last lies outside the 16 slots and must be skipped without refusing the frame; the ids also
    // arrive out of order.
    ASSERT_EQ(side.port.ReceiveBytes(Frame(7, 0, 3, Hex("03 0C07 0601 1403"))), 0u);
    const auto& list = dynamic_cast<const CRpyProtocol&>(*side.protocol.rec.last);
    for (int id = 0; id < kMaxProtocols; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(list.m_present[id], id == 12 || id == 6);
        EXPECT_EQ(list.m_version[id], id == 12 ? 7 : id == 6 ? 1 : 0);
    }
}

TEST(CtrlMessages, SevenBitFormPacksWordsAndClearsBit7)
{
    // Values are cut into 7-bit groups from the top bit, and the last group is padded with zeros
    // on the right. 0x12345678 gives 09 0D 0A 67 and the four bits 1000, which become 40. A 16-bit
    // word takes three bytes and a 32-bit value five.
    const SMsgRow rows[] = {
        {"boot", 5, 0, Make<CReqBoot>([](CReqBoot& m) { m.m_value = 0x12345678; }), "09 0D 0A 67 40"},
        {"version", 1, 0, Make<CRpyVersion>([](CRpyVersion& m) {
             fillVersion(m);
             m.m_byte1 = 0x7F;
         }),
         // 0x0304 in 7-bit groups: 0000001 1000001 0000000 -> 01 41 00
         "7F 02 014100 05 06 034200 044240 0543015070"},
        {"version spec", 7, 0, Make<CRpyVersionSpec>([](CRpyVersionSpec& m) {
             m.m_value = 0x81; // written unchanged even here
             // Sixteen set bits make 7F, 7F and the two bits 11, which are padded to 1100000, or
             // 60.
             m.m_word1 = 0xFFFF;
         }),
         "81 7F7F60 000000"},
        {"serial", 8, 0, Make<CReqSetSerial>([](CReqSetSerial& m) { m.m_serial = 0xFFFFFFFF; }), "7F7F7F7F 78"},
    };
    for (const SMsgRow& row : rows)
        CheckRow<SSevenSide>(row, kProtocolId);
}

TEST(CtrlMessages, PackedBytesLoseBit7)
{
    SSevenSide side;
    CRpyVersion m(side.protocol);
    m.m_byte1 = 0xFF;
    m.m_byte4 = 0x80;
    const Bytes frame = WriteMsg(m);
    // Guards the indexing below; 18 is the header and CRC, and 12 body bytes are more than the
    // checks need.
    ASSERT_GE(frame.size(), 18u + 12u);
    EXPECT_EQ(frame[16], 0x7F);
    // m_byte4 is at body offset 6: two bytes, a word packed into three, then m_byte3. Its 0x80 has
    // only bit 7 set, so nothing remains.
    EXPECT_EQ(frame[16 + 6], 0x00);
    // Starts after the header and stops before the two CRC bytes, which may have bit 7 set.
    for (size_t i = 16; i + 2 < frame.size(); ++i)
        EXPECT_LT(frame[i], 0x80) << "byte " << i;
}

TEST(CtrlMessages, DispatcherDropsOtherVersionsUnknownIdsAndShortBodies)
{
    SSide side;
    EXPECT_EQ(side.port.ReceiveBytes(Frame(7, 1, 3, Hex("01 0C07"))), 0u);
    // Message 10 is one past the last Ctrl id. Like the wrong version above, it is dropped with a
    // success code, unlike the short bodies below.
    EXPECT_EQ(side.port.ReceiveBytes(Frame(7, 0, 10, Hex("00"))), 0u);
    EXPECT_TRUE(side.protocol.rec.ids.empty());

    // A list that claims more pairs than the frame holds, and a version
    // reply cut short, are refused instead of read past the frame.
    EXPECT_EQ(side.port.ReceiveBytes(Frame(7, 0, 3, Hex("05 0C07"))), uint32_t(PortUnknownMessage));
    // A version reply needs 14 body bytes in the plain form, and only three are given.
    EXPECT_EQ(side.port.ReceiveBytes(Frame(7, 0, 1, Hex("01 02 03"))), uint32_t(PortUnknownMessage));
    EXPECT_TRUE(side.protocol.rec.ids.empty());
}

} // namespace
