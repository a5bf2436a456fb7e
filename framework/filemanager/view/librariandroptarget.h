#pragma once

#include <wx/dnd.h>

namespace Kolm::FileManager::View {

class IDListDataObject;
class IRecvDropControl;

// The drop target of a file list: takes desktop files (preferred) or rows in
// "IDListFormat" and hands them to the list's drop-receiver interface.
class CLibrarianDropTarget : public wxDropTarget
{
public:
    explicit CLibrarianDropTarget(IRecvDropControl* receiver);

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

private:
    IRecvDropControl* m_receiver;
    wxDataObjectComposite* m_composite;
    IDListDataObject* m_idList;
    wxFileDataObject* m_files;
};

} // namespace Kolm::FileManager::View
