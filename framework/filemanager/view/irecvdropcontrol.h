#pragma once

#include <wx/arrstr.h>
#include <wx/dnd.h>

namespace Kolm::FileManager::View {

class IDListDataObject;

// What the drop target needs of the control it serves. Coordinates are the
// control's client coordinates (of the inner window where the list has one).
class IRecvDropControl
{
public:
    virtual wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) = 0;
    virtual void OnLeave() = 0;
    virtual wxDragResult OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files, wxDragResult def) = 0;
    virtual wxDragResult OnDropIDList(wxCoord x, wxCoord y, const IDListDataObject& rows, wxDragResult def) = 0;

protected:
    ~IRecvDropControl() = default;
};

} // namespace Kolm::FileManager::View
