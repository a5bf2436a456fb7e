#pragma once

#include "framework/filemanager/feature/ifeaturedialogs.h"

class wxWindow;

namespace Kolm::FileManager::Feature {

// The features' windows as the application shows them: each operation opens
// its dialog modally over the main window and copies the user's answer back
// into the request.
class CFeatureDialogs : public IFeatureDialogs
{
public:
    explicit CFeatureDialogs(wxWindow* parent) : m_parent(parent) {}

    bool ShowBankDownload(SBankDownloadRequest& request) override;
    bool ShowBundleDownload(SBundleDownloadRequest& request) override;
    bool ShowReplace(SReplaceRequest& request) override;
    bool ChooseDependency(SDependencyChoiceRequest& request) override;
    bool ShowBackupContents(SBackupContentsRequest& request) override;

private:
    wxWindow* m_parent; // not owned
};

} // namespace Kolm::FileManager::Feature
