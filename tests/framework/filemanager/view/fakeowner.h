/*
 * Plays the part of the window that owns a file list. Tests set the public fields before they act,
 * the list reads them through the interface, and drops and status texts collect in vectors in the
 * order they came. Nothing is cleared between calls, so a test counts from the start.
 */
#pragma once

#include <map>
#include <vector>

#include "framework/filemanager/view/ifilelistctrl.h"
#include "framework/filemanager/view/item.h"

namespace OrvanneTest {

// A list owner whose answers the tests set and whose calls they read.
class CFakeOwner : public Kolm::FileManager::View::IFileListCtrl
{
public:
    wxDragResult OnDropFiles(const SFileId& target, const wxArrayString& files, wxDragResult def) override;
    wxDragResult OnDropIDList(const SFileId& target, const Kolm::FileManager::View::IDListDataObject& rows,
                              wxDragResult def) override;
    int GetPartitionIndex() const override { return partition; }
    wxString GetPartitionName() const override { return partitionName; }
    // While allBanks is set, the answer is -2 whatever selectedBank holds; a test that wants one
    // bank has to clear allBanks too.
    int GetSelectedBank() const override { return allBanks ? -2 : selectedBank; }
    wxString GetBankName(int bank) const override { return wxString::Format("Bank %d", bank); }
    bool IsAllBanks() const override { return allBanks; }
    bool HasSingleBank() const override { return singleBank; }
    void SetStatusText(const wxString& text) override { statusTexts.push_back(text); }
    uint32_t GetSizeOnInstrument(uint32_t size) const override { return size + overhead; }
    wxString GetMissingText(Kolm::FileManager::View::CItem& row, int& count) override;
    wxString GetUsedByText(Kolm::FileManager::View::CItem& row, int& count) override;
    Kolm::FileManager::ICommandEx* GetCommandEx() override { return nullptr; }

    int partition = 2;
    wxString partitionName = "Program";
    bool allBanks = true;
    bool singleBank = false;
    int selectedBank = 0;
    uint32_t overhead = 0;
    // Missing and used-by answers by location; none elsewhere.
    std::map<int, std::pair<wxString, int>> missing;
    // Keyed by location alone, so files at the same location in two banks share an answer.
    std::map<int, std::pair<wxString, int>> usedBy;
    int missingCalls = 0;

    std::vector<wxString> statusTexts;
    // Serves both kinds of drop: file drops leave rows empty, and row drops leave files empty.
    struct SDrop
    {
        SFileId target;
        wxArrayString files;
        std::vector<SFileId> rows;
        wxDragResult def;
    };
    std::vector<SDrop> fileDrops;
    std::vector<SDrop> rowDrops;
};

} // namespace OrvanneTest
