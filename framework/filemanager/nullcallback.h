#pragma once

#include "framework/filemodel/callback.h"

namespace Kolm::FileManager {

// A listener that hears every report and does nothing with it; it never asks
// to cancel. Listeners that care for a few reports derive from it and
// override only those.
class CNullCallback : public ICallback
{
public:
    void OnStatus(int, int, const wxString&) override {}
    int OnCommand(int, int, const wxString&) override { return 0; }
    bool OnProgress(int, int, const SProgressInfo&) override { return false; }
    void OnResult(const SCommandResult&) override {}
    void OnPartitionUpdated(int, int, const Kolm::Protocol::FileTransfer::SPartInfo&,
                            const Kolm::Protocol::FileTransfer::FileMap&, const wxString&, bool) override
    {}
    void OnFileChanged(int, const Kolm::Protocol::FileTransfer::CFile&) override {}
};

} // namespace Kolm::FileManager
