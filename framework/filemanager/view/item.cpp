/*
 * Builds the rows of a file list, makes them over for reuse and manages the status text cached in
 * each. A row starts as a free location or as a copy of a file record, and Reset returns it to
 * either state while its sorter and list stay the same.
 */
#include "framework/filemanager/view/item.h"

#include <wx/datetime.h>

namespace Kolm::FileManager::View {

CItem::CItem(const Kolm::Protocol::FileTransfer::SFileId& id, CItemSorter* sorter, CFileListCtrl* list)
    : CFile(id), m_empty(true), m_sorter(sorter), m_list(list)
{
    SetDate(wxDateTime(time_t(0)));
}

CItem::CItem(const Kolm::Protocol::FileTransfer::CFile& file, CItemSorter* sorter, CFileListCtrl* list)
    : CFile(file), m_sorter(sorter), m_list(list)
{}

void CItem::Reset(const Kolm::Protocol::FileTransfer::SFileId& id)
{
    // The other overload clears the empty flag and copies the record's date, so both are set after
    // it.
    Reset(Kolm::Protocol::FileTransfer::CFile(id));
    m_empty = true;
    SetDate(wxDateTime(time_t(0)));
}

void CItem::Reset(const Kolm::Protocol::FileTransfer::CFile& file)
{
    CFile::operator=(file);
    m_empty = false;
    m_continuation = false;
    m_multiLocation = false;
    m_mainBank = -1;
    m_mainLocation = -1;
    if (m_statusText)
        m_statusText->clear();
    m_hasStatusText = false;
    m_missingCount = -1;
}

void CItem::StoreStatusText(const wxString& text)
{
    // A count stored while no text was valid is dropped here, so StoreMissingCount has to follow
    // the first StoreStatusText.
    if (!m_hasStatusText)
        m_missingCount = -1;
    if (m_statusText)
        *m_statusText = text;
    else
        m_statusText = std::make_unique<wxString>(text);
    m_hasStatusText = true;
}

void CItem::ClearStatusText()
{
    m_hasStatusText = false;
    m_missingCount = -1;
}

} // namespace Kolm::FileManager::View
