#pragma once

#include <map>

#include <wx/notebook.h>

// The layout's notebook class; the program's notebook adds to it.
class CNotebookBase : public wxNotebook
{
public:
    CNotebookBase() = default;
    CNotebookBase(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxNotebookNameStr);

private:
    wxDECLARE_DYNAMIC_CLASS(CNotebookBase);
};

// A notebook whose pages can be hidden and shown again with their titles.
// A page is either in the notebook or among the hidden pages, never both; a
// hidden page stays a (hidden) child window of the notebook and is destroyed
// with it.
class CNotebook : public CNotebookBase
{
public:
    CNotebook() = default;
    CNotebook(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxNotebookNameStr);

    // Showing a hidden page adds it last, with its old title, selected.
    // Showing a shown page selects it (no page-change events). Hiding a shown
    // page keeps it and its title. Any other window is ignored.
    void ShowPage(wxWindow* page, bool show);
    // Destroys the shown and the hidden pages.
    bool DeleteAllPages() override;

    bool IsHiddenPage(wxWindow* page) const { return m_hidden.count(page) != 0; }
    // The hidden pages in the order the notebook keeps them (by address).
    const std::map<wxWindow*, wxString>& GetHiddenPages() const { return m_hidden; }

private:
    int FindPageIndex(wxWindow* page) const;

    std::map<wxWindow*, wxString> m_hidden;

    wxDECLARE_DYNAMIC_CLASS(CNotebook);
};
