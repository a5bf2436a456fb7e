/*
 * Fills a small report list with the users of a file, its dependencies or the files of a
 * partition. Each fill runs BeginFill, adds rows through AddRow, then calls FitColumns and sets
 * m_filled. Since AddRow inserts at the top, the fills walk their source backwards to show it in
 * its own order. A row's item data points to a record in m_rowData with a copy of the file id and
 * the dependency index; the selection getters read that record, not the partition data, so their
 * answers hold until the next fill.
 */
#include "framework/filemanager/view/filelistsimple.h"

#include <wx/imaglist.h>

#include "framework/art/artcache.h"
#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filemanager/util/filespace.h"
#include "framework/filemanager/view/filelisttext.h"
#include "framework/filemanager/view/partitioniconcache.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::View {

namespace {

using Kolm::Protocol::FileTransfer::SDepSpec;

const wxString kUserNotFound = wxT("ERROR: refPart.GetFile failed");
// Compared with the partition's name in ShowPartitionFiles; the "not used" remark is worked out
// for this partition alone.
const wxString kSampleLibrary = wxT("Samp Lib");

// Yields an empty label for a null record or a bank out of range, so callers can pass the result
// of a partition lookup unchecked.
wxString BankLabel(const CPartition* record, int bank)
{
    if (record == nullptr || bank < 0 || bank >= Kolm::Protocol::FileTransfer::kBankSlotCount)
        return wxString();
    return record->GetInfo().banks[bank].GetLabel();
}

// The space a file takes on the instrument; a partition without a block size
// shows the size with its overhead.
uint32_t SizeOnInstrument(const CPartition& record, int size)
{
    // A negative size counts as 0. The sum is made in 64 bits and capped at UINT32_MAX, so a huge
    // file shows the largest value instead of wrapping round to a small one.
    const uint32_t bytes = uint32_t(size < 0 ? 0 : size);
    const uint64_t total = record.GetBlockSize() == 0
        ? uint64_t(bytes) + record.GetPerFileOverhead()
        : Util::SpaceOnInstrument(bytes, record.GetPerFileOverhead(), record.GetBlockSize());
    return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

// The index is a position in the file's dependency list, which doubles as the slot number. An
// index beyond the layout's sections, or a section whose label index is out of range, gives an
// empty label.
wxString SlotLabel(const Product::SDependencyLayout& layout, size_t index)
{
    if (index >= size_t(layout.sectionCount) || index >= size_t(Product::SDependencyLayout::kMaxSections))
        return wxString();
    const int label = layout.sections[index].labelIndex;
    return label >= 0 && size_t(label) < layout.labels.size() ? layout.labels[size_t(label)] : wxString();
}

} // namespace

// Modes 0 and 2 allow a single selected row. All eight columns are inserted whatever the style
// says, so that the EColumn values stay valid column indices; FitColumns hides the unwanted ones
// by width.
CFileListSimple::CFileListSimple(wxWindow* parent, wxWindowID id, const wxSize& size, const SListSimpleStyle& style,
                                 const wxFont& font)
    : wxListView(parent, id, wxDefaultPosition, size,
                 wxLC_REPORT | (style.mode == 0 || style.mode == 2 ? wxLC_SINGLE_SEL : 0), wxDefaultValidator,
                 wxT("listCtrl")),
      m_mode(style.mode), m_showBank(style.showBank), m_showSize(style.showSize), m_showCategory(style.showCategory),
      m_showInfo(style.showInfo), m_formatter(std::make_unique<CFormatter>()), m_rowFont(font),
      m_slotHeading(wxT("Slot"))
{
    const wxString headings[ColCount] = {wxString(),  wxT("Slot"), wxT("Bank"),     wxT("Loc"),
                                         wxT("Name"), wxT("Size"), wxT("Category"), wxT("Info")};
    for (int column = 0; column < ColCount; ++column)
        InsertColumn(column, headings[column], wxLIST_FORMAT_LEFT);
    // The icon cache owns the image list.
    SetImageList(Art::GetArtCache()->GetIconList(), wxIMAGE_LIST_SMALL);
}

CFileListSimple::~CFileListSimple() = default;

void CFileListSimple::AddRow(int icon, const wxString& slot, const wxString& bank, const wxString& location,
                             const wxString& name, const wxString& size, const wxString& category, const wxString& info,
                             const SFileId* id, bool highlight, int dependencyIndex)
{
    // The list stores a bare pointer to this record. The record therefore has to outlive the row,
    // which m_rowData ensures once the insertion has succeeded.
    auto data = std::make_unique<SRowData>();
    if (id != nullptr) {
        data->hasId = true;
        data->id = *id;
    }
    data->dependencyIndex = dependencyIndex;

    wxListItem item;
    item.SetId(0);
    item.SetImage(icon);
    item.SetData(data.get());
    item.SetFont(m_rowFont);
    if (m_mode == 1)
        item.SetBackgroundColour(GetParent()->GetBackgroundColour());
    // Later settings win: a highlight or else the formatter's row colour replaces the parent's
    // background set for mode 1.
    if (highlight)
        item.SetBackgroundColour(SListColourScheme::Get().missingDependency);
    else if (m_formatter->HasRowColour())
        item.SetBackgroundColour(m_formatter->GetRowColour());
    const long row = InsertItem(item);
    // No row refers to the record in this case, so it is simply freed on return.
    if (row < 0)
        return;
    // Records are appended while rows are inserted at the top, so a row number is no index into
    // m_rowData; go through the item data instead.
    m_rowData.push_back(std::move(data));

    SetItem(row, ColSlot, slot);
    SetItem(row, ColLocation, location);
    SetItem(row, ColName, name);
    if (m_showBank)
        SetItem(row, ColBank, bank);
    if (m_showSize)
        SetItem(row, ColSize, size);
    if (m_showCategory)
        SetItem(row, ColCategory, category);
    if (m_showInfo)
        SetItem(row, ColInfo, info);
}

// A width of 0 hides the column without removing it; otherwise it is sized to its header and
// contents.
void CFileListSimple::SetColumnShown(int column, bool shown)
{
    SetColumnWidth(column, shown ? wxLIST_AUTOSIZE_USEHEADER : 0);
}

// Must run after the rows are in, because widths and, in mode 1, the height are measured from
// them. A mode 1 list without rows is hidden, and a later fill with rows shows it again.
void CFileListSimple::FitColumns(int linkMode)
{
    const int count = GetItemCount();
    if (m_mode == 1 && count == 0) {
        Hide();
    } else {
        // The slot column needs both the dependency mode and a labelled layout; the heading text
        // was set by ShowDependencies.
        const bool slot = linkMode == LinkDependencies && m_slotShown;
        if (slot) {
            wxListItem heading;
            heading.SetMask(wxLIST_MASK_TEXT);
            heading.SetText(m_slotHeading);
            SetColumn(ColSlot, heading);
        }
        Show();
        SetBackgroundColour(GetParent()->GetBackgroundColour());
        SetColumnShown(ColIcon, true);
        SetColumnShown(ColSlot, slot);
        SetColumnShown(ColBank, m_showBank);
        SetColumnShown(ColLocation, true);
        SetColumnShown(ColName, true);
        SetColumnShown(ColSize, m_showSize);
        SetColumnShown(ColCategory, m_showCategory);
        SetColumnShown(ColInfo, m_showInfo);

        if (m_mode == 1) {
            // The Info panel's list takes no input and is exactly as high as
            // its rows, so the panel never scrolls inside a list.
            Disable();
            wxRect first;
            const wxSize size = GetSize();
            int height = size.y;
            if (GetItemRect(0, first) && first.height > 0) {
                // Rows start below the header at the first row's top.
                height = size.y - GetClientSize().y + first.y + count * first.height;
            } else {
                // Without a measurable first row, the height changes by 17 for each row more or
                // fewer than fit now: a height of 100 with 3 rows where 5 fit becomes 100 - 34 =
                // 66.
                height = size.y + (count - GetCountPerPage()) * kFallbackRowHeight;
            }
            if (height != size.y) {
                const wxSize fitted(size.x, height);
                SetSize(fitted);
                SetMinSize(fitted);
            }
        }
    }
    if (m_mode == 1) {
        // The name column absorbs the difference between the client width and the columns up to
        // and including the name. If they total 260, the client has 300 and the name has 80, the
        // name grows to 80 - (260 - 300) = 120. It never shrinks below kMinNameWidth, and the
        // columns after the name are not counted.
        int total = 0;
        for (int column = ColIcon; column <= ColName; ++column)
            total += GetColumnWidth(column);
        const int client = GetClientSize().x;
        if (total != client) {
            const int width = GetColumnWidth(ColName) - (total - client);
            SetColumnWidth(ColName, width <= kMinNameWidth ? kMinNameWidth : width);
        }
    }
}

void CFileListSimple::BeginFill()
{
    m_formatter->Reset();
    m_filled = false;
    m_lookupError = false;
    m_slotShown = false;
    // Rows go before their records; the other order would leave items pointing at freed memory.
    // m_userCount is not reset here, so each fill sets it to 0 itself.
    DeleteAllItems();
    m_rowData.clear();
}

void CFileListSimple::ShowFileLinks(CFile* file, ICommandEx* command, int linkMode)
{
    BeginFill();
    m_userCount = 0;
    // A null file or command gives an empty list that still counts as filled.
    if (file != nullptr && command != nullptr) {
        if (linkMode == LinkUsers)
            ShowUsers(file, command);
        else if (linkMode == LinkDependencies)
            ShowDependencies(file, command);
    }
    FitColumns(linkMode);
    m_filled = true;
}

void CFileListSimple::ShowUsers(CFile* file, ICommandEx* command)
{
    std::vector<SFileId> users;
    // A failed lookup is only flagged; whatever users were delivered are still counted and listed.
    if (Util::CDepWalker(command).GetUsers(file->GetFileId(), users) != 0)
        m_lookupError = true;
    m_userCount = int32_t(users.size());
    // Every row goes in at the top: the last user first.
    for (auto it = users.rbegin(); it != users.rend(); ++it) {
        const SFileId id = *it;
        const CPartition* record = command->GetPartition(id.partition);
        CFile* user = nullptr;
        // A user that can't be resolved keeps a warning row, so the rows still match m_userCount.
        // The row has no file id, and GetRowFileId returns false for it.
        if (record == nullptr || record->GetFile(id, &user) != 0 || user == nullptr) {
            AddRow(Art::IconWarning, wxString(), wxString(), wxString(), kUserNotFound, wxString(), wxString(),
                   wxString(), nullptr, false);
            continue;
        }
        const Product::SPartition& format = Product::PartitionDescriptor(id.partition);
        AddRow(GetPartitionIconIndex(id.partition), wxString(), BankLabel(record, user->GetBank()),
               wxT(" ") + format.FormatLocation(user->GetLocation()), user->GetName(),
               wxT(" ") + format.FormatSize(uint32_t(user->GetSize())),
               wxT(" ") + format.FormatCategory(user->GetCategory()), wxString(), &id, false);
    }
}

// Lists the file's dependency entries in slot order, each looked up in the current partition
// records. In this mode m_userCount counts the valid dependencies, whether their target is found
// or not.
void CFileListSimple::ShowDependencies(CFile* file, ICommandEx* command)
{
    const Product::SDependencyLayout& layout = Product::PartitionDescriptor(file->GetPartition()).GetDependencyLayout();
    m_slotShown = layout.labelled;
    m_slotHeading = layout.labelPrefix;

    const Kolm::Protocol::FileTransfer::DepList& deps = file->GetDependencies();
    // Every row goes in at the top: the last entry first.
    for (size_t k = deps.size(); k-- > 0;) {
        const SDepSpec& dep = deps[k];
        // Skipped entries leave a gap in the indices, not in the rows: with entry 1 of 3 skipped,
        // rows 0 and 1 carry the dependency indices 0 and 2.
        if (dep.partition == -1)
            continue;
        const CPartition* depRecord = command->GetPartition(dep.partition);
        const Util::CDepInfo info(command, dep, depRecord != nullptr ? depRecord->GetName() : wxString(),
                                  Product::PartitionDescriptor(dep.partition).GetNoun());
        const bool valid = info.IsValid();
        // Starts as true so that an invalid entry, which is never looked up, gets neither the "Not
        // found" prefix nor the highlight.
        bool found = true;
        wxString bank, location, size, category;
        SFileId targetId;
        CFile* target = nullptr;
        if (valid) {
            ++m_userCount;
            found = info.FindTarget(&target) && target != nullptr;
            if (found) {
                const Product::SPartition& format = Product::PartitionDescriptor(target->GetPartition());
                bank = BankLabel(command->GetPartition(target->GetPartition()), target->GetBank());
                location = wxT(" ") + format.FormatLocation(target->GetLocation());
                size = wxT(" ") + format.FormatSize(uint32_t(target->GetSize()));
                if (m_showCategory)
                    category = wxT(" ") + format.FormatCategory(target->GetCategory());
                targetId = target->GetFileId();
            }
        }
        // The target itself exists, but one level further down something it depends on does not
        // check out.
        const bool missingBelow = valid && found && info.TargetHasDependencies() && !info.IsTargetValid();
        wxString name = info.GetText();
        if (!found)
            name = wxT("Not found: ") + name;
        else if (missingBelow)
            name += wxT(" missing piano/sample");
        // k serves twice: as the slot whose label is shown and as the dependency index that the
        // selection getters return.
        AddRow(GetPartitionIconIndex(info.GetPartitionIndex()), m_slotShown ? SlotLabel(layout, k) : wxString(), bank,
               location, name, size, category, wxString(), target != nullptr ? &targetId : nullptr,
               !found || missingBelow, int(k));
    }
}

void CFileListSimple::ShowPartitionFiles(ICommandEx* command, int partition)
{
    BeginFill();
    m_userCount = 0;
    const CPartition* record = command != nullptr ? command->GetPartition(partition) : nullptr;
    if (record != nullptr) {
        // The remark costs one user lookup for every file, so it is made only when the info column
        // is shown.
        const bool infoRule = m_showInfo && record->GetName() == kSampleLibrary;
        const Util::CDepWalker walker(command);
        const Product::SPartition& format = Product::PartitionDescriptor(partition);
        const Kolm::Protocol::FileTransfer::FileMap& files = record->GetFileMap();
        // Every row goes in at the top: the last file first.
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            const SFileId id = it->first;
            const CFile& file = *it->second;
            wxString info;
            if (infoRule) {
                std::vector<SFileId> users;
                if (walker.GetUsers(id, users) != 0)
                    m_lookupError = true; // unknown is not "unused"
                else if (users.empty())
                    info = wxT("Not used by any program");
            }
            // The size here is the space taken on the instrument, while the link fills show the
            // file's own size.
            AddRow(GetPartitionIconIndex(id.partition), wxString(), BankLabel(record, file.GetBank()),
                   wxT(" ") + format.FormatLocation(file.GetLocation()), file.GetName(),
                   wxT(" ") + format.FormatSize(SizeOnInstrument(*record, file.GetSize())),
                   m_showCategory ? wxT(" ") + format.FormatCategory(file.GetCategory()) : wxString(), info, &id,
                   false);
        }
    }
    // 2 is neither of the ELinkMode values, which keeps the slot column hidden.
    FitColumns(2);
    m_filled = true;
}

// The range check also covers the -1 that GetFirstSelected returns without a selection, so the
// getters below need no test of their own. The pointer is good until the next fill.
const CFileListSimple::SRowData* CFileListSimple::GetRowData(long row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<const SRowData*>(GetItemData(row));
}

bool CFileListSimple::GetRowFileId(long row, SFileId* id) const
{
    const SRowData* data = GetRowData(row);
    if (data == nullptr || !data->hasId)
        return false;
    // A null id makes this a plain test for a file; on failure the caller's id is left untouched.
    if (id != nullptr)
        *id = data->id;
    return true;
}

int CFileListSimple::GetRowDependencyIndex(long row) const
{
    const SRowData* data = GetRowData(row);
    return data != nullptr ? data->dependencyIndex : -1;
}

bool CFileListSimple::GetSelectedItemData(SFileId* id) const
{
    return GetRowFileId(GetFirstSelected(), id);
}

int CFileListSimple::GetSelectedDependencyIndex() const
{
    return GetRowDependencyIndex(GetFirstSelected());
}

int CFileListSimple::GetPartitionIconIndex(int partition)
{
    return PartitionIconCache::Get(partition);
}

wxBitmap CFileListSimple::GetPartitionBitmap(int partition)
{
    return Art::GetArtCache()->GetBitmap32(GetPartitionIconIndex(partition));
}

} // namespace Kolm::FileManager::View
