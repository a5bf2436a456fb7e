/*
 * Gathers keys for files and partitions to re-read and offers a copy of the list to the owner,
 * either when the one-shot timer expires or when Flush is called. An offer by itself removes no
 * key; Reset empties the list, so a refused offer loses nothing. BuildQueue turns such a list into
 * request entries in the same order.
 */
#include "framework/protocolmanager/invalidate.h"

#include <algorithm>

#include "framework/protocolmanager/ftentries.h"

namespace Kolm::ProtocolManager {

using Kolm::FileManager::SFileId;

CInvalidate::CInvalidate(IInvalidate* owner) : m_owner(owner) {}

CInvalidate::~CInvalidate()
{
    if (IsRunning())
        Stop();
}

void CInvalidate::InvalidateFile(const SFileId& id)
{
    for (const SInvalidateKey& key : m_keys) {
        // A whole-partition key covers its files: once partition 2 is listed, a file of partition
        // 2 adds nothing.
        if ((key.wholePartition & 0xff) != 0) {
            if (key.id.partition == id.partition)
                return;
        } else if (key.id == id) {
            return;
        }
    }
    m_keys.push_back(SInvalidateKey{0, id});
    // Each new key starts the wait over; a key already covered returned above and does not prolong
    // it.
    Restart(kCollectMs);
}

void CInvalidate::InvalidatePartition(int partition)
{
    for (const SInvalidateKey& key : m_keys) {
        if ((key.wholePartition & 0xff) != 0 && key.id.partition == partition)
            return;
    }
    m_keys.erase(std::remove_if(m_keys.begin(), m_keys.end(),
                                [partition](const SInvalidateKey& key) { return key.id.partition == partition; }),
                 m_keys.end());
    m_keys.push_back(SInvalidateKey{1, SFileId(partition, -1, -1)});
    Restart(kCollectMs);
}

void CInvalidate::Reset()
{
    if (IsRunning())
        Stop();
    m_keys.clear();
}

bool CInvalidate::Flush()
{
    if (m_keys.empty())
        return false;
    // The owner resets the list when it takes it; offer a copy so that the
    // reset cannot pull the list from under the call.
    const InvalidateKeyList keys = m_keys;
    if (m_owner && m_owner->Invalidate(keys))
        return true;
    Restart(kRetryMs);
    return false;
}

void CInvalidate::Notify()
{
    if (m_keys.empty())
        return;
    const InvalidateKeyList keys = m_keys;
    // The timer fires once per start, so a refusal has to start it again for the next offer.
    if (!m_owner || !m_owner->Invalidate(keys))
        Restart(kRetryMs);
}

void CInvalidate::Restart(int ms)
{
    if (IsRunning())
        Stop();
    Start(ms, wxTIMER_ONE_SHOT);
}

OwningQueue CInvalidate::BuildQueue(Kolm::FileManager::CFileManager* fm, const InvalidateKeyList& keys)
{
    OwningQueue queue;
    FileIdList files;
    for (const SInvalidateKey& key : keys) {
        if ((key.wholePartition & 0xff) != 0) {
            // Files collected so far go first to keep the order: file, file, partition, file gives
            // three entries.
            if (!files.empty()) {
                queue.PushBack(new CFTReqInvalidateFile(fm, files));
                files.clear();
            }
            queue.PushBack(new CFTReqInvalidate(fm, key.id.partition));
        } else {
            files.push_back(key.id);
        }
    }
    if (!files.empty())
        queue.PushBack(new CFTReqInvalidateFile(fm, files));
    return queue;
}

} // namespace Kolm::ProtocolManager
