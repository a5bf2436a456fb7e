/*
 * Builds a plain tree control with the caller's size and style.
 */
#include "framework/filemanager/featuredialog/treectrlbank.h"

namespace Kolm::FileManager::Feature {

CTreeCtrlBank::CTreeCtrlBank(wxWindow* parent, const wxSize& size, long style)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, size, style)
{}

} // namespace Kolm::FileManager::Feature
