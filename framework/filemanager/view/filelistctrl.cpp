#include "framework/filemanager/view/filelistctrl.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/wupdlock.h>

#include "framework/filemanager/view/filelistevents.h"
#include "framework/filemanager/view/idlistdataobject.h"
#include "framework/filemanager/view/ifilelistctrl.h"
#include "framework/filemanager/view/iparentdragdrop.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/view/librariandroptarget.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/widget/dpiscale.h"

namespace Kolm::FileManager::View {

namespace {

using Kolm::Protocol::FileTransfer::CFile;

struct SColumnLayout
{
    int width;
    wxListColumnFormat align;
};

const SColumnLayout kColumns[CFileListText::kColumnCount] = {
    {105, wxLIST_FORMAT_LEFT}, {80, wxLIST_FORMAT_RIGHT},  {190, wxLIST_FORMAT_LEFT},
    {80, wxLIST_FORMAT_LEFT},  {70, wxLIST_FORMAT_CENTRE}, {100, wxLIST_FORMAT_LEFT},
    {65, wxLIST_FORMAT_RIGHT}, {105, wxLIST_FORMAT_LEFT},  {300, wxLIST_FORMAT_LEFT},
};

// Rows near the top or bottom edge within which a drag scrolls the list.
constexpr int kScrollMargin = 35;

bool KeyLess(int bankA, int locationA, int bankB, int locationB)
{
    if (bankA != bankB)
        return uint32_t(bankA) < uint32_t(bankB);
    return uint32_t(locationA) < uint32_t(locationB);
}

wxBitmap MakeTriangle(bool up)
{
    wxBitmap bitmap(8, 8);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        const wxColour grey(128, 128, 128);
        dc.SetPen(wxPen(grey));
        dc.SetBrush(wxBrush(grey));
        const wxPoint upPoints[3] = {{0, 6}, {7, 6}, {3, 1}};
        const wxPoint downPoints[3] = {{0, 1}, {7, 1}, {3, 6}};
        dc.DrawPolygon(3, up ? upPoints : downPoints);
    }
    bitmap.SetMask(new wxMask(bitmap, *wxWHITE));
    return bitmap;
}

size_t StyleIndex(ERowStyle style)
{
    return size_t(style);
}

const int kCategoryColumn = 5;
// The sort arrow of a title (MakeTriangle) and the gap before it.
const int kSortArrowRoom = 8 + 2;

// The distinct values a row field takes (those the filter passes), in no
// set order. A flag per small value rather than a tree: this runs over
// every row at each refresh and each key of a search.
template <typename Field> std::vector<int> DistinctValues(const CItemSorter& rows, Field field)
{
    constexpr int kFlagged = 4096;
    std::vector<char> seen(kFlagged, 0);
    std::set<int> others;
    for (int i = 0; i < rows.GetRowCount(); ++i) {
        int value = 0;
        if (!field(*rows.GetRow(i), value))
            continue;
        if (value >= 0 && value < kFlagged)
            seen[size_t(value)] = 1;
        else
            others.insert(value);
    }
    std::vector<int> values(others.begin(), others.end());
    for (int value = 0; value < kFlagged; ++value)
        if (seen[size_t(value)])
            values.push_back(value);
    return values;
}

} // namespace

CFileListCtrl::CFileListCtrl(IFileListCtrl* owner, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxListView(parent, id, pos, size, style, wxDefaultValidator, wxT("listCtrl")), m_owner(owner), m_baseStyle(style),
      m_autoSelectTimer(this, wxID_ANY), m_text(owner, m_viewInfo, m_options)
{
    m_sorter.SetStatusTextSource([this](CItem& row) { return GetStatusText(row); });
    ApplyColours();
    SetDropTarget(new CLibrarianDropTarget(this));

    auto* images = new wxImageList(8, 8, true, 2);
    images->Add(MakeTriangle(true));
    images->Add(MakeTriangle(false));
    AssignImageList(images, wxIMAGE_LIST_SMALL);

    for (const auto type :
         {wxEVT_LEFT_DOWN,     wxEVT_LEFT_UP,      wxEVT_LEFT_DCLICK,  wxEVT_MIDDLE_DOWN,  wxEVT_MIDDLE_UP,
          wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN,   wxEVT_RIGHT_UP,     wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,
          wxEVT_AUX1_UP,       wxEVT_AUX1_DCLICK,  wxEVT_AUX2_DOWN,    wxEVT_AUX2_UP,      wxEVT_AUX2_DCLICK,
          wxEVT_MOTION,        wxEVT_LEAVE_WINDOW, wxEVT_ENTER_WINDOW, wxEVT_MOUSEWHEEL,   wxEVT_MAGNIFY})
        Bind(type, &CFileListCtrl::OnMouse, this);
    // A range selection of the generic virtual list (Shift with a click or an
    // arrow key) sets many rows with one event for the row under the cursor
    // or none: the selection is read back from the list after every click,
    // key and change of the current row, and a change is told as an event.
    Bind(wxEVT_LIST_ITEM_FOCUSED, [this](wxListEvent& event) {
        CheckSelectionLater();
        event.Skip();
    });
    Bind(wxEVT_LIST_COL_CLICK, &CFileListCtrl::OnColumnClick, this);
    Bind(wxEVT_LIST_BEGIN_DRAG, &CFileListCtrl::OnBeginDrag, this);
    Bind(wxEVT_LIST_COL_BEGIN_DRAG, &CFileListCtrl::OnColumnBeginDrag, this);
    Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CFileListCtrl::OnItemRightClick, this);
    Bind(wxEVT_LIST_ITEM_SELECTED, &CFileListCtrl::OnItemSelected, this);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &CFileListCtrl::OnItemDeselected, this);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CFileListCtrl::OnItemActivated, this);
    Bind(EVT_FILELIST_DEFERRED_SELECT, &CFileListCtrl::OnDeferredSelection, this);
    Bind(EVT_FILELIST_DEFERRED_DESELECT, &CFileListCtrl::OnDeferredSelection, this);
    Bind(wxEVT_MENU, &CFileListCtrl::OnMenu, this, MenuUpload, MenuDuplicate);
    // Every slot a layout can have gets its entry bound, the last two too.
    Bind(wxEVT_MENU, &CFileListCtrl::OnMenu, this, MenuRelinkSlot, MenuRelinkSlotLast);
    Bind(wxEVT_KEY_DOWN, &CFileListCtrl::OnKeyDown, this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnAutoSelectTimer(); }, m_autoSelectTimer.GetId());
    GetRowWindow()->Bind(wxEVT_ERASE_BACKGROUND, &CFileListCtrl::OnEraseBackground, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CFileListCtrl::OnSysColourChanged, this);
    UpdateSortIndicator();
}

CFileListCtrl::~CFileListCtrl()
{
    // The base list tells of focus and selection changes while it tears its
    // rows down, after this part of the object is gone: none of them may
    // reach the handlers bound here.
    SetEvtHandlerEnabled(false);
    m_autoSelectTimer.Stop();
    if (HasCapture())
        ReleaseMouse();
}

wxWindow* CFileListCtrl::GetRowWindow() const
{
    // The generic list's inner window is a child whose class is private:
    // it is recognised by its address among the children.
    for (wxWindow* child : GetChildren())
        if (static_cast<const void*>(child) == static_cast<const void*>(m_mainWin))
            return child;
    return const_cast<CFileListCtrl*>(this);
}

// ---------------------------------------------------------------- columns

void CFileListCtrl::SetColumns(const wxArrayString& titles)
{
    const int count = int(titles.size());
    if (count == 0)
        return;
    const bool inPlace = GetColumnCount() == count;
    if (!inPlace)
        // A different number of columns is laid out afresh: columns left from
        // an earlier layout would show texts of no column.
        DeleteAllColumns();
    const int extraWidth = count > 0 ? GetClientSize().x / count : 0;
    for (int i = 0; i < count; ++i) {
        // Widths the user dragged survive while the column stays shown.
        const int current = inPlace ? GetColumnWidth(i) : 0;
        int width = extraWidth;
        wxListColumnFormat align = wxLIST_FORMAT_LEFT;
        if (i < CFileListText::kColumnCount) {
            width = ScaleToDPI(kColumns[i].width);
            align = kColumns[i].align;
            bool shown = true;
            switch (i) {
            case 0: shown = m_text.ShowsBankColumn(); break;
            case 3: shown = m_viewInfo.showInfo; break;
            case 5: shown = m_viewInfo.showCategory; break;
            case 6: shown = !m_options.hideSize; break;
            case 7: shown = m_options.datesAllowed && m_viewInfo.showDates; break;
            default: break;
            }
            // A larger font than the widths were chosen for would cut the
            // title ("Locatio"): a shown column is at least as wide as its
            // title with the sort arrow beside it. Measured only where the
            // width is not the one the column has.
            if (!shown)
                width = 0;
            else if (current == 0)
                width = std::max(width, TextWidth(titles[size_t(i)]) + ScaleToDPI(16) + kSortArrowRoom);
        }
        if (current != 0 && width != 0)
            width = current;
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH | wxLIST_MASK_FORMAT | wxLIST_MASK_IMAGE);
        if (inPlace) {
            // A column as it should be is left alone: setting it again
            // repaints the header and lays the rows out afresh, at every
            // refresh of a list and every key of a search.
            GetColumn(i, item);
            if (item.GetText() == titles[size_t(i)] && item.GetAlign() == align && current == width)
                continue;
        }
        item.SetText(titles[size_t(i)]);
        item.SetAlign(align);
        item.SetImage(-1);
        item.SetWidth(width);
        if (inPlace) {
            SetColumn(i, item);
        } else {
            item.SetColumn(i);
            InsertColumn(i, item);
        }
    }
}

void CFileListCtrl::UpdateSortIndicator()
{
    const int column = m_sorter.GetSortColumn();
    for (int i = 0; i < GetColumnCount(); ++i) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_IMAGE);
        GetColumn(i, item);
        const int image = i == column ? (m_sorter.GetDirection() == 0 ? 0 : 1) : -1;
        if (item.GetImage() != image)
            SetColumnImage(i, image);
    }
}

// ---------------------------------------------------------------- rows

template <typename Source> std::unique_ptr<CItem> CFileListCtrl::TakeRow(const Source& source)
{
    if (m_spareRows.empty())
        return std::make_unique<CItem>(source, &m_sorter, this);
    std::unique_ptr<CItem> row = std::move(m_spareRows.back());
    m_spareRows.pop_back();
    row->Reset(source);
    return row;
}

void CFileListCtrl::BuildRows(const std::vector<const CFile*>& files)
{
    m_rows.reserve(files.size());
    for (const CFile* file : files) {
        const CFile& record = *file;
        m_rows.push_back(TakeRow(record));
        CItem& main = *m_rows.back();
        if (m_viewInfo.multiLocation && record.GetExtent() == 4) {
            main.SetMultiLocation(true);
            for (int k = 1; k <= 3; ++k) {
                auto extra = TakeRow(record);
                extra->SetLocation(main.GetLocation() + k);
                extra->SetExtent(0);
                extra->SetContinuation(true);
                extra->SetMainBank(main.GetBank());
                extra->SetMainLocation(main.GetLocation());
                m_rows.push_back(std::move(extra));
            }
        }
    }
}

void CFileListCtrl::AddFreeRows()
{
    // One forward merge of the rows, which arrive in key order, with the
    // locations of the layout taken in the same order: linear in the rows
    // and locations.
    auto layout = m_options.bankLayout;
    std::stable_sort(layout.begin(), layout.end(),
                     [](const auto& a, const auto& b) { return uint32_t(a.bank) < uint32_t(b.bank); });
    std::vector<std::unique_ptr<CItem>> merged;
    size_t total = m_rows.size();
    for (const auto& bank : layout)
        total += size_t(std::max(0, bank.locationCount));
    merged.reserve(total);
    const int partition = m_owner->GetPartitionIndex();
    size_t next = 0;
    for (const auto& bank : layout) {
        for (int location = 0; location < bank.locationCount; ++location) {
            while (next < m_rows.size() &&
                   KeyLess(m_rows[next]->GetBank(), m_rows[next]->GetLocation(), bank.bank, location))
                merged.push_back(std::move(m_rows[next++]));
            bool taken = false;
            while (next < m_rows.size() && m_rows[next]->GetBank() == bank.bank &&
                   m_rows[next]->GetLocation() == location) {
                merged.push_back(std::move(m_rows[next++]));
                taken = true;
            }
            if (!taken)
                merged.push_back(TakeRow(SFileId(partition, bank.bank, location)));
        }
    }
    while (next < m_rows.size())
        merged.push_back(std::move(m_rows[next++]));
    m_rows = std::move(merged);
}

void CFileListCtrl::SetFiles(const wxArrayString& titles, const FileMap& files, bool organize, bool filtered)
{
    std::vector<const CFile*> records;
    records.reserve(files.size());
    for (const auto& entry : files)
        records.push_back(entry.second.get());
    SetFiles(titles, records, organize, filtered);
}

void CFileListCtrl::SetFiles(const wxArrayString& titles, const std::vector<const CFile*>& files, bool organize,
                             bool filtered)
{
    // The rows are frozen, not the whole list: a list thawed is painted
    // whole, its column titles too, at every refresh and every key of a
    // search, where the titles change only when a column does.
    wxWindowUpdateLocker freeze(GetRowWindow());
    const bool showFree = organize && !filtered;
    m_topRow = std::max(0L, GetTopItem());
    std::vector<SFileId> remembered;
    const bool keep = m_keepSelection;
    if (keep)
        remembered = GetSelectedFileIds();

    const long style = showFree ? (m_baseStyle | wxLC_HRULES) : m_baseStyle;
    if (GetWindowStyleFlag() != style)
        SetWindowStyleFlag(style);

    bool ordered = false;
    const bool reused = ReuseRows(titles, files, organize, filtered, ordered);
    if (!reused) {
        m_sorter.ClearRows();
        // The spare rows' room taken at once: grown a row at a time, a large
        // list's first rebuild would touch twice its memory for the first
        // time.
        const size_t spare = m_spareRows.size() + m_rows.size();
        if (m_spareRows.capacity() < spare)
            m_spareRows.reserve(std::max(spare, 2 * m_spareRows.capacity()));
        for (auto& row : m_rows)
            m_spareRows.push_back(std::move(row));
        m_rows.clear();
        SetColumns(titles);
        BuildRows(files);
        if (showFree)
            AddFreeRows();
        m_sorter.SetRows(m_rows);
        // What made these rows, for the keys of a search to show some of
        // them and its clearing all again.
        m_made = {titles, m_options, files.size(), organize, !filtered};
        m_madeOrder.clear();
    }
    m_filtered = filtered;
    const size_t shown = size_t(m_sorter.GetRowCount());
    m_textCache.SetRowCount(shown);
    SetItemCount(long(shown));

    m_sorter.ApplyBankOrder();
    m_sorter.SetSynthCategoryOrder(m_viewInfo.synthCategoryOrder);
    if (showFree && !m_organize)
        m_sorter.SetSort(CItemSorter::ColLocation, 0);
    m_organize = organize;

    UpdateSortIndicator();
    if (m_sorter.GetSortColumn() == CItemSorter::ColStatus) {
        // Status texts read the owner's state, which is complete only when
        // the list is enabled again.
        m_statusSortPending = true;
    } else {
        m_statusSortPending = false;
        if (shown > 0) {
            if (!ordered)
                m_sorter.Sort();
            RefreshRows(0, long(shown) - 1);
        } else {
            Refresh(false);
        }
    }

    if (keep) {
        m_quiet = true;
        SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        m_quiet = false;
        SelectFileIds(remembered);
    }
    // Only a list in sight is scrolled back to its place: the toolkit's
    // scrollbars of a hidden second list or of a page behind the current one
    // cannot be moved and complain. A list that shows its place already and
    // a page of rows from it is not moved to its end and back: that would
    // change nothing but show the overlay scrollbar, whose fading repaints
    // every row in sight at each frame for a second, two seconds later. The
    // row in sight is still asked for, which lays the new rows out now
    // rather than at the paint.
    const long last = long(shown) - 1;
    const long top = std::min(m_topRow, last);
    if (remembered.empty() && shown > 0 && IsShownOnScreen()) {
        if (GetTopItem() != top || top + GetCountPerPage() - 1 > last)
            EnsureVisible(last);
        EnsureVisible(top);
    }

    if (m_text.ShowsBankColumn() && GetColumnCount() > 0) {
        int width = TextWidth(titles[0]);
        for (const int bank : DistinctValues(m_sorter, [](const CItem&row, int&bank) {
                 bank = row.GetBank();
                 return true;
             }))
            width = std::max(width, TextWidth(m_owner->GetBankName(bank)));
        width = std::max(width + ScaleToDPI(16), ScaleToDPI(kColumns[0].width));
        if (width != GetColumnWidth(0))
            SetColumnWidth(0, width);
    }
    // The Category column widens for its longest text ("Guitar/Plucked"):
    // GTK's font is wider than the one its 100 pixels were chosen for. It
    // never narrows what the user widened.
    if (m_viewInfo.showCategory && GetColumnCount() > kCategoryColumn) {
        int width = TextWidth(titles.size() > size_t(kCategoryColumn) ? titles[kCategoryColumn] : wxString());
        for (const int category : DistinctValues(m_sorter, [](const CItem&row, int&category) {
                 category = row.GetCategory();
                 return !row.IsEmpty() && !row.IsContinuation();
             }))
            width = std::max(width, TextWidth(m_viewInfo.formatter->FormatCategory(category)));
        width += ScaleToDPI(16);
        if (width > GetColumnWidth(kCategoryColumn))
            SetColumnWidth(kCategoryColumn, width);
    }
}

bool CFileListCtrl::ReuseRows(const wxArrayString& titles, const std::vector<const CFile*>& files, bool organize,
                              bool filtered, bool& ordered)
{
    // The rows of the last unfiltered build stay while a search shows some
    // of them: its keys pick them out in key order instead of copying each
    // record again, and its clearing shows them all in the order they had.
    if (!m_made.unfiltered)
        return false;
    if (filtered) {
        // Free locations are not shown in a search; the rows of the files
        // and their extra locations lie in the records' order.
        std::vector<CItem*>& picked = m_pickedRows;
        picked.clear();
        size_t next = 0;
        for (const CFile* file : files) {
            while (next < m_rows.size() &&
                   (m_rows[next]->IsEmpty() || m_rows[next]->IsContinuation() ||
                    m_rows[next]->GetBank() != file->GetBank() || m_rows[next]->GetLocation() != file->GetLocation()))
                ++next;
            if (next == m_rows.size())
                return false;
            const CItem& main = *m_rows[next];
            picked.push_back(m_rows[next++].get());
            // Its extra locations follow it, free locations aside.
            for (size_t k = next; main.IsMultiLocation() && k < m_rows.size(); ++k) {
                const CItem& row = *m_rows[k];
                if (!row.IsEmpty() && !row.IsContinuation())
                    break;
                if (row.IsContinuation() && row.GetMainBank() == main.GetBank() &&
                    row.GetMainLocation() == main.GetLocation())
                    picked.push_back(m_rows[k].get());
            }
        }
        if (!m_filtered && m_sorter.GetSortColumn() != CItemSorter::ColStatus) {
            m_sorter.SwapRows(m_madeOrder);
            m_madeSort = {m_sorter.GetSortColumn(), m_sorter.GetDirection()};
        }
        m_sorter.SetRows(picked);
    } else {
        if (m_made.files != files.size() || m_made.organize != organize || organize != m_organize ||
            m_made.options != m_options || m_made.titles != titles)
            return false;
        if (!m_madeOrder.empty() && m_madeSort.first == m_sorter.GetSortColumn() &&
            m_madeSort.second == m_sorter.GetDirection()) {
            m_sorter.SwapRows(m_madeOrder);
            ordered = true;
        } else {
            m_sorter.SetRows(m_rows);
        }
        m_madeOrder.clear();
    }
    // Status texts are made anew, as for rows just built: what they tell
    // may have changed since they were made.
    for (int i = 0; i < m_sorter.GetRowCount(); ++i)
        m_sorter.GetRow(i)->ClearStatusText();
    SetColumns(titles);
    return true;
}

void CFileListCtrl::ForgetUnfilteredRows()
{
    // The rows stay where they are shown; the next build makes them anew.
    m_made.unfiltered = false;
    m_madeOrder.clear();
}

int CFileListCtrl::TextWidth(const wxString& text)
{
    // The toolkit lays a text out to measure it; the same titles, bank names
    // and categories are measured at every refresh (every key of a search).
    const wxFont font = GetFont();
    if (font != m_textWidthFont) {
        m_textWidths.clear();
        m_textWidthFont = font;
    }
    const auto found = m_textWidths.find(text);
    if (found != m_textWidths.end())
        return found->second;
    const int width = GetTextExtent(text).x;
    // Bounded: bank names and categories are few, but nothing says so.
    if (m_textWidths.size() < kMaxTextWidths)
        m_textWidths.emplace(text, width);
    return width;
}

void CFileListCtrl::SetQueueList(bool on)
{
    if (on == m_queueList)
        return;
    m_textCache.InvalidateAll();
    m_queueList = on;
    Refresh(false);
}

void CFileListCtrl::ClearStatusTexts()
{
    for (const auto& row : m_rows)
        row->ClearStatusText();
}

void CFileListCtrl::UpdateFile(const CFile& record)
{
    ForgetUnfilteredRows();
    for (const auto& row : m_rows) {
        if (row->GetPartition() != record.GetPartition() || row->GetBank() != record.GetBank() ||
            row->GetLocation() != record.GetLocation())
            continue;
        row->Reset(record);
        const int position = m_sorter.IndexOf(row.get());
        if (position >= 0) {
            m_textCache.Invalidate(size_t(position));
            RefreshRow(position);
        }
        return;
    }
}

wxString CFileListCtrl::GetStatusText(CItem& row) const
{
    return m_text.GetStatusText(row, IsEnabled());
}

wxString CFileListCtrl::MakeStatusText(const CFile& file, bool enabled, const CFileListText::LinkText& missingText,
                                       const CFileListText::LinkText& usedByText) const
{
    int missing = -1;
    return m_text.MakeStatusText(file, enabled, missing, missingText, usedByText);
}

bool CFileListCtrl::IsMultiLocationFile(const SFileId& id) const
{
    for (int i = 0; i < m_sorter.GetRowCount(); ++i) {
        const CItem* row = m_sorter.GetRow(i);
        if (row->GetBank() == id.bank && row->GetLocation() == id.location)
            return row->IsMultiLocation();
    }
    return false;
}

bool CFileListCtrl::IsContinuationRow(const SFileId& id) const
{
    for (int i = 0; i < m_sorter.GetRowCount(); ++i) {
        const CItem* row = m_sorter.GetRow(i);
        if (row->GetBank() == id.bank && row->GetLocation() == id.location)
            return row->IsContinuation();
    }
    return false;
}

// ---------------------------------------------------------------- sorting

void CFileListCtrl::SortByColumn(int column)
{
    m_textCache.InvalidateAll();
    m_sorter.SetSortColumn(column);
    const auto remembered = GetSelectedFileIds();
    UpdateSortIndicator();
    if (m_sorter.GetRowCount() > 0) {
        m_sorter.Sort();
        RefreshRows(0, long(m_sorter.GetRowCount()) - 1);
    } else {
        Refresh(false);
    }
    DeselectAll();
    SelectFileIds(remembered);
}

void CFileListCtrl::SortByStatus()
{
    m_sorter.SetSort(CItemSorter::ColStatus, 0);
    SortByColumn(CItemSorter::ColStatus);
}

bool CFileListCtrl::Enable(bool enable)
{
    if (enable)
        m_textCache.InvalidateAll();
    const bool changed = wxListView::Enable(enable);
    if (m_statusSortPending) {
        m_statusSortPending = false;
        wxWindowUpdateLocker freeze(this);
        std::vector<SFileId> remembered;
        if (m_keepSelection)
            remembered = GetSelectedFileIds();
        if (m_sorter.GetRowCount() > 0) {
            m_sorter.Sort();
            RefreshRows(0, long(m_sorter.GetRowCount()) - 1);
        } else {
            Refresh(false);
        }
        DeselectAll();
        SelectFileIds(remembered);
    }
    Refresh(false);
    return changed;
}

// ---------------------------------------------------------------- selection

std::vector<long> CFileListCtrl::GetSelectedRows() const
{
    // The toolkit counts the selected rows at once but finds each by
    // testing the rows after the last: the walk stops at the last selected
    // row, not at the end of a large list.
    std::vector<long> rows;
    const long count = long(GetSelectedItemCount());
    long i = -1;
    for (long found = 0; found < count && (i = GetNextSelected(i)) != -1; ++found)
        if (i < GetRowCount())
            rows.push_back(i);
    return rows;
}

std::vector<CFileListCtrl::SFileId> CFileListCtrl::GetSelectedFileIds() const
{
    std::vector<SFileId> ids;
    const int partition = m_owner->GetPartitionIndex();
    for (const long i : GetSelectedRows()) {
        const CItem* row = GetRow(i);
        if (!row->IsEmpty() && !row->IsContinuation())
            ids.emplace_back(partition, row->GetBank(), row->GetLocation());
    }
    return ids;
}

std::vector<CFileListCtrl::SFileId> CFileListCtrl::GetSelectedLocations() const
{
    std::vector<SFileId> ids;
    const int partition = m_owner->GetPartitionIndex();
    for (const long i : GetSelectedRows()) {
        const CItem* row = GetRow(i);
        ids.emplace_back(partition, row->GetBank(), row->GetLocation());
    }
    return ids;
}

void CFileListCtrl::SetSelected(long row, bool select, bool quiet)
{
    const bool was = m_quiet;
    m_quiet = quiet || was;
    SetItemState(row, select ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    m_quiet = was;
}

void CFileListCtrl::SelectFileIds(const std::vector<SFileId>& ids)
{
    // One walk of the rows for all the places (a bank's worth of them in a
    // large list): each place's rows in row order, the places in the order
    // given.
    const auto key = [](int bank, int location) { return (uint64_t(uint32_t(bank)) << 32) | uint32_t(location); };
    std::unordered_map<uint64_t, std::vector<long>> found;
    found.reserve(ids.size());
    for (const auto& id : ids)
        found.emplace(key(id.bank, id.location), std::vector<long>());
    for (int i = 0; i < m_sorter.GetRowCount(); ++i) {
        const CItem* row = m_sorter.GetRow(i);
        const auto place = found.find(key(row->GetBank(), row->GetLocation()));
        if (place != found.end())
            place->second.push_back(i);
    }
    std::vector<long> rows;
    for (const auto& id : ids) {
        const std::vector<long>& at = found[key(id.bank, id.location)];
        rows.insert(rows.end(), at.begin(), at.end());
    }
    SelectRows(rows, true);
}

void CFileListCtrl::SelectRows(const std::vector<long>& rows, bool select)
{
    const long state = select ? (wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED) : 0;
    for (const long row : rows)
        if (row >= 0 && row < GetRowCount())
            SetItemState(row, state, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    if (rows.empty() || GetRowCount() == 0)
        return;
    const long last = long(GetRowCount()) - 1;
    EnsureVisible(std::min(m_topRow, last));
    EnsureVisible(std::clamp(rows.front(), 0L, last));
    EnsureVisible(std::clamp(rows.back(), 0L, last));
}

void CFileListCtrl::SelectAll()
{
    const long count = GetRowCount();
    for (long i = 0; i < count; ++i)
        SetSelected(i, true, i + 1 < count);
}

void CFileListCtrl::DeselectAll()
{
    const auto rows = GetSelectedRows();
    for (size_t i = 0; i < rows.size(); ++i)
        SetSelected(rows[i], false, i + 1 < rows.size());
}

void CFileListCtrl::SelectSiblingRows()
{
    std::vector<long> walk = GetSelectedRows();
    std::set<long> seen(walk.begin(), walk.end());
    std::vector<long> added;
    auto add = [&](long position) {
        if (seen.insert(position).second) {
            added.push_back(position);
            walk.push_back(position);
        }
    };
    for (size_t w = 0; w < walk.size(); ++w) {
        const CItem* row = GetRow(walk[w]);
        for (int i = 0; i < m_sorter.GetRowCount(); ++i) {
            const CItem* other = m_sorter.GetRow(i);
            if (row->IsMultiLocation() && other->IsContinuation() && other->GetMainBank() == row->GetBank() &&
                other->GetMainLocation() == row->GetLocation())
                add(i);
            else if (row->IsContinuation() && other->GetBank() == row->GetMainBank() &&
                     other->GetLocation() == row->GetMainLocation())
                add(i);
        }
    }
    SelectRows(added, true);
}

// ---------------------------------------------------------------- enabling

bool CFileListCtrl::SelectionIsDeletable() const
{
    bool anyFile = false;
    for (const long i : GetSelectedRows()) {
        const CItem* row = GetRow(i);
        if (row->IsEmpty())
            continue;
        if (m_queueList && row->GetTransferState() != 0 && row->GetTransferState() != 1)
            return false;
        anyFile = true;
    }
    return anyFile;
}

bool CFileListCtrl::CanSubstitute() const
{
    if (m_queueList || !m_viewInfo.hasUsers)
        return false;
    const auto rows = GetSelectedRows();
    return rows.size() == 1 && !GetRow(rows[0])->IsEmpty();
}

bool CFileListCtrl::CanRelink() const
{
    if (m_queueList || !(m_viewInfo.hasUsers || m_viewInfo.hasDependencies))
        return false;
    const auto rows = GetSelectedRows();
    if (rows.size() != 1 || GetRow(rows[0])->IsEmpty())
        return false;
    if (m_viewInfo.hasUsers) {
        int count = 0;
        m_owner->GetUsedByText(*GetRow(rows[0]), count);
        return count > 0;
    }
    return true;
}

// ---------------------------------------------------------------- texts and styles

wxString CFileListCtrl::OnGetItemText(long item, long column) const
{
    if (item < 0 || item >= GetRowCount())
        return wxT("err item");
    if (const wxString* cached = m_textCache.Find(size_t(item), int(column)))
        return *cached;
    const wxString text = m_text.GetCellText(*GetRow(item), int(column), IsEnabled());
    m_textCache.Store(size_t(item), int(column), text);
    return text;
}

wxItemAttr* CFileListCtrl::OnGetItemAttr(long item) const
{
    if (item < 0 || item >= GetRowCount())
        return nullptr;
    const ERowStyle style =
        m_text.ChooseStyle(*GetRow(item), int(item), IsEnabled(), m_queueList, m_highlightFirst, m_highlightCount);
    m_scratchStyle = m_styles[StyleIndex(style)];
    return &m_scratchStyle;
}

void CFileListCtrl::ApplyColours()
{
    const auto& scheme = SListColourScheme::Get();
    for (auto& style : m_styles)
        style = wxItemAttr();
    m_styles[StyleIndex(ERowStyle::Broken)].SetBackgroundColour(scheme.broken);
    m_styles[StyleIndex(ERowStyle::MissingDependency)].SetBackgroundColour(scheme.missingDependency);
    wxFont bold = GetFont();
    bold.SetNumericWeight(wxFONTWEIGHT_BOLD);
    m_styles[StyleIndex(ERowStyle::Transferring)].SetTextColour(scheme.text);
    m_styles[StyleIndex(ERowStyle::Transferring)].SetFont(bold);
    m_styles[StyleIndex(ERowStyle::QueueIdle)].SetTextColour(scheme.text);
    m_styles[StyleIndex(ERowStyle::DropHighlight)].SetBackgroundColour(scheme.dropHighlight);
    if (GetParent())
        m_styles[StyleIndex(ERowStyle::Disabled)].SetBackgroundColour(GetParent()->GetBackgroundColour());
}

void CFileListCtrl::OnSysColourChanged(wxSysColourChangedEvent& event)
{
    const bool dark = wxSystemSettings::GetAppearance().IsDark();
    if (dark != SListColourScheme::Get().dark)
        SListColourScheme::Rebuild(dark);
    // A new theme may bring a new font size.
    m_textWidths.clear();
    ApplyColours();
    Refresh(false);
    event.Skip();
}

void CFileListCtrl::RefreshRow(long position)
{
    if (position >= 0 && position < GetRowCount())
        RefreshItem(position);
}

void CFileListCtrl::RefreshRows(long first, long last)
{
    const long end = std::min(last, long(GetRowCount()) - 1);
    if (first <= end)
        RefreshItems(std::max(0L, first), end);
}

void CFileListCtrl::OnEraseBackground(wxEraseEvent& event)
{
    wxWindow* window = GetRowWindow();
    if (GetRowCount() == 0 || GetItemCount() == 0) {
        event.Skip();
        return;
    }
    // Painting only outside the visible rows keeps them from flickering.
    const long top = GetTopItem();
    const long last = std::min<long>(top + GetCountPerPage() - 1, GetRowCount() - 1);
    wxRect first, end;
    if (top < 0 || !GetItemRect(top, first) || !GetItemRect(last, end)) {
        event.Skip();
        return;
    }
    const int rowsBottom = end.GetBottom() - first.GetTop() + 1;
    int rowsRight = 0;
    for (int i = 0; i < GetColumnCount(); ++i)
        rowsRight += GetColumnWidth(i);
    const wxSize client = window->GetClientSize();
    std::unique_ptr<wxClientDC> own;
    wxDC* dc = event.GetDC();
    if (!dc) {
        own = std::make_unique<wxClientDC>(window);
        dc = own.get();
    }
    const wxColour colour = IsEnabled() ? GetBackgroundColour() : wxColour(240, 240, 240);
    dc->SetPen(*wxTRANSPARENT_PEN);
    dc->SetBrush(wxBrush(colour));
    if (rowsBottom < client.y)
        dc->DrawRectangle(0, rowsBottom, client.x, client.y - rowsBottom);
    if (rowsRight < client.x)
        dc->DrawRectangle(rowsRight, 0, client.x - rowsRight, std::min(rowsBottom, client.y));
}

// ---------------------------------------------------------------- events

void CFileListCtrl::SendFileListEvent(wxEventType type, bool atOnce, int value)
{
    if (type == EVT_FILELIST_ITEM_SELECTED || type == EVT_FILELIST_ITEM_DESELECTED)
        m_selectionTold = true;
    wxCommandEvent event(type, value);
    event.SetInt(value);
    event.SetEventObject(this);
    event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
    if (atOnce)
        GetEventHandler()->ProcessEvent(event);
    else
        wxQueueEvent(GetEventHandler(), event.Clone());
}

void CFileListCtrl::FocusRow(long row)
{
    if (m_viewInfo.selectOnInstrument)
        SendFileListEvent(EVT_FILELIST_FOCUS, false, int(row));
}

void CFileListCtrl::PostIfDeletable(wxEventType type)
{
    if (SelectionIsDeletable())
        SendFileListEvent(type, false);
}

void CFileListCtrl::OnAutoSelectTimer()
{
    if (IsEnabled())
        FocusRow(-1);
}

void CFileListCtrl::OnKeyDown(wxKeyEvent& event)
{
    // Asked for before this key tells any change itself.
    CheckSelectionLater();
    const int key = event.GetKeyCode();
    switch (key) {
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
    case WXK_BACK:
        if (m_queueList)
            PostIfDeletable(EVT_FILELIST_DELETE_QUEUED);
        else if (m_options.deleteAllowed)
            PostIfDeletable(EVT_FILELIST_DELETE);
        return;
    case WXK_ESCAPE:
        DeselectAll();
        SendFileListEvent(EVT_FILELIST_ITEM_DESELECTED, false, 0);
        break;
    case WXK_F5: SendFileListEvent(EVT_FILELIST_REFRESH, false); return;
    // The keyboard's way to the context menu, which the mouse reaches with
    // a right click.
    case WXK_MENU:
    case WXK_WINDOWS_MENU: ShowContextMenu(); return;
    case WXK_F10:
        if (event.GetModifiers() == wxMOD_SHIFT) {
            ShowContextMenu();
            return;
        }
        break;
    case WXK_UP:
    case WXK_DOWN:
    case WXK_NUMPAD_UP:
    case WXK_NUMPAD_DOWN: {
        if (!m_autoSelect || !m_viewInfo.selectOnInstrument || event.ControlDown() || event.ShiftDown() ||
            event.AltDown())
            break;
        std::vector<long> rows = GetSelectedRows();
        if (rows.empty() && GetFocusedItem() >= 0)
            rows.push_back(GetFocusedItem());
        if (rows.empty())
            break;
        const bool down = key == WXK_DOWN || key == WXK_NUMPAD_DOWN;
        const long target = down ? rows.back() + 1 : rows.front() - 1;
        if (target < 0 || target >= GetRowCount())
            break;
        if (!m_autoSelectTimer.StartOnce(kAutoSelectDelayMs))
            OnAutoSelectTimer();
        break;
    }
    default: break;
    }
    // The toolkit's own key handling (moving the selection) runs as well.
    event.Skip();
}

void CFileListCtrl::CheckSelectionLater()
{
    if (m_selectionCheckPending)
        return;
    m_selectionCheckPending = true;
    m_selectionTold = false;
    // Pending calls of a list that is destroyed are dropped with it.
    CallAfter([this] {
        m_selectionCheckPending = false;
        // A change the list has told already is told once.
        const bool told = m_selectionTold;
        m_selectionTold = false;
        std::vector<long> rows = GetSelectedRows();
        if (rows == m_checkedRows)
            return;
        m_checkedRows.swap(rows);
        if (!told && !m_quiet)
            PostSelection(m_checkedRows.empty() ? EVT_FILELIST_ITEM_DESELECTED : EVT_FILELIST_ITEM_SELECTED,
                          m_checkedRows.empty() ? -1 : m_checkedRows.front());
    });
}

void CFileListCtrl::OnMouse(wxMouseEvent& event)
{
    if (event.GetEventType() == wxEVT_LEFT_UP && m_refusalShown) {
        if (HasCapture())
            ReleaseMouse();
        SetCursor(wxNullCursor);
        m_refusalShown = false;
    }
    if (!event.LeftIsDown()) {
        m_dragging = false;
        m_dragCount = 0;
    }
    if (event.ButtonDown() || event.ButtonUp())
        CheckSelectionLater();
    if (event.GetEventType() == wxEVT_RIGHT_DOWN) {
        int flags = 0;
        if (HitTest(event.GetPosition(), flags) == wxNOT_FOUND) {
            DeselectAll();
            ShowContextMenu();
            return;
        }
    }
    event.Skip();
}

void CFileListCtrl::OnColumnClick(wxListEvent& event)
{
    SortByColumn(event.GetColumn());
}

void CFileListCtrl::OnColumnBeginDrag(wxListEvent& event)
{
    bool allowed = true;
    switch (event.GetColumn()) {
    case 0: allowed = m_owner->IsAllBanks() && !m_options.hideBank; break;
    case 5: allowed = m_viewInfo.showCategory; break;
    case 6: allowed = !m_options.hideSize; break;
    case 7: allowed = m_options.datesAllowed && m_viewInfo.showDates; break;
    default: break;
    }
    if (!allowed)
        event.Veto();
}

void CFileListCtrl::ShowRefusal(const wxString& text)
{
    m_refusalShown = true;
    if (!HasCapture())
        CaptureMouse();
    SetCursor(wxCursor(wxCURSOR_NO_ENTRY));
    m_owner->SetStatusText(text);
}

void CFileListCtrl::OnBeginDrag(wxListEvent&)
{
    if (!m_organize) {
        ShowRefusal(wxT("Enable organize mode to move or swap files."));
        return;
    }
    IDListDataObject data(m_owner->GetPartitionIndex());
    int added = 0;
    for (const long i : GetSelectedRows()) {
        const CItem* row = GetRow(i);
        if (row->IsEmpty())
            continue;
        if (m_queueList && row->GetTransferState() != 0) {
            ShowRefusal(wxT("Only downloaded ") + m_viewInfo.noun + wxT("s are allowed to be moved."));
            return;
        }
        data.Add(row->GetBank(), row->GetLocation());
        ++added;
    }
    if (added == 0) {
        m_dragging = false;
        m_dragCount = 0;
        return;
    }
    m_dragging = true;
    m_dragCount = added;
    RunDragSource(data);
    m_dragging = false;
    m_dragCount = 0;
}

wxDragResult CFileListCtrl::RunDragSource(IDListDataObject& data)
{
    wxDropSource source(data, this);
    // GTK suggests a copy for a plain drag; asking for a move by default makes
    // a plain drag move, as Shift does, and leaves the copy to Ctrl.
    return source.DoDragDrop(wxDrag_DefaultMove);
}

void CFileListCtrl::OnItemRightClick(wxListEvent& event)
{
    // The generic list also reports a click without a row (index -1) while it
    // has no current row, before the report of the row itself: the empty area
    // is served by the mouse handler, so only rows show the menu here.
    if (event.GetIndex() >= 0)
        ShowContextMenu();
}

void CFileListCtrl::PostSelection(wxEventType type, long row)
{
    if (m_viewInfo.multiLocation) {
        SendFileListEvent(type == EVT_FILELIST_ITEM_SELECTED ? EVT_FILELIST_DEFERRED_SELECT
                                                             : EVT_FILELIST_DEFERRED_DESELECT,
                          false, int(row));
        return;
    }
    SendFileListEvent(type, true, int(row));
}

void CFileListCtrl::OnItemSelected(wxListEvent& event)
{
    if (!m_quiet)
        PostSelection(EVT_FILELIST_ITEM_SELECTED, event.GetIndex());
}

void CFileListCtrl::OnItemDeselected(wxListEvent& event)
{
    if (!m_quiet)
        PostSelection(EVT_FILELIST_ITEM_DESELECTED, event.GetIndex());
}

void CFileListCtrl::OnDeferredSelection(wxCommandEvent& event)
{
    if (event.GetEventObject() != this)
        return;
    m_quiet = true;
    SelectSiblingRows();
    m_quiet = false;
    const bool selected = event.GetEventType() == EVT_FILELIST_DEFERRED_SELECT;
    SendFileListEvent(selected ? EVT_FILELIST_ITEM_SELECTED : EVT_FILELIST_ITEM_DESELECTED, true, event.GetInt());
}

void CFileListCtrl::OnItemActivated(wxListEvent& event)
{
    FocusRow(event.GetIndex());
}

void CFileListCtrl::OnMenu(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id >= MenuRelinkSlot && id <= MenuRelinkSlotLast) {
        SendFileListEvent(EVT_FILELIST_RELINK_TO, false, id - MenuRelinkSlot);
        return;
    }
    switch (id) {
    case MenuUpload: SendFileListEvent(EVT_FILELIST_UPLOAD, false); break;
    case MenuUploadBundle: SendFileListEvent(EVT_FILELIST_UPLOAD_BUNDLE, false); break;
    case MenuSubstitute: SendFileListEvent(EVT_FILELIST_SUBSTITUTE, false); break;
    case MenuRelink: SendFileListEvent(EVT_FILELIST_RELINK, false); break;
    case MenuDownload: SendFileListEvent(EVT_FILELIST_DOWNLOAD, false); break;
    case MenuDelete: PostIfDeletable(EVT_FILELIST_DELETE); break;
    case MenuRename: SendFileListEvent(EVT_FILELIST_RENAME, false); break;
    case MenuSelectInInstrument: FocusRow(-1); break;
    case MenuDuplicate: SendFileListEvent(EVT_FILELIST_DUPLICATE, false); break;
    case MenuDeleteQueued: PostIfDeletable(EVT_FILELIST_DELETE_QUEUED); break;
    case MenuGetDependencies: SendFileListEvent(EVT_FILELIST_GET_DEPENDENCIES, false); break;
    default: event.Skip(); break;
    }
}

// ---------------------------------------------------------------- context menu

SFileListMenuState CFileListCtrl::GetMenuState() const
{
    SFileListMenuState state;
    state.queueList = m_queueList;
    state.deleteAllowed = m_options.deleteAllowed;
    state.renameAllowed = m_options.renameAllowed;
    state.selectOnInstrument = m_viewInfo.selectOnInstrument;
    state.canTransfer = m_viewInfo.canTransfer;
    state.hasDependencies = m_viewInfo.hasDependencies;
    state.hasUsers = m_viewInfo.hasUsers;
    state.canDuplicate = m_viewInfo.canDuplicate;
    const auto rows = GetSelectedRows();
    state.selectedCount = int(rows.size());
    for (const long i : rows) {
        const CItem* row = GetRow(i);
        if (row->IsEmpty())
            continue;
        state.noFile = false;
        if (row->GetTransferState() != 0)
            state.noneTransferring = false;
        if (row->GetTransferState() != 1)
            state.allQueued = false;
    }
    state.selectionDeletable = SelectionIsDeletable();
    state.canSubstitute = CanSubstitute();
    state.canRelink = CanRelink();
    state.noun = m_viewInfo.noun;
    auto* product = Kolm::Product::GetCurrentProduct();
    const auto* partition = product ? product->GetPartitionByName(m_owner->GetPartitionName()) : nullptr;
    if (!partition)
        return state;
    state.noun = partition->GetNoun();
    state.userNounPlural = partition->GetUserNounPlural();
    state.layout = &partition->GetDependencyLayout();
    if (rows.empty())
        return state;
    CItem* first = GetRow(rows.front());
    state.dependencyCount = int(first->GetDependencies().size());
    auto* command = m_owner->GetCommandEx();
    state.dependencyText = [product, partition, first, command](int slot, const wxString& partitionName) {
        const auto& layout = partition->GetDependencyLayout();
        // A slot that several partitions may fill is named by the partition's
        // dependency noun, any other by the noun of the partition it names.
        wxString noun = partition->GetDependencyNoun();
        if (layout.sections[slot].partitionNames.empty()) {
            const auto* target = product->GetPartitionByName(partitionName);
            noun = target ? target->GetNoun() : wxString();
        }
        const auto& dep = first->GetDependencies()[size_t(slot)];
        return Kolm::FileManager::Util::CDepInfo(command, dep, partitionName, noun).GetText();
    };
    return state;
}

std::unique_ptr<wxMenu> CFileListCtrl::BuildMenu(const std::vector<SMenuEntry>& entries) const
{
    auto menu = std::make_unique<wxMenu>();
    for (const auto& entry : entries) {
        switch (entry.kind) {
        case SMenuEntry::Separator: menu->AppendSeparator(); break;
        case SMenuEntry::SubMenu: menu->AppendSubMenu(BuildMenu(entry.children).release(), entry.label); break;
        case SMenuEntry::Item:
            menu->Append(entry.id, entry.label, wxString());
            menu->Enable(entry.id, entry.enabled);
            break;
        }
    }
    return menu;
}

void CFileListCtrl::ShowContextMenu()
{
    const auto menu = BuildMenu(BuildFileListMenu(GetMenuState()));
    PopupContextMenu(*menu);
}

void CFileListCtrl::PopupContextMenu(wxMenu& menu)
{
    PopupMenu(&menu);
}

// ---------------------------------------------------------------- drop receiver

void CFileListCtrl::ClearHighlight()
{
    if (m_highlightCount > 0)
        RefreshRows(m_highlightFirst, m_highlightFirst + m_highlightCount - 1);
    m_highlightFirst = -1;
    m_highlightCount = 0;
}

wxDragResult CFileListCtrl::OnDragOver(wxCoord, wxCoord y, wxDragResult def)
{
    const long count = GetRowCount();
    if (count > 0) {
        const long top = std::max(0L, GetTopItem());
        if (y < kScrollMargin) {
            m_topRow = std::max(0L, top - 1);
            EnsureVisible(m_topRow);
        } else if (y > GetRowWindow()->GetClientSize().y - kScrollMargin) {
            const long pageLast = std::min(top + GetCountPerPage() - 1, count - 1);
            m_topRow = std::min(pageLast + 1, count - 1);
            EnsureVisible(m_topRow);
        }
    }
    const bool pageDrag = m_parentDragDrop && m_parentDragDrop->IsDragging();
    const int dragCount = pageDrag ? m_parentDragDrop->GetDragCount() : 1;
    if (m_organize) {
        int flags = 0;
        const long row = HitTest(wxPoint(1, y), flags);
        if (row == wxNOT_FOUND) {
            ClearHighlight();
            return wxDragNone;
        }
        if (row != m_highlightFirst) {
            ClearHighlight();
            m_highlightFirst = int(row);
            m_highlightCount = dragCount;
            RefreshRows(row, row + dragCount - 1);
        }
    }
    if (!pageDrag || def == wxDragCopy)
        // A copy the partition refuses is still answered as a copy: GTK
        // offers nothing but a copy while Ctrl is held and would drop the
        // drag silently on any other answer, so the drop itself tells the
        // user why there is no copy.
        return wxDragCopy;
    return wxDragMove;
}

void CFileListCtrl::OnLeave()
{
    ClearHighlight();
}

wxDragResult CFileListCtrl::ResolveDrop(wxCoord x, wxCoord y, wxDragResult def, SFileId& target)
{
    ClearHighlight();
    int flags = 0;
    const long row = HitTest(wxPoint(m_organize ? 1 : x, y), flags);
    const int partition = m_owner->GetPartitionIndex();
    if (row != wxNOT_FOUND && row < GetRowCount()) {
        target = SFileId(partition, GetRow(row)->GetBank(), GetRow(row)->GetLocation());
        return def;
    }
    if (m_organize)
        return wxDragNone;
    const int bank = m_owner->IsAllBanks() || m_owner->HasSingleBank() ? -1 : m_owner->GetSelectedBank();
    target = SFileId(partition, bank, -1);
    return def;
}

wxDragResult CFileListCtrl::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files, wxDragResult def)
{
    SFileId target;
    const wxDragResult result = ResolveDrop(x, y, def, target);
    if (result == wxDragNone)
        return wxDragNone;
    return m_owner->OnDropFiles(target, files, result);
}

wxDragResult CFileListCtrl::OnDropIDList(wxCoord x, wxCoord y, const IDListDataObject& rows, wxDragResult def)
{
    SFileId target;
    const wxDragResult result = ResolveDrop(x, y, def, target);
    if (result == wxDragNone)
        return wxDragNone;
    return m_owner->OnDropIDList(target, rows, result);
}

} // namespace Kolm::FileManager::View
