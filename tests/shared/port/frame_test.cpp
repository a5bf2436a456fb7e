// The frame layer: building frames, the checks on received frames with
// their codes and texts, and the protocol table.

#include <gtest/gtest.h>

#include "shared/port/msgbase.h"
#include "shared/port/loopbackport.h"

using namespace OrvanneTest;
using namespace Pryd;
using namespace Pryd::Port;

namespace {

// A protocol that records what reaches it.
class CProbe : public CProtocolBase
{
public:
    CProbe(CPortBase* port, int id, uint32_t version = 0) : CProtocolBase(port, version), m_id(id) {}

    int Dispatch(CBitStreamI& in, const SMsgHeader& h) override
    {
        // Stores the header by value, because the tests read it after ReceiveBytes has returned.
        headers.push_back(h);
        // Counted in bits, so a body that follows the 16 header bytes starts at 128.
        bodyPos = in.GetPos();
        return 0;
    }
    int GetId() const override { return m_id; }
    void OnOpen() override { ++opens; }
    void OnClose() override { ++closes; }
    void OnError(const SPortResult& r) override { errors.push_back(r.code); }

    std::vector<SMsgHeader> headers;
    std::vector<uint32_t> errors;
    // Stays -1 until a frame is dispatched, which no real stream position can be.
    int bodyPos = -1;
    int opens = 0;
    int closes = 0;

private:
    int m_id;
};

// A message with a body of raw bytes.
class CRawMsg : public CMsgBase
{
public:
    CRawMsg(CProtocolBase& p, uint32_t id, Bytes body = {}) : CMsgBase(p), m_id(id), m_body(body) {}
    int Write(CBitStreamO& out) override
    {
        // A body that does not fit must not leave half a frame behind, so the stream is rewound to
        // 0 before the failure is reported.
        if (!WriteHeader(out, m_id) || !PutBytes(out, m_body.data(), uint32_t(m_body.size()))) {
            out.SetPos(0);
            return -1;
        }
        // The result is the frame length in bytes, header and CRC included; Build compares it with
        // the stream position.
        return FinishWrite(out);
    }
    int Read(CBitStreamI& in) override
    {
        ReadHeader(in, m_id);
        return FinishRead(in);
    }

private:
    uint32_t m_id;
    Bytes m_body;
};

// Writes a message into a buffer prefilled with 0xEE, so a byte the writer skips shows up as EE in
// the comparison. The result is cut to the written length, and a failed write gives an empty
// vector.
Bytes Build(CMsgBase& msg, size_t capacity = 256)
{
    Bytes buf(capacity, 0xEE);
    CBitStreamO out(buf.data(), int(capacity) * 8);
    const int n = msg.Write(out);
    if (n < 0)
        return {};
    EXPECT_EQ(n, out.GetPos() / 8);
    buf.resize(size_t(n));
    return buf;
}

} // namespace

TEST(FrameLayer, EmptyBodyFrameMatchesHandComputedBytes)
{
    CLoopbackPort port;
    CProbe ctrl(&port, 7, 0);
    CRawMsg msg(ctrl, 0);
    // The length 0x12 is 18: four 4-byte header words and a 2-byte CRC. Protocol 7, version 0 and
    // message 0 follow, and the CRC 47 D3 goes out high byte first.
    EXPECT_EQ(Build(msg), Hex("00 00 00 12 00 00 00 07 00 00 00 00 00 00 00 00 47 D3"));

    // A body shifts the CRC behind it and the length counts everything.
    CProbe ft(&port, 12, 10);
    CRawMsg content(ft, 62, Hex("00 00 01 F4"));
    const Bytes f = Build(content);
    ASSERT_EQ(f.size(), 22u);
    // Leaves the CRC out and checks the rest by hand: 0x16 is 18 plus 4 body bytes, then 12, 10
    // and 62 as 0C, 0A and 3E. The next check covers the CRC through Frame, which computes it
    // separately from the writer.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 20), Hex("00 00 00 16 00 00 00 0C 00 00 00 0A 00 00 00 3E 00 00 01 F4"));
    EXPECT_EQ(f, Frame(12, 10, 62, Hex("00 00 01 F4")));
}

TEST(FrameLayer, ReceivedFrameIsDispatchedWithItsHeader)
{
    CLoopbackPort port;
    CProbe probe(&port, 7);
    port.Register(&probe);

    EXPECT_EQ(port.ReceiveBytes(Hex("00 00 00 12 00 00 00 07 00 00 00 00 00 00 00 00 47 D3")), 0u);
    ASSERT_EQ(probe.headers.size(), 1u);
    EXPECT_EQ(probe.headers[0].protocol, 7);
    EXPECT_EQ(probe.headers[0].version, 0u);
    EXPECT_EQ(probe.headers[0].message, 0u);
    EXPECT_FALSE(probe.headers[0].sevenBit);
    EXPECT_EQ(probe.headers[0].bodySize, 0);

    EXPECT_EQ(port.ReceiveBytes(Frame(7, 3, 9, Hex("01 02 03"))), 0u);
    ASSERT_EQ(probe.headers.size(), 2u);
    EXPECT_EQ(probe.headers[1].version, 3u);
    EXPECT_EQ(probe.headers[1].message, 9u);
    // The body size excludes header and CRC: the frame has 21 bytes, less 18 leaves 3.
    EXPECT_EQ(probe.headers[1].bodySize, 3);
    EXPECT_EQ(probe.bodyPos, 128);
}

TEST(FrameLayer, RefusedFramesAreNotDispatched)
{
    CLoopbackPort port;
    CProbe probe(&port, 7);
    port.Register(&probe);
    // Four body bytes make this frame 22 bytes long, so 21 and 23 below are the nearest wrong
    // lengths.
    const Bytes good = Frame(7, 1, 2, Hex("AA BB CC DD"));

    // Resealing gives the changed frame a valid CRC, which leaves the length field as the only
    // reason to refuse it.
    auto withLength = [&](uint32_t len) {
        Bytes f = good;
        PutU32(f, 0, len);
        Reseal(f);
        return f;
    };
    // Byte 17 is the second body byte, so BB becomes AB. The CRC is deliberately left stale.
    auto flipped = [&] {
        Bytes f = good;
        f[17] ^= 0x10;
        return f;
    };
    auto swappedCrc = [&] {
        Bytes f = good;
        std::swap(f[f.size() - 2], f[f.size() - 1]);
        return f;
    };
    // The protocol id sits at offset 4. Without the new CRC the frame would be refused with
    // PortCrcError and never reach the id check.
    auto withId = [&](uint32_t id) {
        Bytes f = good;
        PutU32(f, 4, id);
        Reseal(f);
        return f;
    };
    auto truncated = [&](size_t n) { return Bytes(good.begin(), good.begin() + long(n)); };
    // These 44 bytes start with a length field of 22, so the first frame claims less than was
    // read.
    Bytes twoFrames = good;
    twoFrames.insert(twoFrames.end(), good.begin(), good.end());

    // If both CRC bytes were equal, swapping them would change nothing and the swappedCrc row
    // would test a valid frame.
    ASSERT_NE(good[good.size() - 2], good[good.size() - 1]) << "swap must change the CRC";
    struct Row
    {
        Bytes frame;
        uint32_t code;
        const char* label;
    };
    // The 17-byte row agrees with its own length field, so only the 18-byte minimum can refuse it.
    // The truncated rows keep their old contents and must fail on size, not on CRC. Protocol 16 is
    // the first id past the table, and 0xFFFFFFFF would be -1 as a signed index.
    const Row rows[] = {
        {withLength(23), PortSizeError, "length one short"},
        {withLength(21), PortSizeError, "length one long"},
        {withLength(0), PortSizeError, "length zero"},
        {withLength(0xFFFFFFFF), PortSizeError, "length huge"},
        {twoFrames, PortSizeError, "two frames in one read"},
        {truncated(0), PortSizeError, "no bytes"},
        {truncated(3), PortSizeError, "not even a length"},
        {truncated(17), PortSizeError, "shorter than header and CRC"},
        {Hex("00 00 00 11 00 00 00 07 00 00 00 00 00 00 00 00 00"), PortSizeError,
         "17-byte frame that claims 17 bytes"},
        {flipped(), PortCrcError, "one body bit flipped"},
        {swappedCrc(), PortCrcError, "CRC bytes exchanged"},
        {withId(16), PortUnknownProtocol, "protocol 16"},
        {withId(0xFFFFFFFF), PortUnknownProtocol, "protocol that reads as negative"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(port.ReceiveBytes(r.frame), r.code) << r.label;
    EXPECT_TRUE(probe.headers.empty());

    // A valid frame for an id nobody registered is accepted and dropped.
    EXPECT_EQ(port.ReceiveBytes(Frame(5, 0, 0, {})), PortSuccess);
    EXPECT_TRUE(probe.headers.empty());
    // The refusals left nothing behind: the next good frame goes through.
    EXPECT_EQ(port.ReceiveBytes(good), PortSuccess);
    EXPECT_EQ(probe.headers.size(), 1u);
}

TEST(FrameLayer, ResultTexts)
{
    CLoopbackPort port;
    CProbe probe(&port, 7);
    struct Row
    {
        uint32_t code;
        const char* text;
    };
    // Codes 1 to 7 have fixed texts. The others, 0 included, come from the port's ErrorTextEx,
    // which CLoopbackPort formats as a device error with the number.
    const Row rows[] = {
        {1, "Port failure"},     {2, "Message CRC error"},     {3, "Buffer size error"},
        {4, "Unknown protocol"}, {5, "Unregistered protocol"}, {6, "Send failed"},
        {7, "Unknown message"},  {13, "Device error 13"},      {0, "Device error 0"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(port.ErrorText({r.code, 0}), r.text) << r.code;
        EXPECT_EQ(probe.ErrorText({r.code, 0}), r.text) << r.code;
    }
}

TEST(ProtocolTable, RegisterReplacesAndUnregisterRestoresThePlaceholder)
{
    CLoopbackPort port;
    CProbe first(&port, 7), second(&port, 7), other(&port, 3);
    // An empty slot holds the shared placeholder rather than null, so a lookup gives an object in
    // either case.
    EXPECT_EQ(port.GetProtocol(7), CProtocolDummy::Instance());
    EXPECT_FALSE(port.IsRegistered(&first));
    EXPECT_FALSE(port.IsRegistered(nullptr));

    EXPECT_EQ(port.Register(&first), 7);
    EXPECT_EQ(port.Register(&other), 3);
    // Registering a second protocol with id 7 takes over the slot without an error, and first is
    // then no longer registered.
    EXPECT_EQ(port.Register(&second), 7);
    EXPECT_FALSE(port.IsRegistered(&first));
    EXPECT_TRUE(port.IsRegistered(&second));

    // The replaced protocol going away leaves its successor in place.
    EXPECT_EQ(port.Unregister(&first), 7);
    // Unregister returned 7 for first as well, so its return value does not tell whether the slot
    // was cleared.
    EXPECT_EQ(port.GetProtocol(7), &second);
    port.ReceiveBytes(Frame(7, 0, 0, {}));
    EXPECT_EQ(second.headers.size(), 1u);
    EXPECT_TRUE(first.headers.empty());

    EXPECT_EQ(port.Unregister(&second), 7);
    EXPECT_EQ(port.GetProtocol(7), CProtocolDummy::Instance());
    EXPECT_FALSE(port.IsRegistered(&second));
    EXPECT_TRUE(port.IsRegistered(&other));
    // The frame now reaches the placeholder: still a success, but second keeps its count of 1.
    EXPECT_EQ(port.ReceiveBytes(Frame(7, 0, 0, {})), PortSuccess);
    EXPECT_EQ(second.headers.size(), 1u);
}

TEST(ProtocolTable, NotificationsReachEveryEntry)
{
    CLoopbackPort port;
    // Ids 0 and 15 are the two ends of the table, so a loop that starts late or stops early would
    // miss one.
    CProbe a(&port, 0), b(&port, 15);
    port.Register(&a);
    port.Register(&b);
    port.NotifyOpen();
    port.NotifyError({13, 5});
    port.NotifyClose();
    for (const CProbe* p : {&a, &b}) {
        EXPECT_EQ(p->opens, 1);
        EXPECT_EQ(p->closes, 1);
        EXPECT_EQ(p->errors, std::vector<uint32_t>{13});
    }
}

TEST(FrameLayer, MessageThatDoesNotFitIsNeitherBuiltNorSent)
{
    CLoopbackPort port;
    CProbe probe(&port, 12, 10);
    // The whole frame needs 16 + 100 + 2 = 118 bytes, so the 64-byte buffer below is too small.
    CRawMsg big(probe, 16, Bytes(100, 0x55));

    Bytes small(64);
    CBitStreamO out(small.data(), int(small.size()) * 8);
    EXPECT_EQ(big.Write(out), -1);
    EXPECT_EQ(out.GetPos(), 0);
    // After the rewind the stream is empty, and Send must refuse it before the port sees anything.
    EXPECT_EQ(probe.Send(out), -1);
    EXPECT_TRUE(port.sent.empty());

    // Exactly enough room: header, 100 bytes and CRC.
    Bytes exact(118);
    CBitStreamO fits(exact.data(), int(exact.size()) * 8);
    EXPECT_EQ(big.Write(fits), 118);
    // CLoopbackPort returns the index of the stored frame, so the first one sent gives 0, not a
    // byte count.
    EXPECT_EQ(probe.Send(fits), 0);
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0], Frame(12, 10, 16, Bytes(100, 0x55)));
    EXPECT_EQ(port.senders[0], &probe);

    // A protocol without a port sends nothing.
    CProbe lonely(nullptr, 12);
    EXPECT_EQ(lonely.Send(fits), -1);
}
