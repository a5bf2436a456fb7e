#pragma once

#include <cstdint>

#include <wx/string.h>

namespace Kolm::Protocol::FileTransfer {

constexpr int kPartitionCount = 32; // partition records the transfer layer holds
constexpr int kBankSlotCount = 32;  // bank slots per partition record

// One bank of a partition as the bank list reports it.
struct SBankSlot
{
    SBankSlot();

    wxString GetName() const { return m_name; }
    wxString GetLabel() const { return m_label; }
    // The label takes the text unchanged; the name takes it with every "/"
    // replaced by "_", fit to be part of a file or folder name.
    void SetName(const wxString& text);
    void SetLabel(const wxString& text) { m_label = text; }

    int number = 0; // the word the bank list reports for the bank

private:
    wxString m_name;
    wxString m_label;
};

// Indices of the state block.
enum EPartState {
    StateFileCount = 0,
    StateFreeUnits = 1,
    StateUsedUnits = 2,
    StateDeletedUnits = 3,
    StateFifthCount = 4,
    StateWordCount = 5,
};

// Everything known about one partition. The counts of the state block are
// in erase units.
struct SPartInfo
{
    SPartInfo();

    int index = -1; // position in the partition list
    int bankCount = 0;
    uint32_t eraseUnitSize = 0;   // bytes per unit
    uint32_t perFileOverhead = 0; // bytes a file takes beyond its size
    uint32_t alignment = 0;       // transfer block sizes are multiples of it
    uint32_t fourthWord = 0;      // carried unchanged
    bool flags[9] = {};           // the partition flags in wire order
    bool cleanFlag = false;       // deleted space stays allocated until a clean
    bool dependencyFlag = false;  // files have dependencies to query
    bool crcFlag = false;         // file information carries the CRC-32
    bool tenthByte = false;
    wxString name;
    SBankSlot banks[kBankSlotCount]; // slots at or above bankCount keep what they held
    uint32_t state[StateWordCount] = {0, 0, 0, 0, 0};
};

} // namespace Kolm::Protocol::FileTransfer
