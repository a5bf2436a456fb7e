#pragma once

#include <wx/timer.h>

#include "framework/protocolmanager/iinvalidate.h"
#include "framework/protocolmanager/owningqueue.h"

namespace Kolm::FileManager {
class CFileManager;
}

namespace Kolm::ProtocolManager {

// Collects the instrument's change notices as keys and offers them to the
// owner 50 ms after the last one, so that a burst becomes one re-read; while
// the owner is busy it offers them again every 500 ms, and the end of every
// batch offers them at once (Flush). GUI thread only.
class CInvalidate : public wxTimer
{
public:
    static constexpr int kCollectMs = 50;
    static constexpr int kRetryMs = 500;

    explicit CInvalidate(IInvalidate* owner);
    ~CInvalidate() override;

    // Nothing changes when the file or its whole partition is already listed.
    void InvalidateFile(const Kolm::FileManager::SFileId& id);
    // Replaces the partition's file keys by one whole-partition key.
    void InvalidatePartition(int partition);
    // Stops the timer and forgets every key.
    void Reset();
    // Offers the keys now: true when the owner took them. An empty list
    // answers false; a refusal keeps them and retries in 500 ms.
    bool Flush();

    const InvalidateKeyList& GetKeys() const { return m_keys; }

    void Notify() override;

    // The re-read batch of the keys in their order: the files collected
    // between whole-partition keys as one file re-read each, and one
    // partition re-read per whole-partition key.
    static OwningQueue BuildQueue(Kolm::FileManager::CFileManager* fm, const InvalidateKeyList& keys);

private:
    void Restart(int ms);

    IInvalidate* m_owner; // not owned
    InvalidateKeyList m_keys;
};

} // namespace Kolm::ProtocolManager
