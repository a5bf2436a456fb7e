#pragma once

#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/listctrl.h>

#include "framework/filemanager/view/listsimplestyle.h"
#include "framework/filemanager/view/rowformatter.h"
#include "framework/protocol/filetransfer/file.h"

namespace Kolm::FileManager {
class ICommandEx;
}

namespace Kolm::FileManager::View {

// A small read-only report list of instrument files: what a file uses, which
// files use it, or every file of a partition. Rows are built from the file
// manager's partition records and the connected product's partition
// descriptors during a fill; afterwards the list keeps its own copies of the
// file ids, so the records may be replaced while it is shown.
class CFileListSimple : public wxListView
{
public:
    using CFile = Kolm::Protocol::FileTransfer::CFile;
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;

    enum EColumn {
        ColIcon = 0,
        ColSlot = 1,
        ColBank = 2,
        ColLocation = 3,
        ColName = 4,
        ColSize = 5,
        ColCategory = 6,
        ColInfo = 7,
        ColCount = 8,
    };
    enum ELinkMode {
        LinkDependencies = 0,
        LinkUsers = 1,
    };
    static constexpr int kMinNameWidth = 50;
    static constexpr int kFallbackRowHeight = 17;

    CFileListSimple(wxWindow* parent, wxWindowID id, const wxSize& size, const SListSimpleStyle& style,
                    const wxFont& font);
    ~CFileListSimple() override;

    // Inserts one row at the top. `id` is copied; null leaves the row without
    // a file. `dependencyIndex` is the row's entry in the file's dependency
    // list, -1 for none.
    void AddRow(int icon, const wxString& slot, const wxString& bank, const wxString& location, const wxString& name,
                const wxString& size, const wxString& category, const wxString& info, const SFileId* id, bool highlight,
                int dependencyIndex = -1);
    void FitColumns(int linkMode);

    // Fills the list with the files linked to `file`: its users in link mode
    // 1, the pianos and samples it uses in link mode 0, nothing otherwise.
    void ShowFileLinks(CFile* file, ICommandEx* command, int linkMode);
    // Fills the list with every file of the partition.
    void ShowPartitionFiles(ICommandEx* command, int partition);

    bool IsFilled() const { return m_filled; }
    int GetUserCount() const { return m_userCount; }
    bool HasLookupError() const { return m_lookupError; }
    bool IsSlotShown() const { return m_slotShown; }

    bool HasSelection() const { return GetFirstSelected() != -1; }
    // The file of the first selected row: false when no row is selected or
    // that row has no file.
    bool GetSelectedItemData(SFileId* id) const;
    // The dependency index of the first selected row; -1 without a
    // selection or for a row that is not a dependency.
    int GetSelectedDependencyIndex() const;
    bool GetRowFileId(long row, SFileId* id) const;
    int GetRowDependencyIndex(long row) const;

    static int GetPartitionIconIndex(int partition);
    // The partition's icon at 32 pixels (64 at a content scale of 1.5 or more).
    static wxBitmap GetPartitionBitmap(int partition);

private:
    struct SRowData
    {
        bool hasId = false;
        SFileId id;
        int dependencyIndex = -1;
    };

    void BeginFill();
    void ShowUsers(CFile* file, ICommandEx* command);
    void ShowDependencies(CFile* file, ICommandEx* command);
    const SRowData* GetRowData(long row) const;
    void SetColumnShown(int column, bool shown);

    bool m_filled = false;
    bool m_lookupError = false;
    bool m_slotShown = false;
    int32_t m_userCount = 0;
    int32_t m_mode = 0;
    bool m_showBank = true;
    bool m_showSize = false;
    bool m_showCategory = false;
    bool m_showInfo = false;
    std::unique_ptr<CFormatter> m_formatter;
    wxFont m_rowFont;
    wxString m_slotHeading;
    // What the rows' item data point to; replaced by every fill.
    std::vector<std::unique_ptr<SRowData>> m_rowData;
};

} // namespace Kolm::FileManager::View
