#include "framework/filemanager/featuredialog/treectrlbackup.h"

namespace Kolm::FileManager::Feature {

CTreeCtrlBackup::CTreeCtrlBackup(wxWindow* parent, const wxSize& size, long style)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, size, style, wxDefaultValidator, wxT("treeCtrl"))
{}

} // namespace Kolm::FileManager::Feature
