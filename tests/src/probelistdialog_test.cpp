/*
 * Drives the instrument list dialog without a user and checks what it shows and what it reports.
 * Rows go in through AddDevice, selections and button events are sent straight to the controls,
 * and the dialog answers through a listener that records the chosen slots and counts the closings.
 * The last test measures the text of the rows against the column, and the column against the
 * visible width of the list.
 */
#include <gtest/gtest.h>

#include <vector>

#include <wx/button.h>
#include <wx/listctrl.h>

#include "src/dialog/probelistdialog.h"

using Kolm::ProtocolManager::CProbeListDialog;
using Kolm::ProtocolManager::IProbeDialog;
using Kolm::ProtocolManager::SProbeListItem;

namespace {

class CChoiceLog : public IProbeDialog
{
public:
    void OnDeviceChosen(int32_t slot) override { chosen.push_back(slot); }
    void OnDialogClosed() override { ++closed; }
    std::vector<int32_t> chosen;
    int closed = 0;
};

SProbeListItem Row(int32_t slot, const char* text, bool compatible, bool selected = false)
{
    SProbeListItem item;
    item.slot = slot;
    item.text = text;
    item.compatible = compatible;
    item.selected = selected;
    return item;
}

wxListCtrl* List(wxDialog& dialog)
{
    // Null when the dialog has no child of this name or the child is of another type.
    return dynamic_cast<wxListCtrl*>(dialog.FindWindow("listCtrl"));
}

void Select(wxListCtrl* list, long row)
{
    // The flag is given as both state and mask, so only the selected bit of the row is changed.
    list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void Press(wxDialog& dialog, int id)
{
    // The event is handled before ProcessEvent returns, and it reaches the dialog even when the
    // button is disabled. A test can therefore check that the dialog itself turns a choice down.
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog.FindWindow(id));
    dialog.GetEventHandler()->ProcessEvent(click);
}

} // namespace

TEST(ProbeListDialog, RowsShowWhatCanBeConnected)
{
    // Declared before the dialog that is given its address, so it is destroyed after it.
    CChoiceLog log;
    CProbeListDialog dialog(nullptr, &log);
    EXPECT_EQ(dialog.GetTitle(), "Connect Instrument");
    wxListCtrl* list = List(dialog);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetColumnCount(), 1);
    wxListItem column;
    list->GetColumn(0, column);
    EXPECT_EQ(column.GetText(), "Device");
    wxButton* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetName(), "button");
    EXPECT_FALSE(ok->IsEnabled());

    dialog.AddDevice(Row(0, "Error: Device opened by another application", false));
    dialog.AddDevice(Row(1, "Vesk One (v3.01 b7)", true, true));
    dialog.AddDevice(Row(2, "Vesk Two (v3.00)", true));
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(0), "Error: Device opened by another application");
    EXPECT_EQ(list->GetItemTextColour(0), wxColour(192, 192, 192));
    EXPECT_TRUE(list->GetItemFont(1).GetWeight() > wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(list->GetItemState(1, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    // The connected instrument is selected, so OK can confirm it.
    EXPECT_TRUE(ok->IsEnabled());

    // A grey row cannot be chosen.
    Select(list, 0);
    // Row 1 was selected until now: a count of 0 shows that the new selection replaced it and that
    // a grey row is not counted.
    EXPECT_EQ(dialog.CountSelectedCompatible(), 0);
    EXPECT_FALSE(ok->IsEnabled());
    Press(dialog, wxID_OK);
    EXPECT_TRUE(log.chosen.empty());

    Select(list, 2);
    EXPECT_TRUE(ok->IsEnabled());
    Press(dialog, wxID_OK);
    EXPECT_EQ(log.chosen, std::vector<int32_t>{2});

    dialog.ClearDevices();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_TRUE(dialog.GetRows().empty());
    EXPECT_FALSE(ok->IsEnabled());
}

TEST(ProbeListDialog, ActivationChoosesAndCancelCloses)
{
    CChoiceLog log;
    CProbeListDialog dialog(nullptr, &log);
    dialog.Show();
    // Slot 4 sits in row 0, so the 4 expected below proves that the slot is reported and not the
    // row number.
    dialog.AddDevice(Row(4, "Vesk One (v3.00)", true));
    wxListCtrl* list = List(dialog);
    Select(list, 0);
    // No row index is set on this event, so the selection made above has to tell which row is
    // meant.
    wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
    activated.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(activated);
    EXPECT_EQ(log.chosen, std::vector<int32_t>{4});
    EXPECT_FALSE(dialog.IsListShown());

    dialog.Show();
    EXPECT_TRUE(dialog.IsListShown());
    Press(dialog, wxID_CANCEL);
    // A total of 1 also shows that the earlier choice, which hid the list too, was not reported as
    // a closing.
    EXPECT_EQ(log.closed, 1);
    EXPECT_FALSE(dialog.IsListShown());
}

// The reason an instrument cannot be chosen stands at the end of its row, so
// a row is never cut: the column holds the whole text and the list shows the
// whole column. Before, the list kept its first width and cut the reason off.
TEST(ProbeListDialog, EveryRowCanBeReadInFull)
{
    CChoiceLog log;
    CProbeListDialog dialog(nullptr, &log);
    dialog.Show();
    dialog.AddDevice(Row(1, "Vesk One (v3.01 b7)", true, true));
    dialog.AddDevice(Row(2, "Vesk Dorrin 5 (v0.98) Refused: Instrument OS Not Supported", false));
    dialog.AddDevice(Row(3, "Vesk Kellan Stage Piano Deluxe (v3.02) Refused: Orvanne Is Outdated", false));
    wxListCtrl* list = List(dialog);
    for (long row = 0; row < list->GetItemCount(); ++row) {
        const wxFont font = list->GetItemFont(row);
        int width = 0;
        // Measured in the row's own font, since the selected row is bold and wider than the same
        // text in the list's font; a row without a valid font falls back to the latter.
        list->GetTextExtent(list->GetItemText(row), &width, nullptr, nullptr, nullptr, font.IsOk() ? &font : nullptr);
        EXPECT_GT(list->GetColumnWidth(0), width) << list->GetItemText(row);
    }
    // A column wider than the client area would leave the end of a long row out of sight.
    EXPECT_LE(list->GetColumnWidth(0), list->GetClientSize().x);
}
