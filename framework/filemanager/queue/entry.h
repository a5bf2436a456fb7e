#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/filemodel/command.h"
#include "framework/protocol/filetransfer/recordpool.h"

namespace Kolm::FileManager::Queue {

// Kinds of job; the numbers are the ones the job processor and the progress
// accounting index by.
enum EJobType : int {
    JobBegin = 0,
    JobEnd = 1,
    JobPartState = 2,
    JobPartStateAndFileList = 3,
    JobDownload = 4,
    JobUploadTempFile = 5,
    JobUploadStream = 6,
    JobDelete = 7,
    JobConvert = 8,
    JobErase = 9,
    JobFormat = 10,
    JobSwap = 11,
    JobMove = 12,
    JobRename = 13,
    JobGetDependency = 14,
    JobSetDependency = 15,
    JobInvalidateEnable = 16,
    JobSetFocus = 17,
    JobGetFocus = 18,
    JobSetCategory = 19,
    JobFileInfo = 20,
    JobCopy = 21,
    JobTypeCount = 24,
    JobNone = 23, // no job taken out yet
};

// One job of the file manager's queue. For jobs about a whole partition only
// the partition word of the identity matters.
class CEntry
{
public:
    CEntry(int type, const SFileId& id) : m_type(type), m_id(id) {}
    virtual ~CEntry() = default;
    CEntry(const CEntry&) = delete;
    CEntry& operator=(const CEntry&) = delete;

    // A whole instrument's request queues near 100,000 jobs in one turn of
    // the window: they come from the records' pool, whose pages are faulted
    // in ahead, not one fresh page at a time.
    static void* operator new(std::size_t size) { return Protocol::FileTransfer::RecordPool::Allocate(size); }
    static void operator delete(void* memory, std::size_t size) noexcept
    {
        Protocol::FileTransfer::RecordPool::Release(memory, size);
    }

    int GetType() const { return m_type; }
    const SFileId& GetFileId() const { return m_id; }
    void SetFileId(const SFileId& id) { m_id = id; }
    int GetPartition() const { return m_id.partition; }

private:
    int m_type;
    SFileId m_id;
};

// The size of a job's work in allocation blocks of its partition.
class CBlockBase
{
public:
    explicit CBlockBase(int32_t blocks) : m_blocks(blocks) {}
    virtual ~CBlockBase() = default;
    int32_t GetBlocks() const { return m_blocks; }
    void SetBlocks(int32_t blocks) { m_blocks = blocks; }

private:
    int32_t m_blocks;
};

// The blocks of a sized job, 0 for any other.
int32_t BlocksOf(const CEntry& job);
// Downloads, uploads, cleans and formats: work measured in blocks.
bool IsSizedType(int type);

} // namespace Kolm::FileManager::Queue
