#pragma once

#include <wx/string.h>

#include "framework/filemodel/command.h"

namespace Kolm::WindowApi {

// What the main window's progress display shows.
struct SProgressRecord
{
    double percent = 0.0;
    double rateKBs = 0.0;
    bool estimateValid = false;
    double secondsLeft = 0.0;
};

// The main window's side of status texts, boxes and progress, implemented by
// the main window. The protocol manager reports through it, and so do the
// pages, which stand below the protocol manager: it lives with the records
// both share. GUI thread only.
class IProgress
{
public:
    virtual ~IProgress() = default;
    // Status-bar field 0.
    virtual void SetStatusText(const wxString& text) = 0;
    // A modal box.
    virtual void ShowMessage(const wxString& text, const wxString& caption) = 0;
    // Clears a pending cancel request and enables or disables Cancel.
    virtual void EndProgress(bool enable) = 0;
    virtual void SelectFiles(const Kolm::FileManager::FileIdList& files) = 0;
    // Brings the partition's page to the front; value goes to the page.
    virtual void SelectFile(int partition, int value) = 0;
    // True when the user asked to cancel.
    virtual bool ShowProgress(const SProgressRecord& record) = 0;
};

} // namespace Kolm::WindowApi
