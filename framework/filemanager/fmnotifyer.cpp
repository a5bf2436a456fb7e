/*
 * Fans reports out to the listeners that Register files under a partition's slot. Status events
 * walk the slots and keep a list, local to the event, of who has been called; the other reports go
 * straight to one slot and are dropped when its index is out of range. The walks read the vector
 * size anew each round, so a listener registered from inside a callback can still be reached by
 * the walk in progress.
 */
#include "framework/filemanager/fmnotifyer.h"

#include <algorithm>

namespace Kolm::FileManager {

namespace {

bool Seen(const std::vector<ICallback*>& called, ICallback* listener)
{
    return std::find(called.begin(), called.end(), listener) != called.end();
}

} // namespace

int CNotifyer::Register(int partition, ICallback* listener)
{
    if (!Valid(partition) || !listener)
        return ICommand::ArgumentError;
    m_slots[partition].listeners.push_back(listener);
    // Must move together with the vector, because GetListenerCount reads only this count.
    ++m_slots[partition].count;
    return ICommand::Success;
}

int CNotifyer::GetListenerCount(int partition) const
{
    return Valid(partition) ? m_slots[partition].count : 0;
}

void CNotifyer::OnPartitionStatus(int partition, int status, int otherStatus, const wxString& text)
{
    std::vector<ICallback*> called;
    for (int i = 0; i < kPartitions; ++i) {
        // Indexes, not iterators: a listener may register from inside.
        for (size_t k = 0; k < m_slots[i].listeners.size(); ++k) {
            ICallback* listener = m_slots[i].listeners[k];
            if (!listener || Seen(called, listener))
                continue;
            // Noted before the call, so a listener that registers itself under a later slot from
            // inside OnStatus is not called again for this event.
            called.push_back(listener);
            // For partition 5, a listener registered under 2 and 5 is called once, as (2,
            // otherStatus); its entry in slot 5 is then skipped as seen.
            listener->OnStatus(i, i == partition ? status : otherStatus, text);
        }
    }
}

void CNotifyer::OnStatus(int partition, int status, const wxString& text)
{
    std::vector<ICallback*> called;
    for (int j = 0; j < kPartitions; ++j) {
        // An index that is neither a slot nor kAllPartitions, such as 40, matches no slot, so
        // nobody is called.
        if (partition != kAllPartitions && partition != j)
            continue;
        for (size_t k = 0; k < m_slots[j].listeners.size(); ++k) {
            ICallback* listener = m_slots[j].listeners[k];
            if (!listener || Seen(called, listener))
                continue;
            called.push_back(listener);
            listener->OnStatus(j, status, text);
        }
    }
}

int CNotifyer::OnCommand(int partition, int type, const wxString& text)
{
    if (!Valid(partition))
        return 0;
    // The listeners' own return values are dropped; the caller gets 0 in every case.
    for (size_t k = 0; k < m_slots[partition].listeners.size(); ++k)
        m_slots[partition].listeners[k]->OnCommand(partition, type, text);
    return 0;
}

bool CNotifyer::OnProgress(int partition, int type, const SProgressInfo& info)
{
    if (!Valid(partition))
        return false;
    bool cancel = false;
    // No early exit on a cancel: answers of true, false, false still call all three listeners and
    // give true.
    for (size_t k = 0; k < m_slots[partition].listeners.size(); ++k) {
        if (m_slots[partition].listeners[k]->OnProgress(partition, type, info))
            cancel = true;
    }
    return cancel;
}

void CNotifyer::OnResult(const SCommandResult& result)
{
    const int partition = result.file.partition;
    if (!Valid(partition))
        return;
    for (size_t k = 0; k < m_slots[partition].listeners.size(); ++k)
        m_slots[partition].listeners[k]->OnResult(result);
}

void CNotifyer::OnPartitionUpdated(int partition, int resultClass, const Kolm::Protocol::FileTransfer::SPartInfo& info,
                                   const Kolm::Protocol::FileTransfer::FileMap& files, const wxString& text,
                                   bool localUpdate)
{
    if (!Valid(partition))
        return;
    for (size_t k = 0; k < m_slots[partition].listeners.size(); ++k)
        m_slots[partition].listeners[k]->OnPartitionUpdated(partition, resultClass, info, files, text, localUpdate);
}

void CNotifyer::OnFileChanged(int partition, const Kolm::Protocol::FileTransfer::CFile& file)
{
    if (!Valid(partition))
        return;
    for (size_t k = 0; k < m_slots[partition].listeners.size(); ++k)
        m_slots[partition].listeners[k]->OnFileChanged(partition, file);
}

} // namespace Kolm::FileManager
