#pragma once

#include <cstdint>
#include <vector>

#include "framework/filemodel/callback.h"

namespace Kolm::FileManager {

// Passes each report of the file manager on to the listeners registered for
// the partition it concerns. A listener may stand several times under one
// partition and under several partitions: per-partition reports reach each
// registration, but a status reaches each listener once per event.
// Registrations are never removed. GUI thread only; a registration made from
// inside a callback does not disturb the walk in progress.
class CNotifyer : public ICallback
{
public:
    static constexpr int kPartitions = 32;

    CNotifyer() = default;
    CNotifyer(const CNotifyer&) = delete;
    CNotifyer& operator=(const CNotifyer&) = delete;

    // Every listener gets OnStatus once, under the first partition it is
    // registered for: with status when that partition is `partition`, else
    // with otherStatus.
    void OnPartitionStatus(int partition, int status, int otherStatus, const wxString& text) override;
    // partition -2 reaches every listener, else the partition's; once each.
    void OnStatus(int partition, int status, const wxString& text) override;
    int OnCommand(int partition, int type, const wxString& text) override;
    // Every listener of the partition is asked; true when any asked to cancel.
    bool OnProgress(int partition, int type, const SProgressInfo& info) override;
    void OnResult(const SCommandResult& result) override;
    void OnPartitionUpdated(int partition, int resultClass, const Kolm::Protocol::FileTransfer::SPartInfo& info,
                            const Kolm::Protocol::FileTransfer::FileMap& files, const wxString& text,
                            bool localUpdate) override;
    void OnFileChanged(int partition, const Kolm::Protocol::FileTransfer::CFile& file) override;
    // The content version belongs to the protocol manager alone.
    void OnContentVersion(int) override {}
    ~CNotifyer() override = default;

    // 0, or 5 (argument error) for a partition outside 0 to 31 or a null
    // listener.
    virtual int Register(int partition, ICallback* listener);
    // The number of registrations of the partition; 0 outside 0 to 31.
    int GetListenerCount(int partition) const;

private:
    static bool Valid(int partition) { return partition >= 0 && partition < kPartitions; }

    struct SSlot
    {
        std::vector<ICallback*> listeners;
        int32_t count = 0;
    };
    SSlot m_slots[kPartitions];
};

} // namespace Kolm::FileManager
