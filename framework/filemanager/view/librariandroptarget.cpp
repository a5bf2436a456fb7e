#include "framework/filemanager/view/librariandroptarget.h"

#include "framework/filemanager/view/idlistdataobject.h"
#include "framework/filemanager/view/irecvdropcontrol.h"

namespace Kolm::FileManager::View {

CLibrarianDropTarget::CLibrarianDropTarget(IRecvDropControl* receiver)
    : m_receiver(receiver), m_composite(new wxDataObjectComposite), m_idList(new IDListDataObject),
      m_files(new wxFileDataObject)
{
    // Formats are tried in the order added: desktop files win when a drag
    // offers both.
    m_composite->Add(m_files, true);
    m_composite->Add(m_idList);
    SetDataObject(m_composite);
}

wxDragResult CLibrarianDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    return m_receiver->OnDragOver(x, y, def);
}

void CLibrarianDropTarget::OnLeave()
{
    m_receiver->OnLeave();
}

wxDragResult CLibrarianDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    if (!GetData())
        return wxDragNone;
    // The flag belongs to this drop only, so later desktop files are never
    // taken for rows.
    if (m_idList->TakeReceived())
        return m_receiver->OnDropIDList(x, y, *m_idList, def);
    // A refused row buffer may still count as fetched; it must not drop the
    // file names of an earlier drop again.
    if (m_composite->GetReceivedFormat() != m_files->GetFormat())
        return wxDragNone;
    return m_receiver->OnDropFiles(x, y, m_files->GetFilenames(), def);
}

} // namespace Kolm::FileManager::View
