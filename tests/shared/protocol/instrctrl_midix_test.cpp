// Instrument-control and MIDIX messages: every layout against hand-written
// bytes, the version-dependent stroke report, the instrument text limit and
// the dispatchers' filters.

#include <gtest/gtest.h>

#include <cstring>

#include "bodymsg_helpers.h"
#include "shared/protocol/instrctrl/instrctrlbase.h"
#include "shared/protocol/midix/midixbase.h"

using namespace OrvanneTest;
using namespace Pryd;
using namespace Pryd::Port;

namespace IC = Pryd::Protocol::InstrCtrl;
namespace MX = Pryd::Protocol::MIDIX;

namespace {

class CInstrRecorder : public IC::CInstrCtrlBase
{
public:
    using CInstrCtrlBase::CInstrCtrlBase;
    void OnReqStrokeEnable(const IC::CReqStrokeEnable& m) override { rec.Keep(m); }
    void OnQryGetNoteParamMap(const IC::CQryGetNoteParamMap& m) override { rec.Keep(m); }
    void OnReqSetNoteParamMap(const IC::CReqSetNoteParamMap& m) override { rec.Keep(m); }
    void OnQryGetNoteParam(const IC::CQryGetNoteParam& m) override { rec.Keep(m); }
    void OnReqSetNoteParam(const IC::CReqSetNoteParam& m) override { rec.Keep(m); }
    void OnQryGetInstrParam(const IC::CQryGetInstrParam& m) override { rec.Keep(m); }
    void OnReqSetInstrParam(const IC::CReqSetInstrParam& m) override { rec.Keep(m); }
    void OnQryGetInstr(const IC::CQryGetInstr& m) override { rec.Keep(m); }
    void OnReqSetInstr(const IC::CReqSetInstr& m) override { rec.Keep(m); }
    void OnAckStrokeEnable(const IC::CAckStrokeEnable& m) override { rec.Keep(m); }
    void OnRpyGetNoteParamMap(const IC::CRpyGetNoteParamMap& m) override { rec.Keep(m); }
    void OnAckSetNoteParamMap(const IC::CAckSetNoteParamMap& m) override { rec.Keep(m); }
    void OnRpyGetNoteParam(const IC::CRpyGetNoteParam& m) override { rec.Keep(m); }
    void OnAckSetNoteParam(const IC::CAckSetNoteParam& m) override { rec.Keep(m); }
    void OnRpyGetInstrParam(const IC::CRpyGetInstrParam& m) override { rec.Keep(m); }
    void OnAckSetInstrParam(const IC::CAckSetInstrParam& m) override { rec.Keep(m); }
    void OnRpyGetInstr(const IC::CRpyGetInstr& m) override { rec.Keep(m); }
    void OnAckSetInstr(const IC::CAckSetInstr& m) override { rec.Keep(m); }
    void OnStroke(const IC::CStroke& m) override { rec.Keep(m); }
    SRecord rec;
};

// Port and protocol wired together for one test. The port is declared first because the protocol
// is constructed with its address; members are destroyed in reverse order, so the port also
// outlives the protocol.
struct SInstrSide
{
    // Registration waits for the constructor body, when both members exist. The destructor
    // unregisters in its own body, while both are still alive.
    explicit SInstrSide(uint32_t version) : protocol(&port, version) { port.Register(&protocol); }
    ~SInstrSide() { port.Unregister(&protocol); }
    CLoopbackPort port;
    CInstrRecorder protocol;
};

// Same scheme as CInstrRecorder, for the MIDIX handlers.
class CMidixRecorder : public MX::CMIDIXBase
{
public:
    using CMIDIXBase::CMIDIXBase;
    void OnReqNoteOff(const MX::CReqNoteOff& m) override { rec.Keep(m); }
    void OnReqNoteOn(const MX::CReqNoteOn& m) override { rec.Keep(m); }
    void OnReqUpstreamEnable(const MX::CReqUpstreamEnable& m) override { rec.Keep(m); }
    void OnAckNoteOff(const MX::CAckNoteOff& m) override { rec.Keep(m); }
    void OnAckNoteOn(const MX::CAckNoteOn& m) override { rec.Keep(m); }
    void OnAckUpstreamEnable(const MX::CAckUpstreamEnable& m) override { rec.Keep(m); }
    void OnNoteOn(const MX::CNoteOn& m) override { rec.Keep(m); }
    void OnNoteOff(const MX::CNoteOff& m) override { rec.Keep(m); }
    SRecord rec;
};

// The member order matters here for the same reason as in SInstrSide.
struct SMidixSide
{
    // The version is accepted and ignored, since this protocol takes only the port. It gives the
    // type the same constructor shape as SInstrSide, and the default lets a test declare one
    // without arguments.
    explicit SMidixSide(uint32_t = 0) : protocol(&port) { port.Register(&protocol); }
    ~SMidixSide() { port.Unregister(&protocol); }
    CLoopbackPort port;
    CMidixRecorder protocol;
};

// Builds the expected hex for a note map: the lead byte, then one 32-bit word per note holding i -
// 64. Note 0 gives FFFFFFC0, note 64 gives 00000000 and note 65 gives 00000001, so negative
// values, zero and positive values are all covered.
std::string MapBody(const char* lead)
{
    std::string s = lead;
    for (int i = 0; i < IC::kNoteCount; ++i) {
        // A space, eight digits and the terminator take 10 bytes, so the word is never truncated.
        char word[12];
        std::snprintf(word, sizeof(word), " %08X", static_cast<unsigned>(i - 64));
        s += word;
    }
    return s;
}

// Fills a message with the values that MapBody spells out; the two must change together. It is a
// template because the set request and the get reply are separate types with the same member
// names.
template <class M> void FillMap(M& m)
{
    m.m_byte = 0x44;
    for (int i = 0; i < IC::kNoteCount; ++i)
        m.m_map[i] = i - 64;
}

// The rows below keep only c_str() of this string, so it has to outlive them and stay unmodified.
const std::string kMapBody = MapBody("44");

TEST(InstrCtrlMessages, EveryLayoutMatchesHandWrittenBytes)
{
    // Columns are the row name, message id, version, message and expected body in hex. Multi-byte
    // values are written most significant byte first, and text is a 32-bit byte count followed by
    // the characters without a terminator: "Piano" becomes 00000005 and five bytes.
    const SMsgRow rows[] = {
        {"set instr", 0, 2, Make<IC::CReqSetInstr>([](IC::CReqSetInstr& m) { m.m_text.Set("Piano"); }),
         "00000005 5069616E6F"},
        {"set instr ack", 1, 2, Make<IC::CAckSetInstr>([](IC::CAckSetInstr& m) { m.m_status = 3; }), "03"},
        {"get instr", 2, 2, Make<IC::CQryGetInstr>(), ""},
        {"instr", 3, 3, Make<IC::CRpyGetInstr>([](IC::CRpyGetInstr& m) {
             m.m_status = 0;
             m.m_text.Set("Ab");
         }),
         "00 00000002 4162"},
        {"set param", 4, 2, Make<IC::CReqSetInstrParam>([](IC::CReqSetInstrParam& m) {
             m.m_param = 7;
             m.m_value = -2;
         }),
         "07 FFFFFFFE"},
        {"set param ack", 5, 2, Make<IC::CAckSetInstrParam>(), "00"},
        {"get param", 6, 2, Make<IC::CQryGetInstrParam>([](IC::CQryGetInstrParam& m) { m.m_param = 9; }), "09"},
        {"param", 7, 2, Make<IC::CRpyGetInstrParam>([](IC::CRpyGetInstrParam& m) {
             m.m_byte = 9;
             m.m_value = 0x10203040;
         }),
         "09 10203040"},
        {"set note param", 8, 2, Make<IC::CReqSetNoteParam>([](IC::CReqSetNoteParam& m) {
             m.m_byte1 = 60;
             m.m_byte2 = 2;
             m.m_value = -1;
         }),
         "3C 02 FFFFFFFF"},
        {"set note param ack", 9, 2, Make<IC::CAckSetNoteParam>([](IC::CAckSetNoteParam& m) { m.m_status = 1; }), "01"},
        {"get note param", 10, 2, Make<IC::CQryGetNoteParam>([](IC::CQryGetNoteParam& m) {
             m.m_byte1 = 61;
             m.m_byte2 = 3;
         }),
         "3D 03"},
        {"note param", 11, 2, Make<IC::CRpyGetNoteParam>([](IC::CRpyGetNoteParam& m) {
             // The reply carries one byte before the value, while the request for it carries two.
             m.m_byte = 3;
             m.m_value = 100;
         }),
         "03 00000064"},
        {"set map", 12, 2, Make<IC::CReqSetNoteParamMap>(FillMap<IC::CReqSetNoteParamMap>), kMapBody.c_str()},
        {"set map ack", 13, 2, Make<IC::CAckSetNoteParamMap>(), "00"},
        {"get map", 14, 2, Make<IC::CQryGetNoteParamMap>([](IC::CQryGetNoteParamMap& m) { m.m_byte = 0x44; }), "44"},
        {"map", 15, 2, Make<IC::CRpyGetNoteParamMap>(FillMap<IC::CRpyGetNoteParamMap>), kMapBody.c_str()},
        {"stroke switch", 16, 2, Make<IC::CReqStrokeEnable>([](IC::CReqStrokeEnable& m) { m.m_enable = true; }), "01"},
        {"stroke switch ack", 17, 2, Make<IC::CAckStrokeEnable>([](IC::CAckStrokeEnable& m) { m.m_status = 2; }), "02"},
        {"stroke v2", 256, 2, Make<IC::CStroke>([](IC::CStroke& m) {
             // Three single bytes, then four 32-bit words: 19 bytes in all. m_h is set so that the
             // row would fail if it leaked into a version 2 body.
             m.m_a = 1;
             m.m_b = 2;
             m.m_c = 64;
             m.m_d = 0xA0B0C0D0;
             m.m_e = -1;
             m.m_f = 5;
             m.m_g = 6;
             m.m_h = 9; // not carried before version 3
         }),
         "01 02 40 A0B0C0D0 FFFFFFFF 00000005 00000006"},
        {"stroke v3", 256, 3, Make<IC::CStroke>([](IC::CStroke& m) {
             // Fields left unset are expected as zero, so this row also checks the defaults. The
             // final 09 is m_h, which makes the version 3 body 20 bytes.
             m.m_a = 1;
             m.m_d = 7;
             m.m_h = 9;
         }),
         "01 00 00 00000007 00000000 00000000 00000000 09"},
    };
    for (const SMsgRow& row : rows)
        CheckRow<SInstrSide>(row, IC::kProtocolId);
}

TEST(InstrCtrlMessages, InstrumentTextKeepsSixtyFourBytes)
{
    SInstrSide side(2);
    // Status 0, then a length of 0x64, which is 100 and matches the letters appended below.
    Bytes body = Hex("00 00000064");
    for (int i = 0; i < 100; ++i)
        body.push_back(uint8_t('a' + i % 26));
    // Overlong text is not an error: the frame is accepted and the text is cut. The assertion
    // stops the test before rec.last is dereferenced if nothing was delivered.
    ASSERT_EQ(side.port.ReceiveBytes(Frame(10, 2, 3, body)), 0u);
    const auto& got = dynamic_cast<const IC::CRpyGetInstr&>(*side.protocol.rec.last);
    EXPECT_EQ(std::strlen(got.m_text.m_text), 64u);
    // The last kept character is index 63, and 63 % 26 is 11, so it is 'l'.
    EXPECT_EQ(got.m_text.m_text[63], 'a' + 63 % 26);

    // The writer sends no more than the reader keeps.
    IC::CReqSetInstr set(side.protocol);
    set.m_text.Set(std::string(100, 'x').c_str());
    const Bytes frame = WriteMsg(set);
    // The body starts at offset 16 and opens with the four-byte text length, so 20 bytes are
    // needed before that length can be read.
    ASSERT_GE(frame.size(), 20u);
    EXPECT_EQ(GetU32(frame, 16), 64u);
}

TEST(InstrCtrlMessages, DispatcherAcceptsVersionsTwoAndThreeOnly)
{
    SInstrSide side(2);
    // These are the versions just outside the accepted range. Id 17 with a one-byte body is valid
    // at versions 2 and 3, so only the version can cause the frame to be ignored.
    for (uint32_t version : {1u, 4u})
        EXPECT_EQ(side.port.ReceiveBytes(Frame(10, version, 17, Hex("00"))), 0u);
    // Ids 18 and 255 are the two ends of the gap between 17 and 256. Unknown ids return 0 and
    // reach no handler, unlike a known message that is cut short.
    EXPECT_EQ(side.port.ReceiveBytes(Frame(10, 2, 18, Hex("00"))), 0u);
    EXPECT_EQ(side.port.ReceiveBytes(Frame(10, 2, 255, Hex("00"))), 0u);
    EXPECT_TRUE(side.protocol.rec.ids.empty());
    // A version-3 stroke without its last byte is cut short.
    EXPECT_EQ(side.port.ReceiveBytes(Frame(10, 3, 256, Hex("010000 00000007 00000000 00000000 00000000"))),
              uint32_t(PortUnknownMessage));
    EXPECT_EQ(side.port.ReceiveBytes(Frame(10, 3, 17, Hex("00"))), 0u);
    // The 19-byte stroke left no entry, and the port still delivered the next frame. That frame
    // was version 3 although the side was built with 2, so the version in the frame is what
    // counts.
    EXPECT_EQ(side.protocol.rec.ids, std::vector<uint32_t>{17});
}

TEST(MIDIXMessages, EveryLayoutMatchesHandWrittenBytes)
{
    // The generic parameter lets one lambda fill all four note messages, which share these member
    // names.
    const auto note = [](auto& m) {
        m.m_word1 = 1;
        m.m_word2 = 60;
        m.m_word3 = 0x7F;
    };
    // Status values here are 32-bit words, unlike the single status byte of instrument control;
    // 0x102 would not fit in one byte.
    const SMsgRow rows[] = {
        {"upstream on", 0, 0, Make<MX::CReqUpstreamEnable>([](MX::CReqUpstreamEnable& m) { m.m_enable = true; }), "01"},
        {"upstream ack", 1, 0, Make<MX::CAckUpstreamEnable>([](MX::CAckUpstreamEnable& m) { m.m_status = 0x102; }),
         "00000102"},
        {"note on", 2, 0, Make<MX::CNoteOn>(note), "00000001 0000003C 0000007F"},
        {"note on request", 3, 0, Make<MX::CReqNoteOn>(note), "00000001 0000003C 0000007F"},
        {"note on ack", 4, 0, Make<MX::CAckNoteOn>(), "00000000"},
        {"note off", 5, 0, Make<MX::CNoteOff>(note), "00000001 0000003C 0000007F"},
        {"note off request", 6, 0, Make<MX::CReqNoteOff>(note), "00000001 0000003C 0000007F"},
        {"note off ack", 7, 0, Make<MX::CAckNoteOff>([](MX::CAckNoteOff& m) { m.m_status = 9; }), "00000009"},
    };
    for (const SMsgRow& row : rows)
        CheckRow<SMidixSide>(row, MX::kProtocolId);
}

TEST(MIDIXMessages, DispatcherAcceptsVersionZeroAndKnownIdsOnly)
{
    SMidixSide side;
    // The four-byte body fits id 1 at version 0, so the version alone makes this frame ignored.
    // The next one has a good version but the first id past the known range, 0 to 7.
    EXPECT_EQ(side.port.ReceiveBytes(Frame(13, 1, 1, Hex("00000000"))), 0u);
    EXPECT_EQ(side.port.ReceiveBytes(Frame(13, 0, 8, Hex("00000000"))), 0u);
    EXPECT_TRUE(side.protocol.rec.ids.empty());
    // Two of the three words a note-on needs, 8 bytes of 12. Id and version are known, so this
    // reports an error instead of being ignored.
    EXPECT_EQ(side.port.ReceiveBytes(Frame(13, 0, 2, Hex("00000001 0000003C"))), uint32_t(PortUnknownMessage));
    EXPECT_TRUE(side.protocol.rec.ids.empty());
    // A switch byte other than 0 reads as on.
    ASSERT_EQ(side.port.ReceiveBytes(Frame(13, 0, 0, Hex("05"))), 0u);
    EXPECT_TRUE(dynamic_cast<const MX::CReqUpstreamEnable&>(*side.protocol.rec.last).m_enable);
}

} // namespace
