#pragma once

#include "framework/filemanager/callback.h"

namespace Kolm::ProtocolManager {

// Stands in for the notifier while no instrument is connected: hears
// everything and does nothing; never asks to cancel.
class CDummyNotifyer : public Kolm::FileManager::ICallback
{
public:
    void OnPartitionStatus(int, int, int, const wxString&) override {}
    void OnStatus(int, int, const wxString&) override {}
    int OnCommand(int, int, const wxString&) override { return 0; }
    bool OnProgress(int, int, const Kolm::FileManager::SProgressInfo&) override { return false; }
    void OnResult(const Kolm::FileManager::SCommandResult&) override {}
    void OnPartitionUpdated(int, int, const Kolm::Protocol::FileTransfer::SPartInfo&,
                            const Kolm::Protocol::FileTransfer::FileMap&, const wxString&, bool) override
    {}
    void OnFileChanged(int, const Kolm::Protocol::FileTransfer::CFile&) override {}
    void OnContentVersion(int) override {}
};

} // namespace Kolm::ProtocolManager
