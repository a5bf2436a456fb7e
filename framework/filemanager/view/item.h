#pragma once

#include <cstdint>
#include <memory>

#include <wx/string.h>

#include "framework/protocol/filetransfer/file.h"

namespace Kolm::FileManager::View {

class CItemSorter;
class CFileListCtrl;

// One row of a file list: a file, a free location or one of the three extra
// rows of a file that takes four locations. The list that made it owns it.
class CItem : public Kolm::Protocol::FileTransfer::CFile
{
public:
    // A free location: the record an id makes, dated at the epoch so that the
    // date order puts it before every file.
    CItem(const Kolm::Protocol::FileTransfer::SFileId& id, CItemSorter* sorter, CFileListCtrl* list);
    // A file row: a copy of the record.
    CItem(const Kolm::Protocol::FileTransfer::CFile& file, CItemSorter* sorter, CFileListCtrl* list);
    ~CItem() override = default;

    // The row made over as the constructors make it, keeping its
    // allocations: a list rebuilt at every key of a search reuses its rows.
    void Reset(const Kolm::Protocol::FileTransfer::SFileId& id);
    void Reset(const Kolm::Protocol::FileTransfer::CFile& file);

    bool IsEmpty() const { return m_empty; }
    bool IsContinuation() const { return m_continuation; }
    void SetContinuation(bool on) { m_continuation = on; }
    bool IsMultiLocation() const { return m_multiLocation; }
    void SetMultiLocation(bool on) { m_multiLocation = on; }
    int GetMainBank() const { return m_mainBank; }
    void SetMainBank(int bank) { m_mainBank = bank; }
    int GetMainLocation() const { return m_mainLocation; }
    void SetMainLocation(int location) { m_mainLocation = location; }

    CItemSorter* GetSorter() const { return m_sorter; }
    CFileListCtrl* GetList() const { return m_list; }

    bool HasStatusText() const { return m_hasStatusText; }
    wxString GetStatusText() const { return m_statusText ? *m_statusText : wxString(); }
    void StoreStatusText(const wxString& text);
    // Hides the stored text (and its missing count); the text stays in the row.
    void ClearStatusText();

    // The owner's missing-dependency count, stored with the status text and
    // valid as long as it is, so that painting rows does not walk
    // dependencies again. -1 when not stored.
    int GetMissingCount() const { return m_hasStatusText ? m_missingCount : -1; }
    void StoreMissingCount(int count) { m_missingCount = count; }

private:
    // Packed, and the text kept apart (made only for rows painted): a large
    // list's rows are made at once, and each byte of a row is paid for
    // every file.
    bool m_empty = false;
    bool m_continuation = false;
    bool m_multiLocation = false;
    bool m_hasStatusText = false;
    int32_t m_mainBank = -1;
    int32_t m_mainLocation = -1;
    int m_missingCount = -1;
    CItemSorter* m_sorter;
    CFileListCtrl* m_list;
    std::unique_ptr<wxString> m_statusText;
};

} // namespace Kolm::FileManager::View
