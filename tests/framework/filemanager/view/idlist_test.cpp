/*
 * Checks the byte form of a dragged file list, both written and read back. A block is a run of
 * 32-bit big-endian words: the source partition, the row count, then a bank and a location per
 * row. Rows carry no partition of their own, so the reader puts the one from the header into every
 * id.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "framework/filemanager/view/idlistdataobject.h"

namespace {

using Kolm::FileManager::View::IDListDataObject;
using Pryd::Protocol::FileTransfer::SFileId;

// Builds expected blocks by hand, highest byte first: 0x7F becomes 00 00 00 7F.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(w >> shift));
    return bytes;
}

// The size must be asked first, since GetDataHere writes into a buffer that the caller has already
// sized.
std::vector<uint8_t> Serialise(const IDListDataObject& data)
{
    std::vector<uint8_t> bytes(data.GetDataSize());
    EXPECT_TRUE(data.GetDataHere(bytes.data()));
    return bytes;
}

TEST(IDListFormat, WritesBigEndianWordsWithoutRowPartitions)
{
    IDListDataObject data(2);
    data.Add(0, 5);
    data.Add(1, 0);
    data.Add(3, 127);
    // Eight bytes of header and three rows of eight bytes make 32.
    EXPECT_EQ(data.GetDataSize(), 32u);
    EXPECT_EQ(Serialise(data), Words({2, 3, 0, 5, 1, 0, 3, 0x7F}));

    IDListDataObject loose(4);
    loose.Add(-1, 9);
    // Bank -1 is written as its two's complement bits and has to come back as -1, which the
    // reading test checks.
    EXPECT_EQ(Serialise(loose), Words({4, 1, 0xFFFFFFFF, 9}));
    EXPECT_EQ(Serialise(IDListDataObject(1)), Words({1, 0}));
}

// A length is good when it holds the counted rows and less than one further row: for three rows,
// 32 to 39 bytes.
TEST(IDListFormat, ReadsAndRefusesByLength)
{
    const auto good = Words({2, 3, 0, 5, 1, 0, 3, 0x7F});
    auto withTail = [&](size_t extra) {
        auto bytes = good;
        bytes.insert(bytes.end(), extra, 0xAB);
        return bytes;
    };
    const std::vector<SFileId> rows = {{2, 0, 5}, {2, 1, 0}, {2, 3, 127}};
    // In the case with count 0xFFFFFFFF, 8 + 8 * count wraps to 0 in 32 bits, so a length check
    // has to avoid that sum.
    struct SCase
    {
        const char* label;
        std::vector<uint8_t> bytes;
        bool accepted;
        std::vector<SFileId> rows;
    } const cases[] = {
        {"three rows", good, true, rows},
        {"three trailing bytes ignored", withTail(3), true, rows},
        {"seven trailing bytes ignored", withTail(7), true, rows},
        {"one row too many bytes", withTail(8), false, {}},
        {"one row short", std::vector<uint8_t>(good.begin(), good.end() - 8), false, {}},
        {"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7), false, {}},
        {"empty", {}, false, {}},
        {"no rows", Words({6, 0}), true, {}},
        {"no rows, seven more bytes",
         [] {
             auto b = Words({6, 0});
             b.resize(15, 1);
             return b;
         }(),
         true,
         {}},
        {"count far beyond the length", Words({2, 0xFFFFFFFF, 0, 0}), false, {}},
        {"negative bank", Words({4, 1, 0xFFFFFFFF, 9}), true, {{4, -1, 9}}},
    };
    for (const auto& c : cases) {
        IDListDataObject receiver;
        receiver.Add(7, 7); // a stale row must never survive a read
        EXPECT_EQ(receiver.SetData(c.bytes.size(), c.bytes.data()), c.accepted) << c.label;
        // The received mark is taken by reading it, so a second call gives false even after a good
        // block.
        EXPECT_EQ(receiver.TakeReceived(), c.accepted) << c.label;
        EXPECT_FALSE(receiver.TakeReceived()) << c.label;
        EXPECT_EQ(receiver.GetIDList(), c.rows) << c.label;
    }
}

TEST(IDListFormat, RowsCarryTheSourcePartitionWrittenByTheDragSource)
{
    IDListDataObject source(4);
    source.Add(1, 2);
    source.Add(5, 6);
    const auto bytes = Serialise(source);
    IDListDataObject receiver;
    ASSERT_TRUE(receiver.SetData(bytes.size(), bytes.data()));
    EXPECT_EQ(receiver.GetSourcePartition(), 4);
    EXPECT_EQ(receiver.GetIDList(), (std::vector<SFileId>{{4, 1, 2}, {4, 5, 6}}));
    EXPECT_EQ(IDListDataObject::GetFormat().GetId(), "IDListFormat");
}

} // namespace
