/*
 * Builds a file choice for the target's partition, puts it to the user and hands the chosen paths
 * to the collection. The partition's descriptor supplies the filter, whose description also words
 * the message in bundle mode. The collection is not touched until files have been chosen.
 */
#include "framework/filemanager/util/selectfiles.h"

#include <vector>

#include <wx/arrstr.h>
#include <wx/defs.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/util/question.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Util {

int SelectFilesForDownload(ICommandEx& command, const SLocation& target, CLocalFileCollection& files, bool bundle,
                           bool multiple, IQuestion& question)
{
    const Kolm::Product::SPartition* descriptor = &Kolm::Product::PartitionDescriptor(target.partition);

    SFileChoice choice;
    choice.filter = bundle ? descriptor->GetBundleFileFilter() : descriptor->GetFileFilter();
    choice.message = bundle ? choice.filter.description + wxT(" Download") : wxString(wxT("Sound Download"));
    choice.folder = command.GetLocalFolder();
    choice.multiple = multiple;

    std::vector<wxString> chosen;
    // An accepted box without paths counts as cancelled too, so SetPaths is not called with an
    // empty list.
    if (!question.ChooseFiles(choice, chosen) || chosen.empty())
        return wxID_CANCEL;
    wxArrayString paths;
    for (const wxString& path : chosen)
        paths.Add(path);
    files.SetPaths(paths);
    return wxID_OK;
}

} // namespace Kolm::FileManager::Util
