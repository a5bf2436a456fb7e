#include "framework/filemanager/feature/bankrequest.h"
#include "framework/filemanager/featuredialog/dlgbankdownload.h"
#include "framework/filemanager/featuredialog/featuredialogs.h"

namespace Kolm::FileManager::Feature {

bool CFeatureDialogs::ShowBankDownload(SBankDownloadRequest& request)
{
    // The window asks its own questions (file choice, conversion, the replace
    // consent); without anyone to ask it cannot be used.
    if (request.question == nullptr || request.command == nullptr)
        return false;
    CDlgBankDownload dialog(request.files, request.noun, request.command, request.partition, request.bank,
                            request.replacePreset, *request.question);
    dialog.SetAbandoned(request.abandoned);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    request.destinationBank = dialog.GetDestinationBank();
    request.replace = dialog.IsReplace();
    request.toDownload = dialog.GetCollection();
    return true;
}

} // namespace Kolm::FileManager::Feature
