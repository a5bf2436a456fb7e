/*
 * Runs the replace and dependency windows modally and turns their results into request fields.
 * While a window is open, the request's cancel function lets other code end it; that function
 * refers to the local dialog, so it is cleared as soon as ShowModal returns.
 */
#include "framework/filemanager/featuredialog/dlgdepselect.h"
#include "framework/filemanager/featuredialog/dlgreplace.h"
#include "framework/filemanager/featuredialog/featuredialogs.h"
#include "framework/filemanager/feature/replacerequest.h"
#include "framework/filemanager/util/question.h"

namespace Kolm::FileManager::Feature {

bool CFeatureDialogs::ShowReplace(SReplaceRequest& request)
{
    // Stands in when the request has no question object. It is declared before the dialog, so it
    // outlives the reference the dialog is given.
    CNoQuestion none;
    IQuestion& question = request.question != nullptr ? *request.question : none;
    CDlgReplace dialog(m_parent, request.command, question, request.partition, request.type, request.oldName,
                       request.secondText);
    if (!request.partitionChoices.empty())
        dialog.SetPartitionChoices(request.partitionChoices);
    request.cancel = [&dialog] {
        // EndModal is valid only during the modal loop, so a call before or after it does nothing.
        if (dialog.IsModal())
            dialog.EndModal(wxID_CANCEL);
    };
    const int result = dialog.ShowModal();
    request.cancel = nullptr;
    if (result != CDlgReplace::IdOK && result != wxID_OK)
        return false;
    request.choice = dialog.GetChoice();
    return true;
}

bool CFeatureDialogs::ChooseDependency(SDependencyChoiceRequest& request)
{
    CDlgDepSelect dialog(m_parent, request.command, request.program);
    request.cancel = [&dialog] {
        if (dialog.IsModal())
            dialog.EndModal(wxID_CANCEL);
    };
    const int result = dialog.ShowModal();
    request.cancel = nullptr;
    if (result != wxID_OK)
        return false;
    request.dependency = dialog.GetSelectedIndex();
    // OK with a row that has no entry gives -1, which counts as no answer.
    return request.dependency >= 0;
}

} // namespace Kolm::FileManager::Feature
