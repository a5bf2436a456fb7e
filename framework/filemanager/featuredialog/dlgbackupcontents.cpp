#include "framework/filemanager/featuredialog/dlgbackupcontents.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "framework/art/artcache.h"
#include "framework/filemanager/feature/backuparchive.h"
#include "framework/filemanager/featuredialog/treectrlbackup.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/widget/dpiscale.h"

namespace Kolm::FileManager::Feature {

namespace {

constexpr int ImageFolder = Art::IconFolder;
constexpr int ImageUnknown = Art::IconWarning;

// The folders directly inside folder, by name; links to folders are left
// out, as the archive scan leaves them out.
wxArrayString SubFolders(const wxString& folder)
{
    wxArrayString names;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return names;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_DIRS | wxDIR_HIDDEN); more; more = dir.GetNext(&name)) {
        const wxString path = folder + wxT("/") + name;
        if (!wxFileName::Exists(path, wxFILE_EXISTS_SYMLINK | wxFILE_EXISTS_NO_FOLLOW))
            names.Add(name);
    }
    names.Sort();
    return names;
}

wxSize MinimumSize()
{
    return ScaleToDPI(wxSize(350, 200));
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CDlgBackupContents, wxDialog)
    EVT_BUTTON(CDlgBackupContents::IdDetails, CDlgBackupContents::OnDetails)
    EVT_BUTTON(CDlgBackupContents::IdCancel, CDlgBackupContents::OnCancel)
    EVT_BUTTON(CDlgBackupContents::IdRestore, CDlgBackupContents::OnRestore)
    EVT_BUTTON(CDlgBackupContents::IdExpand, CDlgBackupContents::OnExpand)
    EVT_CLOSE(CDlgBackupContents::OnClose)
wxEND_EVENT_TABLE()
    // clang-format on

    CDlgBackupContents::CDlgBackupContents(const wxString& archiveFile, const wxString& extractionFolder,
                                           const Product::CProductBase* product)
    : wxDialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY, wxT("Restore"), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, wxT("dialog"))
{
    const int b = ScaleToDPI(10);
    const wxSize minimum = MinimumSize();
    SetMinSize(minimum);
    SetEscapeId(IdCancel);

    auto* top = new wxBoxSizer(wxVERTICAL);

    m_tree = new CTreeCtrlBackup(this, wxSize(minimum.x, minimum.x / 2),
                                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_TWIST_BUTTONS | wxTR_MULTIPLE |
                                     wxTR_HIDE_ROOT);
    m_tree->SetImageList(Art::GetArtCache()->GetIconList());
    m_tree->Hide();

    auto* first = new wxBoxSizer(wxHORIZONTAL);
    first->Add(new wxStaticBitmap(this, wxID_ANY, Art::GetArtCache()->GetBitmap48(Art::IconSafe), wxDefaultPosition,
                                  wxDefaultSize, 0, wxT("staticBitmap")),
               0, wxALL, b);
    const wxString text = wxString::Format(wxT("The contents of your instrument will be replaced by the contents of "
                                               "backup archive \"%s\".\n\nDo you wish to continue?"),
                                           wxFileName(archiveFile).GetName());
    first->Add(new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxSize(minimum.x, -1), 0, wxT("staticText")),
               0, wxALL, b);
    top->Add(first, 0, wxALL, b);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_details = new wxButton(this, IdDetails, wxT("Show Details >>"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, wxT("button"));
    m_restore = new wxButton(this, IdRestore, wxT("Restore"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                             wxT("button"));
    m_cancel = new wxButton(this, IdCancel, wxT("Cancel"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            wxT("button"));
    buttons->Add(m_details, 0, wxALL, b);
    buttons->AddStretchSpacer();
    buttons->Add(m_restore, 0, wxALL, b);
    buttons->Add(m_cancel, 0, wxALL, b);
    top->Add(buttons, 0, wxEXPAND);

    m_separator =
        new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, wxT("staticLine"));
    m_separator->Hide();
    top->Add(m_separator, 0, wxEXPAND | wxALL, b);

    auto* header = new wxBoxSizer(wxHORIZONTAL);
    m_contentsLabel = new wxStaticText(this, wxID_ANY, wxT("Backup archive contents:"), wxDefaultPosition,
                                       wxDefaultSize, 0, wxT("staticText"));
    m_contentsLabel->Hide();
    m_expand = new wxButton(this, IdExpand, wxT("Expand"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            wxT("button"));
    m_expand->Hide();
    header->Add(m_contentsLabel, 0, wxLEFT | wxTOP | wxALIGN_BOTTOM, b);
    header->AddStretchSpacer();
    header->Add(m_expand, 0, wxRIGHT | wxTOP, b);
    top->Add(header, 0, wxEXPAND);

    top->Add(m_tree, 1, wxEXPAND | wxALL, b);
    m_tree->Bind(wxEVT_TREE_ITEM_EXPANDING, &CDlgBackupContents::OnExpanding, this);
    m_fillTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { FillTurn(); });
    m_expandTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ExpandTurn(); });

    SetMinSize(minimum);
    SetSizer(top);
    FitToSizer();

    Fill(extractionFolder, product);
    Raise();
}

void CDlgBackupContents::EndCancelled()
{
    if (IsModal())
        EndModal(wxID_CANCEL);
}

void CDlgBackupContents::FitToSizer()
{
    // The fitted size, never below the dialog's least size, so that hiding
    // the details again brings back the first size.
    wxSize fit = GetSizer()->ComputeFittingClientSize(this);
    fit.IncTo(WindowToClientSize(MinimumSize()));
    SetMinClientSize(fit);
    SetClientSize(fit);
}

void CDlgBackupContents::Fill(const wxString& folder, const Product::CProductBase* product)
{
    const wxTreeItemId root = m_tree->AddRoot(wxT("Backup Root"), ImageFolder);
    for (const wxString& partitionName : SubFolders(folder)) {
        const Product::SPartition* partition =
            product && product->HasPartition(partitionName) ? product->GetPartitionByName(partitionName) : nullptr;
        const int image = partition ? ImageFolder : ImageUnknown;
        const int fileImage = partition ? partition->GetIconIndex() : ImageUnknown;
        const wxTreeItemId partitionItem = m_tree->AppendItem(root, partitionName, image);

        const wxString partitionPath = folder + wxT("/") + partitionName;
        for (const wxString& bankName : SubFolders(partitionPath)) {
            // A bank folder named like its partition is the partition's only
            // level: its files go straight under the partition, between the
            // banks named before and after it.
            const wxTreeItemId bankItem =
                bankName == partitionName ? partitionItem : m_tree->AppendItem(partitionItem, bankName, image);
            SPendingFiles pending;
            pending.parent = bankItem;
            pending.at = m_tree->GetChildrenCount(bankItem, false);
            pending.folder = partitionPath + wxT("/") + bankName;
            pending.image = fileImage;
            m_pending.push_back(std::move(pending));
            // Its button shows before its files come.
            m_tree->SetItemHasChildren(bankItem);
        }
    }
    // A whole instrument's copy is near 100,000 files, more than one turn
    // of the window can add; a small one is whole at once.
    FillTurn();
}

size_t CDlgBackupContents::FillSome(SPendingFiles& pending, size_t files)
{
    size_t taken = 0;
    if (!pending.listed) {
        pending.paths = CollectBackupFiles(pending.folder);
        pending.listed = true;
        taken = pending.paths.size();
    } else {
        const size_t end = std::min(pending.paths.size(), pending.added + files);
        taken = end - pending.added;
        for (; pending.added < end; ++pending.added)
            m_tree->InsertItem(pending.parent, pending.at + pending.added,
                               wxFileName(pending.paths[pending.added]).GetName(), pending.image);
    }
    // A bank of only skipped files ends up without a button, as if it had
    // never been shown one.
    if (pending.IsFilled() && m_tree->GetChildrenCount(pending.parent, false) == 0)
        m_tree->SetItemHasChildren(pending.parent, false);
    return taken;
}

void CDlgBackupContents::FillTurn()
{
    size_t left = FilesPerTurn;
    while (left > 0 && !m_pending.empty()) {
        SPendingFiles& first = m_pending.front();
        left -= std::min(left, FillSome(first, left));
        if (first.IsFilled())
            m_pending.pop_front();
    }
    // The next turn comes after the loop has polled, so that input and
    // repaints go between turns.
    if (!m_pending.empty())
        m_fillTimer.StartOnce(0);
}

void CDlgBackupContents::ExpandTurn()
{
    size_t rows = 0;
    bool frozen = false;
    while (rows < RowsPerExpandTurn && !m_toExpand.empty()) {
        const wxTreeItemId item = m_toExpand.front();
        if (!m_tree->IsExpanded(item) && !PrepareToOpen(item, rows))
            break;
        m_toExpand.pop_front();
        // One layout of the tree for the turn, not one for each item opened;
        // a turn that opens nothing leaves the tree as it is.
        if (!frozen)
            m_tree->Freeze();
        frozen = true;
        // A bank of only skipped files stays closed, as with a click.
        m_tree->Expand(item);
    }
    if (frozen)
        m_tree->Thaw();
    // The next turn comes after the loop has polled, so that input and
    // repaints go between turns.
    if (!m_toExpand.empty())
        m_expandTimer.StartOnce(0);
}

bool CDlgBackupContents::PrepareToOpen(const wxTreeItemId& item, size_t& rows)
{
    // Its files first: opening completes a bank at once.
    const auto pending =
        std::find_if(m_pending.begin(), m_pending.end(), [&](const SPendingFiles& p) { return p.parent == item; });
    if (pending != m_pending.end()) {
        rows += FillSome(*pending, RowsPerExpandTurn - std::min(rows, RowsPerExpandTurn));
        if (!pending->IsFilled())
            return false;
        m_pending.erase(pending);
    }
    // The tree measures the rows of an item it opens that it has never
    // shown, all in that turn, and a bank may hold far more than a turn can
    // measure: most rows of a large one are measured while it is still
    // closed, a turn's worth at a time, so that its opening measures no more
    // than a turn's worth. Setting a row's text measures it as showing it
    // does, at about twice the cost, and the tree keeps the size.
    size_t unmeasured = 0;
    if (!m_measured.count(item.GetID())) {
        if (m_measuring != item) {
            m_measuring = item;
            m_measuredRows = 0;
            m_measureNext = m_tree->GetFirstChild(item, m_measureCookie);
        }
        unmeasured = m_tree->GetChildrenCount(item, false) - m_measuredRows;
    }
    for (; unmeasured > RowsPerExpandTurn && rows < RowsPerExpandTurn && m_measureNext.IsOk(); ++rows) {
        m_tree->SetItemText(m_measureNext, m_tree->GetItemText(m_measureNext));
        m_measureNext = m_tree->GetNextChild(item, m_measureCookie);
        ++m_measuredRows;
        --unmeasured;
    }
    // What is left is measured as the item opens: in this turn if it fits.
    if (rows > 0 && rows + unmeasured > RowsPerExpandTurn)
        return false;
    rows += 1 + unmeasured;
    m_measured.insert(item.GetID());
    m_measuring = wxTreeItemId();
    return true;
}

void CDlgBackupContents::OnExpanding(wxTreeEvent& event)
{
    // An item is never shown open with files still to come below it.
    for (auto it = m_pending.begin(); it != m_pending.end();)
        if (it->parent == event.GetItem()) {
            while (!it->IsFilled())
                FillSome(*it, it->paths.size());
            it = m_pending.erase(it);
        } else
            ++it;
    if (m_tree->ItemHasChildren(event.GetItem()))
        event.Skip();
    else
        event.Veto();
}

void CDlgBackupContents::OnDetails(wxCommandEvent&)
{
    m_detailsShown = !m_detailsShown;
    m_details->SetLabel(m_detailsShown ? wxT("Hide Details <<") : wxT("Show Details >>"));
    m_separator->Show(m_detailsShown);
    m_expand->Show(m_detailsShown);
    m_contentsLabel->Show(m_detailsShown);
    m_tree->Show(m_detailsShown);
    Layout();
    FitToSizer();
    Refresh();
}

void CDlgBackupContents::OnCancel(wxCommandEvent&)
{
    EndCancelled();
}

void CDlgBackupContents::OnRestore(wxCommandEvent&)
{
    if (IsModal())
        EndModal(wxID_OK);
}

void CDlgBackupContents::OnExpand(wxCommandEvent&)
{
    m_expanded = !m_expanded;
    m_expand->SetLabel(m_expanded ? wxT("Collapse") : wxT("Expand"));
    const wxTreeItemId root = m_tree->GetRootItem();
    wxTreeItemIdValue cookie;
    if (m_expanded) {
        // Opening a whole instrument's ~90,000 rows at once holds the window
        // for seconds: the partitions and banks open over several turns, in
        // the order opening all at once takes. Only they have children.
        m_toExpand.clear();
        for (wxTreeItemId partition = m_tree->GetFirstChild(root, cookie); partition.IsOk();
             partition = m_tree->GetNextChild(root, cookie)) {
            m_toExpand.push_back(partition);
            wxTreeItemIdValue inner;
            for (wxTreeItemId bank = m_tree->GetFirstChild(partition, inner); bank.IsOk();
                 bank = m_tree->GetNextChild(partition, inner))
                if (m_tree->ItemHasChildren(bank))
                    m_toExpand.push_back(bank);
        }
        ExpandTurn();
        return;
    }
    // What was still to open stays closed.
    m_toExpand.clear();
    m_expandTimer.Stop();
    // The hidden root itself cannot be collapsed, only everything below it.
    for (wxTreeItemId item = m_tree->GetFirstChild(root, cookie); item.IsOk();
         item = m_tree->GetNextChild(root, cookie))
        m_tree->CollapseAllChildren(item);
}

void CDlgBackupContents::OnClose(wxCloseEvent&)
{
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

} // namespace Kolm::FileManager::Feature
