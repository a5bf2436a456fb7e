#pragma once

#include <wx/treectrl.h>

namespace Kolm::FileManager::Feature {

// The tree of a backup archive's partitions, banks and files.
class CTreeCtrlBackup : public wxTreeCtrl
{
public:
    CTreeCtrlBackup(wxWindow* parent, const wxSize& size, long style);
};

} // namespace Kolm::FileManager::Feature
