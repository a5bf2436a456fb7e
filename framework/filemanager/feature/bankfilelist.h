#pragma once

#include <vector>

#include <wx/string.h>

#include "framework/filemodel/localfilecollection.h"

namespace Kolm::FileManager {
class CPartition;
class ICommandEx;
class IQuestion;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Feature {

// The file sets of the bank download window: the files the user chose, those
// of them still to send, and those the instrument holds with other content
// (sent as well), with the checks made on them. Bank numbers are the
// instrument's; -2 is every bank. GUI thread only.
class CFileList
{
public:
    // A box the window shows for a check that failed.
    struct SBox
    {
        wxString text;
        wxString caption;
        bool error = false; // error icon, else information
    };

    enum EBankOutcome : int {
        OneBank,
        SeveralBanks,
        Unreadable,
    };

    // What the chosen files say about their banks.
    struct SBankAnalysis
    {
        EBankOutcome outcome = OneBank;
        // Every file lies in a folder named after the bank recorded in it.
        bool inBankFolders = false;
        // The files carry one known bank, which the window then selects.
        bool preselect = false;
        int commonBank = -1;
    };

    struct SDestinationCheck
    {
        bool ok = true;
        wxString message; // ends with "." when not empty
    };

    // command is not owned and outlives the list.
    CFileList(ICommandEx* command, int partition);

    // The source becomes files; the other two sets are emptied.
    void SetSource(const CLocalFileCollection& files);
    // Empties all three sets.
    void Clear();

    const CLocalFileCollection& GetSource() const { return m_source; }
    const CLocalFileCollection& GetToDownload() const { return m_toDownload; }
    const CLocalFileCollection& GetDiffers() const { return m_differs; }

    // One file type, and a partition that takes them; false with the box to
    // show otherwise. Skipped (true) for a hidden partition.
    bool CheckTypes(SBox& box) const;
    // Reads the source files' meta data; each unreadable file adds its box.
    SBankAnalysis FindBank(std::vector<SBox>& boxes) const;
    // Sorts the source into the two other sets for the destination (bank:
    // the instrument's, -2 every bank). No question is asked.
    void Filter(bool allBanks, bool replace, int bank, IQuestion& question);
    // Whether the destination has room for the files to send, in locations
    // and in bytes. A file unreadable for the space check adds its box.
    SDestinationCheck CheckDestination(bool replace, int bank, const wxString& noun, std::vector<SBox>& boxes) const;

    // The partition's bank count, 0 while it is unknown.
    int GetBankCount() const;
    // Locations of the instrument's bank, and its files (every file for -2).
    int GetLocationCount(int bank) const;
    int CountFiles(int bank) const;
    // The instrument's bank of a position in the bank list.
    int MapBank(int shown) const;

private:
    CPartition* Record() const;

    ICommandEx* m_command; // not owned
    int m_partition;
    CLocalFileCollection m_source;
    CLocalFileCollection m_toDownload;
    CLocalFileCollection m_differs;
};

// "s" unless count is 1.
inline wxString PluralEnding(long count)
{
    return count == 1 ? wxString() : wxString(wxT("s"));
}

} // namespace Kolm::FileManager::Feature
