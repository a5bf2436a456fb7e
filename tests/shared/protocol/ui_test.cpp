// UI messages: every layout against hand-written bytes, the limits of the
// display list and of the text, and the dispatcher's filters.

#include <gtest/gtest.h>

#include <cstring>

#include "bodymsg_helpers.h"
#include "shared/protocol/ui/uibase.h"

using namespace OrvanneTest;
using namespace Pryd;
using namespace Pryd::Port;
using namespace Pryd::Protocol::UI;

namespace {

// Checks the UI protocol's messages in one process, with a recorder attached to a loopback port.
// Messages are either compared with hand-written hex, or hand-made frames are fed to the port,
// which calls the handler for the message type. Each handler keeps its message in rec, so a test
// reads what arrived from rec.last, and an empty rec.ids shows that no handler ran. The port's
// return value tells a frame it took or ignored (0) from one whose body it could not read.
class CRecorder : public CUIBase
{
public:
    using CUIBase::CUIBase;
    void OnReqProgress(const CReqProgress& m) override { rec.Keep(m); }
    void OnReqText(const CReqText& m) override { rec.Keep(m); }
    void OnQryInfo(const CQryInfo& m) override { rec.Keep(m); }
    void OnReqEnd(const CReqEnd& m) override { rec.Keep(m); }
    void OnReqBegin(const CReqBegin& m) override { rec.Keep(m); }
    void OnRpyInfo(const CRpyInfo& m) override { rec.Keep(m); }
    void OnAckEnd(const CAckEnd& m) override { rec.Keep(m); }
    void OnAckBegin(const CAckBegin& m) override { rec.Keep(m); }
    SRecord rec;
};

struct SSide
{
    // The argument is ignored. port is declared before protocol, so it is built first and
    // destroyed last, and protocol's pointer to it stays valid.
    explicit SSide(uint32_t = kVersion) : protocol(&port) { port.Register(&protocol); }
    ~SSide() { port.Unregister(&protocol); }
    CLoopbackPort port;
    CRecorder protocol;
};

TEST(UIMessages, EveryLayoutMatchesHandWrittenBytes)
{
    // The columns are a label, the message id, the version, the message and its body in hex.
    // Numbers go highest byte first: a progress of 57 ends in 0039. "Hi" travels as the length
    // 00000002 and the bytes 48 69, with no terminator.
    const SMsgRow rows[] = {
        {"begin", 0, 1, Make<CReqBegin>(), ""},
        {"begin ack", 1, 1, Make<CAckBegin>([](CAckBegin& m) { m.m_status = 0x01020304; }), "01020304"},
        {"end", 2, 1, Make<CReqEnd>(), ""},
        {"end ack", 3, 1, Make<CAckEnd>([](CAckEnd& m) { m.m_status = 5; }), "00000005"},
        {"info query", 4, 1, Make<CQryInfo>(), ""},
        {"info", 5, 1, Make<CRpyInfo>([](CRpyInfo& m) {
             m.m_count = 2;
             m.m_displays[0] = {9, 1, 12};
             m.m_displays[1] = {0, 2, 40};
         }),
         "00000000 02 09010C 000228"},
        {"text", 6, 1, Make<CReqText>([](CReqText& m) {
             m.m_a = 1;
             m.m_b = 2;
             m.m_c = 3;
             m.SetText("Hi");
         }),
         "010203 00000002 4869"},
        {"progress", 7, 1, Make<CReqProgress>([](CReqProgress& m) {
             m.m_b = 1;
             m.m_value = 57;
         }),
         "00010039"},
    };
    for (const SMsgRow& row : rows)
        CheckRow<SSide>(row, kProtocolId);
}

TEST(UIMessages, InfoKeepsEightDisplays)
{
    SSide side;
    // The count says 9 and nine entries follow, yet the reader keeps eight. Entry 7 has the width
    // 10 + 7 = 17.
    Bytes body = Hex("00000000 09");
    for (int i = 0; i < 9; ++i) {
        body.push_back(uint8_t(i));
        body.push_back(1);
        body.push_back(uint8_t(10 + i));
    }
    ASSERT_EQ(side.port.ReceiveBytes(Frame(6, 1, 5, body)), 0u);
    const auto& info = dynamic_cast<const CRpyInfo&>(*side.protocol.rec.last);
    EXPECT_EQ(info.m_count, 8u);
    EXPECT_EQ(info.m_displays[7].width, 17);
}

TEST(UIMessages, TextNeverTravelsLongerThanTheReaderKeeps)
{
    SSide side;
    CReqText text(side.protocol);
    text.SetText("0123456789012345678901234567890123456789"); // 40 characters
    const Bytes frame = WriteMsg(text);
    ASSERT_EQ(frame.size(), 18u + 3 + 4 + kMaxText);
    // Sixteen bytes precede the body and three single bytes open it, so the text length is at 16 +
    // 3 = 19.
    EXPECT_EQ(GetU32(frame, 19), kMaxText);

    // A longer text from the far side is read with its first 32 bytes and
    // the next frame is still read from its own place.
    Bytes body = Hex("000000 00000028");
    for (int i = 0; i < 40; ++i)
        body.push_back(uint8_t('A' + i % 26));
    ASSERT_EQ(side.port.ReceiveBytes(Frame(6, 1, 6, body)), 0u);
    const auto& got = dynamic_cast<const CReqText&>(*side.protocol.rec.last);
    EXPECT_EQ(std::strlen(got.m_text), kMaxText);
    EXPECT_EQ(std::string(got.m_text, 3), "ABC");
}

TEST(UIMessages, DispatcherDropsOtherVersionsUnknownIdsAndShortBodies)
{
    SSide side;
    // This body would be a whole begin ack, so only the version can be the reason for dropping it.
    EXPECT_EQ(side.port.ReceiveBytes(Frame(6, 0, 1, Hex("00000000"))), 0u);
    EXPECT_EQ(side.port.ReceiveBytes(Frame(6, 2, 1, Hex("00000000"))), 0u);
    EXPECT_EQ(side.port.ReceiveBytes(Frame(6, 1, 8, Hex(""))), 0u);
    EXPECT_TRUE(side.protocol.rec.ids.empty());

    // These bodies end too early: half a status, one character of 16, one display of two.
    EXPECT_EQ(side.port.ReceiveBytes(Frame(6, 1, 1, Hex("0000"))), uint32_t(PortUnknownMessage));
    EXPECT_EQ(side.port.ReceiveBytes(Frame(6, 1, 6, Hex("000000 00000010 41"))), uint32_t(PortUnknownMessage));
    EXPECT_EQ(side.port.ReceiveBytes(Frame(6, 1, 5, Hex("00000000 02 000110"))), uint32_t(PortUnknownMessage));
    EXPECT_TRUE(side.protocol.rec.ids.empty());
}

} // namespace
