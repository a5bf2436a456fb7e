/*
 * Lets pages leave the notebook's tab row and come back later. ShowPage moves a page between the
 * base class's tabs and the m_hidden map, which keeps the title that a removed tab would lose.
 * DeleteAllPages therefore has to cover both places.
 */
#include "src/notebook.h"

#include "src/gtktools.h"

wxIMPLEMENT_DYNAMIC_CLASS(CNotebookBase, wxNotebook);
wxIMPLEMENT_DYNAMIC_CLASS(CNotebook, CNotebookBase);

CNotebookBase::CNotebookBase(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name)
    : wxNotebook(parent, id, pos, size, style, name)
{}

CNotebook::CNotebook(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                     const wxString& name)
    : CNotebookBase(parent, id, pos, size, style, name)
{}

int CNotebook::FindPageIndex(wxWindow* page) const
{
    for (size_t i = 0; i < GetPageCount(); ++i) {
        if (GetPage(i) == page)
            return static_cast<int>(i);
    }
    return wxNOT_FOUND;
}

void CNotebook::ShowPage(wxWindow* page, bool show)
{
    auto hidden = m_hidden.find(page);
    if (hidden != m_hidden.end()) {
        if (show) {
            // Copied before the erase, which destroys the map entry that holds it.
            const wxString title = hidden->second;
            m_hidden.erase(hidden);
            // GTK's notebook refuses to select a page whose window is hidden.
            page->Show();
            AddPage(page, title, true);
            // The new tab has no place until the next layout; the window
            // may be painted before that.
            GtkTools::LayOutNow(this);
        }
        return;
    }
    const int index = FindPageIndex(page);
    if (index == wxNOT_FOUND)
        return;
    if (show) {
        ChangeSelection(index);
        return;
    }
    // The title has to be read while index still names the tab; RemovePage detaches the page
    // without destroying it.
    m_hidden[page] = GetPageText(index);
    page->Hide();
    RemovePage(index);
}

bool CNotebook::DeleteAllPages()
{
    // The base class knows only its tabs, so the hidden windows are destroyed here.
    for (auto& hidden : m_hidden)
        hidden.first->Destroy();
    m_hidden.clear();
    return CNotebookBase::DeleteAllPages();
}
