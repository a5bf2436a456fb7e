#pragma once

#include <vector>

#include <wx/string.h>

#include "shared/protocol/filetransfer/fileid.h"

namespace Kolm {
namespace ProtocolManager {

// What ShowProgress receives.
struct SProgressReport
{
    double percent = 0.0; // 0 to 100
    double rate = 0.0;    // KiB/s
    bool estimateValid = false;
    double secondsLeft = 0.0;
};

// The main window's side of progress, status texts, cancel requests and
// selections, as the protocol manager, the features and the partition pages
// use it. The declaration order is binding. GUI thread only.
class IProgress
{
public:
    using SFileId = Pryd::Protocol::FileTransfer::SFileId;

    virtual ~IProgress() = default;
    virtual void SetStatusText(const wxString& text) = 0;
    // Nothing is shown when either text is empty.
    virtual void ShowMessage(const wxString& text, const wxString& caption) = 0;
    // Clears a pending cancel request and enables or disables Cancel.
    virtual void EndProgress(bool enableCancel) = 0;
    virtual void SelectFiles(const std::vector<SFileId>& files) = 0;
    virtual void SelectFile(int partition, int bank) = 0;
    // True when the user asked to cancel.
    virtual bool ShowProgress(const SProgressReport& report) = 0;
};

} // namespace ProtocolManager
} // namespace Kolm
