/*
 * Builds partition records in memory, hands them to the upload dialog and checks its captions,
 * counts, starting choice, chosen files and modal result. Record makes the source, SetSource fills
 * the dialog from it, ChooseBank and Press act as the user, and GetFiles and GetBank tell what
 * would be uploaded. The first tests work on a dialog that is never shown; the last two run it
 * modally with a CUploadUser acting inside. The fixture sets the current product beforehand, since
 * the order of the piano banks depends on it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "src/dialog/dialogupload.h"
#include "support/clickbutton.h"
#include "support/dialogscript.h"
#include "support/product.h"

using Kolm::FileManager::CPartition;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SFileId;
using Kolm::Protocol::FileTransfer::SPartInfo;

namespace {

template <class T> T* Child(wxWindow* dialog, const char* name)
{
    return dynamic_cast<T*>(dialog->FindWindow(XRCID(name)));
}

// A record with one bank per label and files at {bank, location}.
CPartition Record(int index, const char* name, std::vector<const char*> labels, std::vector<std::pair<int, int>> files)
{
    SPartInfo info;
    info.index = index;
    info.name = name;
    // Banks are numbered by the position of their label, so in a file's pair the first number
    // picks a label: with A and B, {1, 0} lies in B.
    info.bankCount = static_cast<int>(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        info.banks[i].SetLabel(labels[i]);
        info.banks[i].number = 10;
    }
    CPartition record;
    record.SetInfo(info);
    int n = 0;
    for (const auto& at : files) {
        CFile file(SFileId(index, at.first, at.second));
        file.SetName(wxString::Format("File %d", n++));
        EXPECT_TRUE(record.AddFile(file));
    }
    return record;
}

void Press(wxWindow* dialog, const char* name)
{
    SCOPED_TRACE(name);
    OrvanneTest::ClickButton(dialog, XRCID(name));
}

// entry is a position in the list, not a bank number: for the remapped pianos entry 0 is
// instrument bank 3. SetValue and SetSelection send no events, so both are followed by one made by
// hand. The radio button comes first because the list is disabled while the selection is chosen.
void ChooseBank(wxWindow* dialog, int entry)
{
    wxRadioButton* bank = Child<wxRadioButton>(dialog, "ID_RADIOBUTTON_BANK");
    bank->SetValue(true);
    wxCommandEvent radio(wxEVT_RADIOBUTTON, bank->GetId());
    radio.SetEventObject(bank);
    bank->GetEventHandler()->ProcessEvent(radio);
    wxComboBox* banks = Child<wxComboBox>(dialog, "ID_COMBOBOX_SOURCE");
    banks->SetSelection(entry);
    wxCommandEvent chosen(wxEVT_COMBOBOX, banks->GetId());
    chosen.SetEventObject(banks);
    banks->GetEventHandler()->ProcessEvent(chosen);
}

// The header as one line: the dialog wraps it to its width.
wxString Header(wxWindow* dialog)
{
    wxString text = Child<wxStaticText>(dialog, "ID_TEXT_HEADER")->GetLabel();
    text.Replace("\n", " ");
    return text;
}

bool UploadEnabled(wxWindow* dialog)
{
    return Child<wxButton>(dialog, "ID_BUTTON_UPLOAD")->IsEnabled();
}

using CUploadUser = OrvanneTest::CModalAnswer;

class DialogUploadTest : public ::testing::Test
{
protected:
    // If the product can't be set, the ASSERT stops here and gtest skips the test body.
    void SetUp() override
    {
        // Model 3: its piano partition shows instrument bank 3 first.
        ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(3, -1, -1)), 0);
    }
};

} // namespace

TEST_F(DialogUploadTest, CountsBanksAndSelectionAndEnablesUploadOnlyForFiles)
{
    CDialogUpload dialog(nullptr, 1, 2, "program", "pianos", "program", true);
    EXPECT_EQ(dialog.GetTitle(), "program Upload");
    EXPECT_EQ(Child<wxStaticText>(&dialog, "ID_TEXT_TITLE")->GetLabel(), "program Upload");
    EXPECT_TRUE(Header(&dialog).StartsWith("This will upload one or more programs from the instrument."));

    const CPartition record = Record(2, "Program", {"A", "B"}, {{0, 0}});
    // Only the first of these is in the record. The selection's label still says 3, so its count
    // comes from the ids handed over, while the bank counts come from the record.
    const std::vector<SFileId> three = {SFileId(2, 0, 0), SFileId(2, 0, 1), SFileId(2, 0, 2)};
    dialog.SetSource(record, three, 0);
    wxComboBox* banks = Child<wxComboBox>(&dialog, "ID_COMBOBOX_SOURCE");
    ASSERT_EQ(banks->GetCount(), 2u);
    EXPECT_EQ(banks->GetString(0), "A (1 program)");
    EXPECT_EQ(banks->GetString(1), "B (0 programs)");
    wxRadioButton* selection = Child<wxRadioButton>(&dialog, "ID_RADIOBUTTON_SELECTION");
    EXPECT_EQ(selection->GetLabel(), "Selection (3 programs)");
    EXPECT_TRUE(selection->GetValue());
    EXPECT_FALSE(banks->IsEnabled());
    EXPECT_TRUE(UploadEnabled(&dialog));
    std::vector<SFileId> files;
    dialog.GetFiles(files);
    EXPECT_EQ(files, three);
    // -1 says that the selection is used and no bank.
    EXPECT_EQ(dialog.GetBank(), -1);

    ChooseBank(&dialog, 1);
    // Bank B holds no files, so choosing it switches Upload off, and going back to A switches it
    // on again.
    EXPECT_TRUE(banks->IsEnabled());
    EXPECT_FALSE(UploadEnabled(&dialog));
    ChooseBank(&dialog, 0);
    EXPECT_TRUE(UploadEnabled(&dialog));
    files.clear();
    dialog.GetFiles(files);
    EXPECT_EQ(files, std::vector<SFileId>{SFileId(2, 0, 0)});
    EXPECT_EQ(dialog.GetBank(), 0);
}

TEST_F(DialogUploadTest, EmptySelectionStartsOnTheBankAndOneFileIsSingular)
{
    CDialogUpload dialog(nullptr, 0, 2, "program", "pianos", "Set", true);
    EXPECT_EQ(dialog.GetTitle(), "Set Upload");
    EXPECT_EQ(Header(&dialog), "This will upload one or more programs and their used pianos to a Set.");
    // With nothing selected the selection can't be chosen, so the dialog starts on bank A, whose
    // one file is enough to enable Upload.
    dialog.SetSource(Record(2, "Program", {"A"}, {{0, 4}}), {}, 0);
    wxRadioButton* selection = Child<wxRadioButton>(&dialog, "ID_RADIOBUTTON_SELECTION");
    EXPECT_EQ(selection->GetLabel(), "Selection (0 programs)");
    EXPECT_FALSE(selection->IsEnabled());
    EXPECT_TRUE(Child<wxRadioButton>(&dialog, "ID_RADIOBUTTON_BANK")->GetValue());
    EXPECT_TRUE(UploadEnabled(&dialog));

    CDialogUpload plain(nullptr, 0, 2, "program", "", "Set", false);
    EXPECT_EQ(Header(&plain), "This will upload one or more programs to a Set.");
    plain.SetSource(Record(2, "Program", {"A"}, {}), {SFileId(2, 0, 1)}, 0);
    EXPECT_EQ(Child<wxRadioButton>(&plain, "ID_RADIOBUTTON_SELECTION")->GetLabel(), "Selection (1 program)");
}

TEST_F(DialogUploadTest, RemappedBanksShowInstrumentBanksInTheirOwnOrder)
{
    const Kolm::Product::SPartition* piano = Kolm::Product::GetCurrentProduct()->GetPartitionByName("Piano");
    ASSERT_NE(piano, nullptr);
    // The cases below rest on this mapping: list entry 0 shows instrument bank 3.
    ASSERT_EQ(piano->MapBank(0), 3);

    // Bank 3 is found at entry 0 and bank 0 at entry 3. -2, -1 and 99 match no bank and fall back
    // to the first entry.
    struct SCase
    {
        int pageBank; // as the page reports it: an instrument bank, or -2
        int entry;
    } cases[] = {{3, 0}, {0, 3}, {-2, 0}, {-1, 0}, {99, 0}};
    for (const SCase& c : cases) {
        // On the heap, so that it can be destroyed while the dialog is still in use.
        auto record = std::make_unique<CPartition>(
            Record(1, "Piano", {"P0", "P1", "P2", "P3", "P4", "P5"}, {{3, 0}, {3, 1}, {0, 0}}));
        CDialogUpload dialog(nullptr, 1, 1, "piano", "", "piano", false);
        dialog.SetSource(*record, {}, c.pageBank);
        // The dialog reads its own copy from here on.
        record.reset();
        wxComboBox* banks = Child<wxComboBox>(&dialog, "ID_COMBOBOX_SOURCE");
        // Counts move with their banks: two files lie in bank 3 and one in bank 0.
        EXPECT_EQ(banks->GetString(0), "P3 (2 pianos)");
        EXPECT_EQ(banks->GetString(3), "P0 (1 piano)");
        EXPECT_EQ(banks->GetSelection(), c.entry) << c.pageBank;
        ChooseBank(&dialog, 0);
        // The result is the instrument's bank number, not the entry 0 that was chosen.
        EXPECT_EQ(dialog.GetBank(), 3);
        std::vector<SFileId> files;
        dialog.GetFiles(files);
        EXPECT_EQ(files, (std::vector<SFileId>{SFileId(1, 3, 0), SFileId(1, 3, 1)}));
    }
}

TEST_F(DialogUploadTest, EveryWayOutButUploadIsCancel)
{
    const CPartition record = Record(2, "Program", {"A"}, {{0, 0}});
    // Paired by position with expected below; only the first way gives ResultUpload.
    const std::function<void(wxDialog*)> ways[] = {
        [](wxDialog* d) { Press(d, "ID_BUTTON_UPLOAD"); },
        [](wxDialog* d) { Press(d, "ID_BUTTON_CANCEL"); },
        [](wxDialog* d) { d->Close(); },
        [](wxDialog* d) { static_cast<CDialogUpload*>(d)->CancelForDisconnect(); },
    };
    const int expected[] = {CDialogUpload::ResultUpload, CDialogUpload::ResultCancel, CDialogUpload::ResultCancel,
                            CDialogUpload::ResultCancel};
    for (size_t i = 0; i < 4; ++i) {
        CDialogUpload dialog(nullptr, 1, 2, "program", "", "program", false);
        dialog.SetSource(record, {SFileId(2, 0, 0)}, 0);
        // Must exist before ShowModal, which blocks until the way out has been taken.
        CUploadUser user(ways[i]);
        EXPECT_EQ(dialog.ShowModal(), expected[i]) << i;
    }
}

TEST_F(DialogUploadTest, ShownChoicesAreWhole)
{
    // Long labels and counts: every entry of the bank list and the
    // selection's label must be read whole in the shown box.
    std::vector<std::pair<int, int>> files;
    // Alternating banks give 12 / 2 = 6 files each, hence the 6 samples at the end, and a
    // two-digit count for the selection.
    for (int i = 0; i < 12; ++i)
        files.push_back({i % 2, i});
    const CPartition record = Record(4, "Samp Lib", {"Bank A", "Bank B with a long label"}, files);
    std::vector<SFileId> selection;
    for (int i = 0; i < 12; ++i)
        selection.push_back(SFileId(4, i % 2, i));
    CDialogUpload dialog(nullptr, 1, 4, "sample", "", "sample", false);
    dialog.SetSource(record, selection, 0);
    std::vector<std::pair<wxString, wxString>> cut; // the window, what it asks for and has
    CUploadUser user([&](wxDialog* shown) {
        for (const char* name : {"ID_COMBOBOX_SOURCE", "ID_RADIOBUTTON_SELECTION", "ID_RADIOBUTTON_BANK",
                                 "ID_TEXT_TITLE", "ID_TEXT_HEADER"}) {
            wxWindow* window = Child<wxWindow>(shown, name);
            // Drops the cached best size, so the next call measures the window with its present
            // text.
            window->InvalidateBestSize();
            const wxSize best = window->GetBestSize(), size = window->GetSize();
            if (best.x > size.x || best.y > size.y)
                cut.push_back({name, wxString::Format("%dx%d in %dx%d", best.x, best.y, size.x, size.y)});
        }
        // Ends the loop, without which ShowModal would not return. The findings are reported after
        // it.
        shown->EndModal(wxID_CANCEL);
    });
    dialog.ShowModal();
    for (const auto& c : cut)
        ADD_FAILURE() << c.first << ": " << c.second;
    wxComboBox* banks = Child<wxComboBox>(&dialog, "ID_COMBOBOX_SOURCE");
    ASSERT_EQ(banks->GetCount(), 2u);
    EXPECT_EQ(banks->GetString(1), "Bank B with a long label (6 samples)");
}
