#pragma once

#include <wx/string.h>

#include "framework/filemodel/callback.h"
#include "framework/filemodel/command.h"

namespace Kolm::ProtocolManager {

// The protocol manager's side of the running features, called by the feature
// handler on their behalf. GUI thread only.
class IFeatureHandler
{
public:
    // Before the feature of this bit is marked running.
    virtual void OnFeatureStarting(int bit) = 0;
    // After its running mark was cleared.
    virtual void OnFeatureReady(int bit) = 0;
    virtual void SetStatusText(const wxString& text) = 0;
    virtual void ShowMessage(const wxString& text, const wxString& caption) = 0;
    virtual void EndProgress(bool enable) = 0;
    virtual void SelectFiles(const Kolm::FileManager::FileIdList& files) = 0;
    // True when the user asked to cancel.
    virtual bool ShowProgress(const Kolm::FileManager::SProgressInfo& info) = 0;
    virtual ~IFeatureHandler() = default;
};

} // namespace Kolm::ProtocolManager
