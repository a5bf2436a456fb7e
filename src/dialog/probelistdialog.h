#pragma once

#include <vector>

#include <wx/dialog.h>

#include "framework/protocolmanager/probelist.h"

class wxListCtrl;
class wxListEvent;
class wxButton;

namespace Kolm::ProtocolManager {

// "Connect Instrument": the attached instruments, one row each, from which
// the user picks the one to connect. Rows that cannot be connected are grey
// and cannot be chosen.
//
// GUI thread only.
class CProbeListDialog : public wxDialog, public IProbeList
{
public:
    CProbeListDialog(wxWindow* parent, IProbeDialog* callback, const wxString& title = "Connect Instrument");
    ~CProbeListDialog() override;

    void ClearDevices() override;
    void AddDevice(const SProbeListItem& item) override;
    void RunModal() override { ShowModal(); }
    void HideList() override;
    bool IsListShown() const override { return IsShown(); }

    int CountSelectedCompatible() const;
    const std::vector<SProbeListItem>& GetRows() const { return m_rows; }

private:
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnActivated(wxListEvent& event);
    void OnSelectionChanged(wxListEvent& event);
    void OnSize(wxSizeEvent& event);
    // The one selected row that can be connected, or -1.
    int SelectedCompatibleRow() const;
    void FitColumn();
    void FitRows();
    void EndList(int result);

    IProbeDialog* m_callback;
    std::vector<SProbeListItem> m_rows;
    wxListCtrl* m_list = nullptr;
    wxButton* m_ok = nullptr;
};

} // namespace Kolm::ProtocolManager
