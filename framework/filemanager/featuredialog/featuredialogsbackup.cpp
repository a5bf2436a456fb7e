#include "framework/filemanager/feature/backupcontentsrequest.h"
#include "framework/filemanager/featuredialog/dlgbackupcontents.h"
#include "framework/filemanager/featuredialog/featuredialogs.h"

namespace Kolm::FileManager::Feature {

bool CFeatureDialogs::ShowBackupContents(SBackupContentsRequest& request)
{
    CDlgBackupContents dialog(request.archiveFile, request.extractionFolder, request.product);
    // The restore closes the window when the instrument goes away under it.
    request.close = [&dialog] { dialog.EndCancelled(); };
    const int answer = dialog.ShowModal();
    request.close = nullptr;
    return answer == wxID_OK;
}

} // namespace Kolm::FileManager::Feature
