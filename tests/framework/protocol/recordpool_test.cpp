// The record pool: objects of a size kept apart across blocks, blocks given
// back when emptied, records of every kind freed through their base and
// across threads.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "framework/protocol/filetransfer/filemap.h"
#include "framework/protocol/filetransfer/recordpool.h"

using namespace Kolm::Protocol::FileTransfer;

namespace {

void Fill(void* memory, std::size_t size, uint32_t mark)
{
    auto* bytes = static_cast<unsigned char*>(memory);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(mark * 131u + i);
}

bool Holds(const void* memory, std::size_t size, uint32_t mark)
{
    const auto* bytes = static_cast<const unsigned char*>(memory);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(mark * 131u + i))
            return false;
    return true;
}

} // namespace

// Enough objects of each size to fill three blocks, half freed and made again
// among the others: no two overlap, none is disturbed, and once all are freed
// at most the one block kept for the size is still held.
TEST(RecordPool, KeepsObjectsApartAndGivesEmptiedBlocksBack)
{
    struct Row
    {
        std::size_t size;
        bool pooled;
    };
    const Row rows[] = {{1, true},
                        {16, true},
                        {17, true},
                        {152, true},
                        {RecordPool::kLargest, true},
                        {RecordPool::kLargest + 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        const std::size_t before = RecordPool::BlockCount();
        const std::size_t count = 3 * RecordPool::kBlockSize / ((row.size + 15) / 16 * 16) + 1;
        std::vector<void*> objects(count);
        std::vector<uint32_t> marks(count);
        for (std::size_t i = 0; i < count; ++i) {
            objects[i] = RecordPool::Allocate(row.size);
            marks[i] = uint32_t(i);
            Fill(objects[i], row.size, marks[i]);
        }
        if (RecordPool::Enabled()) {
            if (row.pooled)
                EXPECT_GE(RecordPool::BlockCount(), before + 3);
            else
                EXPECT_EQ(RecordPool::BlockCount(), before);
        }
        for (std::size_t i = 0; i < count; i += 2)
            RecordPool::Release(objects[i], row.size);
        for (std::size_t i = 0; i < count; i += 2) {
            objects[i] = RecordPool::Allocate(row.size);
            marks[i] = uint32_t(count + i);
            Fill(objects[i], row.size, marks[i]);
        }
        std::size_t disturbed = 0;
        for (std::size_t i = 0; i < count; ++i)
            disturbed += !Holds(objects[i], row.size, marks[i]);
        EXPECT_EQ(disturbed, 0u);
        // Freed from the middle out, so blocks empty in no simple order.
        for (std::size_t i = count / 2; i < count; ++i)
            RecordPool::Release(objects[i], row.size);
        for (std::size_t i = 0; i < count / 2; ++i)
            RecordPool::Release(objects[i], row.size);
        EXPECT_LE(RecordPool::BlockCount(), before + 1);
    }
}

namespace {

struct CLargerFile : public CFile
{
    explicit CLargerFile(const SFileId& id) : CFile(id) { std::memset(payload, 7, sizeof payload); }
    unsigned char payload[40];
};

struct CHugeFile : public CFile
{
    explicit CHugeFile(const SFileId& id) : CFile(id) { std::memset(payload, 9, sizeof payload); }
    unsigned char payload[RecordPool::kLargest];
};

} // namespace

// Records of kinds larger than a plain record, one past the pool's largest
// size, live among plain ones and are freed through the base class: each
// goes back where it came from.
TEST(RecordPool, RecordsOfEveryKindAreFreedThroughTheirBase)
{
    std::vector<std::unique_ptr<CFile>> records;
    for (int i = 0; i < 3000; ++i) {
        const SFileId id(1, i / 100, i % 100);
        switch (i % 3) {
        case 0: records.push_back(std::make_unique<CFile>(id)); break;
        case 1: records.push_back(std::make_unique<CLargerFile>(id)); break;
        default: records.push_back(std::make_unique<CHugeFile>(id)); break;
        }
    }
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(records[size_t(i)]->GetFileId(), SFileId(1, i / 100, i % 100));
        if (i % 3 == 1) {
            EXPECT_EQ(static_cast<CLargerFile&>(*records[size_t(i)]).payload[39], 7);
        }
        if (i % 3 == 2) {
            EXPECT_EQ(static_cast<CHugeFile&>(*records[size_t(i)]).payload[RecordPool::kLargest - 1], 9);
        }
    }
    records.clear();
}

// A listing is made on the handler's thread and freed on the window's, while
// the handler makes the next: every record arrives whole.
TEST(RecordPool, RecordsMadeOnOneThreadAreFreedOnAnother)
{
    constexpr int kRounds = 4, kFiles = 20000;
    std::vector<FileMap> listings(kRounds);
    std::thread handler([&listings] {
        for (int round = 0; round < kRounds; ++round)
            for (int i = 0; i < kFiles; ++i)
                FileMapInsert(listings[size_t(round)],
                              new CFile(SFileId(round, i / 128, i % 128), wxString::Format("N%d", i), 0, i, {},
                                        wxDateTime(), 1, 0, 1, FileGood));
    });
    // The window frees a listing of its own meanwhile.
    FileMap own;
    for (int i = 0; i < kFiles; ++i)
        FileMapInsert(own, new CFile(SFileId(9, i / 128, i % 128)));
    FileMapDeleteAll(own);
    handler.join();
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(listings[size_t(round)].size(), size_t(kFiles));
        int wrong = 0;
        int i = 0;
        for (const auto& entry : listings[size_t(round)]) {
            wrong += entry.second->GetSize() != i || entry.second->GetName() != wxString::Format("N%d", i);
            ++i;
        }
        EXPECT_EQ(wrong, 0) << round;
        FileMapDeleteAll(listings[size_t(round)]);
    }
}
