#pragma once

// Helpers of the Ctrl, UI, instrument-control and MIDIX message tests: a
// table row is a message filled by the test and its body written by hand
// from the message tables. The row checks three things: the writer produces
// exactly those bytes, the receiving side dispatches them to the message's
// slot, and the parsed message written again gives the same bytes (so every
// field was read into its own member).

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "shared/port/loopbackport.h"
#include "shared/protocol/bodymsg.h"

namespace OrvanneTest {

using MsgPtr = std::unique_ptr<Pryd::Protocol::CBodyMsg>;
using Maker = std::function<MsgPtr(Pryd::Port::CProtocolBase&)>;

template <class M, class F> Maker Make(F fill)
{
    return [fill](Pryd::Port::CProtocolBase& p) {
        auto m = std::make_unique<M>(p);
        fill(*m);
        return MsgPtr(std::move(m));
    };
}

template <class M> Maker Make()
{
    return Make<M>([](M&) {});
}

inline Bytes WriteMsg(Pryd::Protocol::CBodyMsg& msg, size_t capacity = 4096)
{
    Bytes buf(capacity, 0xEE);
    Pryd::CBitStreamO out(buf.data(), int(capacity) * 8);
    const int n = msg.Write(out);
    if (n < 0)
        return {};
    buf.resize(size_t(n));
    return buf;
}

struct SMsgRow
{
    const char* label;
    uint32_t id;
    uint32_t version;
    Maker make;
    const char* body;
};

// Records the id and a copy of every message that reaches a slot.
struct SRecord
{
    template <class M> void Keep(const M& m)
    {
        ids.push_back(M::Id);
        last = std::make_unique<M>(m);
    }
    std::vector<uint32_t> ids;
    MsgPtr last;
};

// Runs one row. makeSide(version) gives a port with a recording protocol of
// that version registered on it, and the record it fills.
template <class Side> void CheckRow(const SMsgRow& row, uint32_t protocolId)
{
    SCOPED_TRACE(row.label);
    Side sender(row.version);
    const Bytes expected = Frame(protocolId, row.version, row.id, Hex(row.body));
    MsgPtr msg = row.make(sender.protocol);
    EXPECT_EQ(WriteMsg(*msg), expected);

    Side receiver(row.version);
    EXPECT_EQ(receiver.port.ReceiveBytes(expected), 0u);
    ASSERT_EQ(receiver.protocol.rec.ids, std::vector<uint32_t>{row.id});
    ASSERT_TRUE(receiver.protocol.rec.last);
    EXPECT_EQ(WriteMsg(*receiver.protocol.rec.last), expected);
}

} // namespace OrvanneTest
