#pragma once

#include <wx/treectrl.h>

namespace Kolm::FileManager::Feature {

// The bank download window's list of the chosen files below their folders.
class CTreeCtrlBank : public wxTreeCtrl
{
public:
    CTreeCtrlBank(wxWindow* parent, const wxSize& size, long style);
};

} // namespace Kolm::FileManager::Feature
