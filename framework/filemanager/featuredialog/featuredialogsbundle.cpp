/*
 * Shows the bundle window modally and, after wxID_OK, copies the replace flag and the selected
 * bank back into the request.
 */
#include "framework/filemanager/featuredialog/dlgbundledownload.h"
#include "framework/filemanager/featuredialog/featuredialogs.h"

namespace Kolm::FileManager::Feature {

bool CFeatureDialogs::ShowBundleDownload(SBundleDownloadRequest& request)
{
    CDlgBundleDownload dialog(request);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    request.replace = dialog.IsReplace();
    request.bank = dialog.GetSelectedBank();
    return true;
}

} // namespace Kolm::FileManager::Feature
