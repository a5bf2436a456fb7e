#pragma once

#include <wx/string.h>

#include "framework/filemodel/callback.h"
#include "framework/filemodel/command.h"

namespace Kolm::FileManager::Feature {

class CFeatureBase;

// A running feature's view of its owner, the protocol manager's feature
// handler. Each operation names the calling feature, by which the handler
// finds the feature's bit. Called on the GUI thread only.
class IFeature
{
public:
    // The operation is announced and the feature marked running.
    virtual void OnStarted(CFeatureBase* feature) = 0;
    // The running mark is cleared; the operation's end is announced.
    virtual void OnFinished(CFeatureBase* feature) = 0;
    virtual void SetStatusText(CFeatureBase* feature, const wxString& text) = 0;
    // A modal message box on the main window.
    virtual void ShowMessage(CFeatureBase* feature, const wxString& text, const wxString& caption) = 0;
    // True when the user asked to cancel.
    virtual bool ShowProgress(CFeatureBase* feature, const SProgressInfo& info) = 0;
    // Also clears a pending cancel request.
    virtual void EnableCancel(CFeatureBase* feature, bool enable) = 0;
    virtual void SelectFiles(CFeatureBase* feature, const FileIdList& files) = 0;

protected:
    // Never deleted through this interface.
    ~IFeature() = default;
};

} // namespace Kolm::FileManager::Feature
