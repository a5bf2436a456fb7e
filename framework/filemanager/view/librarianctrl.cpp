#include "framework/filemanager/view/librarianctrl.h"

#include "framework/filesystem/tempfolder.h"

#include <algorithm>
#include <locale.h>
#include <wctype.h>

#include <gtk/gtk.h>

#include <clocale>
#include <cmath>
#include <cwctype>
#include <iterator>
#include <string>
#include <string_view>

#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wupdlock.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filemanager/util/filespace.h"
#include "framework/filemanager/util/transcodehelper.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/filelistevents.h"
#include "framework/filemanager/view/librarianevents.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/windowapi/windowprogress.h"
#include "framework/widget/dpiscale.h"

namespace Kolm::FileManager::View {

using Kolm::Protocol::FileTransfer::FileMapAssign;
using Kolm::Protocol::FileTransfer::FileMapDeleteAll;
using Kolm::Protocol::FileTransfer::FileMapFind;
using Kolm::Protocol::FileTransfer::FileMapInsert;
using Kolm::Protocol::FileTransfer::kBankSlotCount;

namespace {

// Flag bytes of the partition record that the panel reads.
enum EFlag {
    FlagFileSystemIds = 0,
    FlagDownload = 1,
    FlagDelete = 2,
    FlagCopy = 3,
    FlagRename = 6,
    FlagDates = 8,
    FlagCountsFiles = 12,
};

// A magnifying glass in the colour given on a transparent ground, drawn at
// the size asked for (18, or 36 for a screen of double scale).
wxBitmap MakeSearchIcon(int size, const wxColour& colour)
{
    wxImage image(size, size);
    image.InitAlpha();
    const double scale = size / 18.0;
    const double cx = 7.0 * scale, cy = 7.0 * scale;
    const double outer = 5.5 * scale, inner = 3.8 * scale;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = std::hypot(px - cx, py - cy);
            bool on = d <= outer && d >= inner;
            // The handle: a thick stroke from the ring down to the corner.
            const double t = ((px - cx) + (py - cy)) / 2.0;
            const double off = std::fabs((px - cx) - (py - cy)) / std::sqrt(2.0);
            if (t >= outer / std::sqrt(2.0) && t <= 10.0 * scale && off <= 1.3 * scale)
                on = true;
            image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
            image.SetAlpha(x, y, on ? 255 : 0);
        }
    }
    return wxBitmap(image);
}

// Upper case by the Unicode tables, whatever locale the process runs in;
// null where the system has no such locale.
locale_t UnicodeLocale()
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return utf8;
}

// ASCII without the locale, whose rule for it is the same.
wint_t UpperChar(wint_t c, locale_t utf8)
{
    return c < 0x80 ? (c - 'a' < 26u ? c - ('a' - 'A') : c) : towupper_l(c, utf8);
}

// Upper-cased in place.
wxString UpperCase(wxString text)
{
    const locale_t utf8 = UnicodeLocale();
    if (!utf8)
        return text.Upper();
    for (wxString::iterator it = text.begin(); it != text.end(); ++it) {
        const wint_t c = wint_t((*it).GetValue());
        const wint_t upper = UpperChar(c, utf8);
        if (upper != c)
            *it = wxUniChar(upper);
    }
    return text;
}

// UpperCase(text).Contains(upper) without a copy of the text: a search
// compares every name of a large list at its first key.
bool ContainsUpperCased(const wxString& text, const wxString& upper)
{
    const locale_t utf8 = UnicodeLocale();
    if (!utf8)
        return text.Upper().Contains(upper);
    const size_t length = text.length(), wanted = upper.length();
    if (wanted > length)
        return false;
    const wxStringCharType* chars = text.wx_str();
    const wxStringCharType* sought = upper.wx_str();
    for (size_t start = 0; start + wanted <= length; ++start) {
        size_t i = 0;
        while (i < wanted && UpperChar(wint_t(chars[start + i]), utf8) == wint_t(sought[i]))
            ++i;
        if (i == wanted)
            return true;
    }
    return false;
}

// GTK cuts a label off with "..." a few pixels before it would touch the
// drop-down button.
const int kBankSlack = 8;

// The bank choice. The toolkit's best width for a choice is the widest
// entry and its own guess of the room around it, which on GTK falls short
// of what the theme draws around the entry (the more so in a larger font):
// GTK then cut the entries off.
class CBankChoice : public wxChoice
{
public:
    using wxChoice::wxChoice;
    // The room GTK puts beside an entry's text in the choice, drop-down
    // button and paddings, in the font and theme in use.
    int Decoration() const
    {
        GtkWidget* cell = gtk_bin_get_child(GTK_BIN(m_widget));
        if (!cell)
            return 0;
        // Natural widths, not the size the window gave the choice; both
        // asked at once, so that they measure the same entries.
        gint requestWidth = -1, requestHeight = -1;
        gtk_widget_get_size_request(m_widget, &requestWidth, &requestHeight);
        gtk_widget_set_size_request(m_widget, -1, -1);
        gint whole = 0, inner = 0;
        gtk_widget_get_preferred_width(m_widget, nullptr, &whole);
        gtk_widget_get_preferred_width(cell, nullptr, &inner);
        gtk_widget_set_size_request(m_widget, requestWidth, requestHeight);
        // The text's own padding inside the cell.
        gint pad = 0;
        GList* renderers = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(m_widget));
        for (GList* r = renderers; r; r = r->next)
            if (GTK_IS_CELL_RENDERER_TEXT(r->data))
                gtk_cell_renderer_get_padding(GTK_CELL_RENDERER(r->data), &pad, nullptr);
        g_list_free(renderers);
        return std::max(0, whole - inner) + 2 * pad;
    }
};

bool Flag(const Kolm::Protocol::FileTransfer::SPartInfo& info, int flag)
{
    return GetPartInfoFlag(info, flag);
}

} // namespace

wxIMPLEMENT_CLASS(CLibrarianCtrl, wxPanel);

wxBEGIN_EVENT_TABLE(CLibrarianCtrl, wxPanel) EVT_CHOICE(CLibrarianCtrl::kBankChoiceId,
                                                        CLibrarianCtrl::OnBankChoiceEvent)
    EVT_TEXT(CLibrarianCtrl::kSearchFieldId, CLibrarianCtrl::OnSearchText) EVT_BUTTON(CLibrarianCtrl::kClearButtonId,
                                                                                      CLibrarianCtrl::OnClearButton)
        EVT_COMMAND(wxID_ANY, EVT_FILELIST_ITEM_SELECTED, CLibrarianCtrl::OnListSelection)
            EVT_COMMAND(wxID_ANY, EVT_FILELIST_ITEM_DESELECTED, CLibrarianCtrl::OnListSelection)
                EVT_COMMAND(wxID_ANY, EVT_FILELIST_REFRESH, CLibrarianCtrl::OnListSelection) EVT_COMMAND(
                    wxID_ANY, EVT_FILELIST_UPLOAD_BUNDLE,
                    CLibrarianCtrl::OnListSkip) EVT_COMMAND(wxID_ANY, EVT_FILELIST_FOCUS, CLibrarianCtrl::OnListCommand)
                    EVT_COMMAND(wxID_ANY, EVT_FILELIST_DELETE, CLibrarianCtrl::OnListCommand)
                        EVT_COMMAND(wxID_ANY, EVT_FILELIST_DELETE_QUEUED, CLibrarianCtrl::OnListCommand)
                            EVT_COMMAND(wxID_ANY, EVT_FILELIST_RENAME,
                                        CLibrarianCtrl::OnListCommand) EVT_COMMAND(wxID_ANY, EVT_FILELIST_UPLOAD,
                                                                                   CLibrarianCtrl::OnListCommand)
                                EVT_COMMAND(wxID_ANY, EVT_FILELIST_DOWNLOAD,
                                            CLibrarianCtrl::OnListCommand) EVT_COMMAND(wxID_ANY, EVT_FILELIST_DUPLICATE,
                                                                                       CLibrarianCtrl::OnListCommand)
                                    EVT_COMMAND(wxID_ANY, EVT_FILELIST_GET_DEPENDENCIES, CLibrarianCtrl::OnListCommand)
                                        EVT_COMMAND(wxID_ANY, EVT_FILELIST_SUBSTITUTE, CLibrarianCtrl::OnListCommand)
                                            EVT_COMMAND(wxID_ANY, EVT_FILELIST_RELINK, CLibrarianCtrl::OnListCommand)
                                                EVT_COMMAND(wxID_ANY, EVT_FILELIST_RELINK_TO,
                                                            CLibrarianCtrl::OnListCommand) wxEND_EVENT_TABLE()

                                                    CLibrarianCtrl::CLibrarianCtrl(wxWindow* parent, wxWindowID id,
                                                                                   const wxPoint& pos,
                                                                                   const wxSize& size, long style,
                                                                                   const wxString& name)
    : wxPanel(parent, id, pos, size, style, name)
{
    std::fill(std::begin(m_bankCountCache), std::end(m_bankCountCache), 0);
    m_bankCountCache[0] = -1;

    const int border = ScaleToDPI(10);
    m_list = new CFileListCtrl(this, this, CFileListCtrl::kListId, wxDefaultPosition, wxDefaultSize,
                               wxLC_REPORT | wxLC_VIRTUAL);
    // The list's best width is all its columns; as the panel's minimum it
    // would leave the second list of a dual view little or no room. The
    // list scrolls instead.
    m_list->SetMinSize(wxSize(ScaleToDPI(150), -1));
    m_bankLabel = new wxStaticText(this, wxID_ANY, wxT("Bank:"));
    m_bankChoice = new CBankChoice(this, kBankChoiceId, wxDefaultPosition, ScaleToDPI(wxSize(200, -1)));
    // In dual view a panel has about half the page: the choice gives up
    // width before the search field and its Clear button are pushed out of
    // sight.
    m_bankChoice->SetMinSize(ScaleToDPI(wxSize(100, -1)));
    m_bankChoice->SetMaxSize(ScaleToDPI(wxSize(200, -1)));
    m_searchField = new wxTextCtrl(this, kSearchFieldId, wxString(), wxDefaultPosition, wxDefaultSize,
                                   wxTE_PROCESS_ENTER | wxTE_RICH);
    m_clearButton = new wxButton(this, kClearButtonId, wxT("Clear"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    m_clearButton->Disable();
    // In the colour of the text beside it, so that a dark theme shows it;
    // the double size is drawn apart, sharp where the screen doubles.
    const wxColour ink = m_bankLabel->GetForegroundColour();
    m_searchIcon = new wxStaticBitmap(this, wxID_ANY,
                                      wxBitmapBundle::FromBitmaps(MakeSearchIcon(18, ink), MakeSearchIcon(36, ink)));

    auto* search = new wxBoxSizer(wxHORIZONTAL);
    m_searchItems.push_back(search->Add(m_searchIcon, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxLEFT, border));
    m_searchItems.push_back(search->Add(m_searchField, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxLEFT, border));
    m_searchItems.push_back(search->Add(m_clearButton, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxLEFT | wxRIGHT, border));
    m_searchWidth = m_searchField->GetBestSize().x;
    m_searchHeight = m_searchField->GetBestSize().y;

    // The choice is the only stretching item of its row: a box sizer's
    // minimum makes room for every stretching item at its share, so stretch
    // spacers beside it would count its minimum width three times. Past its
    // largest width the rest of the row stays empty, and the search group
    // keeps to the right.
    auto* bank = new wxBoxSizer(wxHORIZONTAL);
    bank->Add(m_bankLabel, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, border);
    bank->Add(m_bankChoice, 1, wxALL, border);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(bank, 1);
    top->Add(search, 0, wxBOTTOM, 4);

    auto* rows = new wxBoxSizer(wxHORIZONTAL);
    rows->Add(m_list, 1, wxEXPAND | wxALL, border);

    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(top, 0, wxEXPAND | wxTOP, 2);
    box->Add(rows, 1, wxEXPAND);
    SetSizer(box);

    m_searchField->Bind(wxEVT_KEY_DOWN, &CLibrarianCtrl::OnSearchKey, this);
    m_bankChoice->Bind(wxEVT_SIZE, &CLibrarianCtrl::OnBankChoiceSize, this);
    Bind(wxEVT_IDLE, &CLibrarianCtrl::OnIdle, this);
    m_refreshTimer = std::make_unique<Kolm::Delegate::CDelayed<CLibrarianCtrl>>(this, &CLibrarianCtrl::OnSearchTimer);
    m_rowsTimer = std::make_unique<Kolm::Delegate::CDelayed<CLibrarianCtrl>>(this, &CLibrarianCtrl::BuildPendingRows);
}

CLibrarianCtrl::~CLibrarianCtrl()
{
    // Stops a running conversion first: nothing may report to a panel that
    // is going.
    m_transcoder.reset();
    m_refreshTimer.reset();
    m_rowsTimer.reset();
    FileMapDeleteAll(m_files);
}

// --- set-up -----------------------------------------------------------------

void CLibrarianCtrl::SetCommand(Kolm::FileManager::ICommand* command)
{
    m_command = command;
    ForgetSearchTexts();
    if (m_command)
        m_command->Register(m_partitionIndex, this);
}

void CLibrarianCtrl::SetQuestion(Kolm::FileManager::IQuestion* question)
{
    m_transcoder.reset();
    m_question = question;
    if (m_question)
        m_transcoder = std::make_unique<Util::CTranscodeHelper>(this, *m_question);
}

void CLibrarianCtrl::SetPartitionIndex(int index)
{
    m_partitionIndex = index;
    RefreshList(1);
}

void CLibrarianCtrl::SetPartitionViewInfo(const SPartitionViewInfo& info)
{
    m_viewInfo = info;
    m_list->SetViewInfo(info);
    ForgetSearchTexts();
}

void CLibrarianCtrl::SetNarrow(bool narrow)
{
    // Half a page (dual view): the search group gives up room so that the
    // bank choice shows its whole entries.
    const int border = ScaleToDPI(narrow ? 5 : 10);
    for (wxSizerItem* item : m_searchItems)
        item->SetBorder(border);
    m_searchField->SetInitialSize(wxSize(narrow ? ScaleToDPI(60) : m_searchWidth, m_searchHeight));
    Layout();
}

void CLibrarianCtrl::SetOrganizeMode(bool on)
{
    m_organize = on;
    RefreshList(0);
}

void CLibrarianCtrl::SetQueueList(bool on)
{
    m_list->SetQueueList(on);
}

void CLibrarianCtrl::SetParentDragDrop(IParentDragDrop* page)
{
    m_list->SetParentDragDrop(page);
}

void CLibrarianCtrl::SetAutoSelect(bool on)
{
    m_list->SetAutoSelect(on);
}

void CLibrarianCtrl::SetLocationSortOrder(const int* values, unsigned count)
{
    m_list->SetLocationSortOrder(values, count);
}

void CLibrarianCtrl::SortByStatus()
{
    m_list->SortByStatus();
}

std::vector<CLibrarianCtrl::SFileId> CLibrarianCtrl::GetSelectedFileIds() const
{
    return m_list->GetSelectedFileIds();
}

void CLibrarianCtrl::SelectAll()
{
    m_list->SelectAll();
}

void CLibrarianCtrl::DeselectAll()
{
    m_list->DeselectAll();
}

void CLibrarianCtrl::SetActive(bool active)
{
    if (active && IsEnabled())
        m_list->SetFocus();
    m_list->SetKeepSelection(active);
}

void CLibrarianCtrl::ClearPendingSelection()
{
    m_pendingSelection.clear();
    m_pendingSelectionSet = false;
}

void CLibrarianCtrl::FocusSearch()
{
    m_searchField->SetFocus();
    if (!m_searchField->IsEmpty())
        m_searchField->SelectAll();
}

bool CLibrarianCtrl::Enable(bool enable)
{
    const bool changed = wxPanel::Enable(enable);
    m_list->Enable(enable);
    ForgetSearchTexts();
    return changed;
}

bool CLibrarianCtrl::IsDragging() const
{
    return m_list->IsDragging();
}

int CLibrarianCtrl::GetDragCount() const
{
    return m_list->GetDragCount();
}

// --- banks --------------------------------------------------------------------

int CLibrarianCtrl::BankCount() const
{
    return std::clamp(m_partInfo.bankCount, 0, kBankSlotCount);
}

int CLibrarianCtrl::LocationCount(int bank) const
{
    if (bank < 0 || bank >= BankCount())
        return 0;
    return std::max(0, m_partInfo.banks[bank].number);
}

int CLibrarianCtrl::GetBankCountCache(int position) const
{
    return position >= 0 && position < kBankSlotCount ? m_bankCountCache[position] : -1;
}

int CLibrarianCtrl::MapPosition(int position) const
{
    if (m_list->IsBankOrderSet() && position >= 0 && position != m_partInfo.bankCount)
        return m_list->MapBank(unsigned(position));
    return position;
}

wxString CLibrarianCtrl::GetBankName(int bank) const
{
    if (bank < 0 || bank >= kBankSlotCount)
        return wxString();
    return m_partInfo.banks[bank].GetLabel();
}

wxString CLibrarianCtrl::MakeBankLabel(const wxString& name, int count) const
{
    int width = m_bankChoice->GetSize().x;
    if (width <= 0)
        width = ScaleToDPI(200);
    // Room for the drop-down button: the theme's own (with its padding) is
    // wider on GTK than the 24 pixels of other platforms.
    const int button = std::max(ScaleToDPI(24), m_bankDecoration);
    const wxString counted = wxString::Format(wxT("%d %ss"), count, m_viewInfo.noun);
    const int blank = std::max(1, m_bankChoice->GetTextExtent(wxT(" ")).x);
    const float room =
        float(width - m_bankChoice->GetTextExtent(counted).x - m_bankChoice->GetTextExtent(name).x - button);
    // At least one blank: a narrow choice must not read "All20 programs".
    int blanks = std::max(1, int(room / float(blank)));
    // The whole label measured as GTK draws it may be wider than its parts
    // added up (more so in a larger font): one blank less until it fits.
    while (blanks > 1 &&
           m_bankChoice->GetTextExtent(name + wxString(wxT(' '), size_t(blanks)) + counted).x + button > width)
        --blanks;
    return name + wxString(wxT(' '), size_t(blanks)) + counted;
}

void CLibrarianCtrl::LabelBankChoice()
{
    wxWindowUpdateLocker freeze(m_bankChoice);
    const int selected = m_bankChoice->GetSelection();
    // Never narrower than its longest entry with one blank, so that no
    // count is cut off when the panel is narrow (dual view).
    std::vector<wxString> shortest;
    for (const auto& entry : m_bankEntries)
        shortest.push_back(entry.first + wxT(" ") + wxString::Format(wxT("%d %ss"), entry.second, m_viewInfo.noun));
    // What the theme puts around the text (padding, the drop-down button):
    // the choice's best width less its widest entry.
    m_bankChoice->Set(shortest);
    m_bankChoice->InvalidateBestSize();
    int widest = 0;
    for (const wxString& label : shortest)
        widest = std::max(widest, m_bankChoice->GetTextExtent(label).x);
    const int least =
        std::max(m_bankChoice->GetBestSize().x, widest + static_cast<CBankChoice*>(m_bankChoice)->Decoration());
    m_bankDecoration = least - widest + kBankSlack;
    m_bankChoice->SetMinSize(wxSize(std::max(ScaleToDPI(100), least + kBankSlack), -1));
    m_bankChoice->SetMaxSize(wxSize(std::max(ScaleToDPI(200), least + kBankSlack), -1));
    // New bounds take effect now: a larger font may need a wider choice.
    Layout();
    m_bankLabelWidth = m_bankChoice->GetSize().x;
    for (size_t i = 0; i < m_bankEntries.size(); ++i)
        m_bankChoice->SetString(unsigned(i), MakeBankLabel(m_bankEntries[i].first, m_bankEntries[i].second));
    if (selected >= 0 && selected < int(m_bankChoice->GetCount()))
        m_bankChoice->SetSelection(selected);
}

void CLibrarianCtrl::OnBankChoiceSize(wxSizeEvent& event)
{
    event.Skip();
    // The counts stand at the right edge: a new width needs new labels.
    if (event.GetSize().x != m_bankLabelWidth && !m_bankEntries.empty())
        CallAfter([this] {
            if (m_bankChoice->GetSize().x != m_bankLabelWidth)
                LabelBankChoice();
        });
}

void CLibrarianCtrl::UpdateBankChoice()
{
    wxWindowUpdateLocker freeze(m_bankChoice);
    const int bankCount = m_partInfo.bankCount;
    int p = m_bankChoice->GetSelection();
    p = MapPosition(p);

    // Files of banks outside the record's slots are not counted anywhere.
    const int slots = BankCount();
    std::vector<int> counts(size_t(slots), 0);
    int total = 0;
    for (const auto& entry : m_files) {
        const int bank = entry.second->GetBank();
        if (bank >= 0 && bank < slots)
            ++counts[size_t(bank)];
        ++total;
    }

    bool differs = int(m_bankChoice->GetCount()) != slots + 1;
    for (int i = 0; i < slots && !differs; ++i)
        differs = counts[size_t(i)] != m_bankCountCache[i];
    if (differs) {
        m_bankEntries.clear();
        m_bankChoice->Clear();
        for (int i = 0; i < slots; ++i) {
            m_bankCountCache[i] = counts[size_t(i)];
            int b = MapPosition(i);
            if (b < 0 || b >= slots)
                b = i;
            m_bankEntries.emplace_back(m_partInfo.banks[b].GetLabel(), counts[size_t(b)]);
        }
        m_bankEntries.emplace_back(wxT("All"), total);
        LabelBankChoice();
    }

    if (bankCount == 1) {
        m_currentBank = 0;
        p = 0;
    } else if (p < 0 || p > bankCount) {
        m_currentBank = bankCount;
        p = bankCount;
    }
    const int position = MapPosition(p);
    if (position >= 0 && position < int(m_bankChoice->GetCount()))
        m_bankChoice->SetSelection(position);
}

void CLibrarianCtrl::OnBankChoice()
{
    m_currentBank = MapPosition(m_bankChoice->GetSelection());
    m_list->DeselectAll();
    RefreshList(0);
    if (IsEnabled())
        m_list->SetFocus();
    m_list->SetKeepSelection(true);
}

void CLibrarianCtrl::OnBankChoiceEvent(wxCommandEvent&)
{
    OnBankChoice();
}

void CLibrarianCtrl::SelectBank(int bank)
{
    if (bank == -1 || bank == -2)
        bank = m_partInfo.bankCount;
    const int position = MapPosition(bank);
    if (position >= 0 && position < int(m_bankChoice->GetCount()))
        m_bankChoice->SetSelection(position);
    OnBankChoice();
}

// --- rows -----------------------------------------------------------------------

bool CLibrarianCtrl::MatchesSearch(uint32_t place, const SIndexedRecord* indexed, const CFile& file,
                                   const wxString& upperText)
{
    // Unicode texts upper-cased on both sides: no 8-bit conversion that could
    // turn an unconvertible text into one that matches everything.
    if (indexed ? Holds(indexed->name, upperText) : ContainsUpperCased(file.GetNameRef(), upperText))
        return true;
    if (m_viewInfo.showCategory && m_viewInfo.formatter) {
        const int key = indexed ? indexed->category : file.GetCategory();
        auto category = m_searchCategories.find(key);
        if (category == m_searchCategories.end())
            category = m_searchCategories.emplace(key, UpperCase(m_viewInfo.formatter->FormatCategory(key))).first;
        if (category->second.Contains(upperText))
            return true;
    }
    // The status text costs a dependency walk: made only for the records
    // whose name and category do not match.
    return Holds(StatusText(place, file), upperText);
}

bool CLibrarianCtrl::Holds(const SKeptText& text, const wxString& upper) const
{
    using View = std::basic_string_view<wxStringCharType>;
    return text.length > 0 &&
        View(m_searchChars.data() + text.start, text.length).find(upper.wx_str(), 0, upper.length()) != View::npos;
}

CLibrarianCtrl::SKeptText CLibrarianCtrl::Keep(const wxString& text)
{
    const SKeptText kept{uint32_t(m_searchChars.size()), uint32_t(text.length())};
    m_searchChars.insert(m_searchChars.end(), text.wx_str(), text.wx_str() + text.length());
    return kept;
}

CLibrarianCtrl::SKeptText CLibrarianCtrl::StatusText(uint32_t place, const CFile& file)
{
    // Made once, from the record itself (a row made over for each would copy
    // the record).
    SKeptText& status = m_searchStatus[place];
    if (status.start == kNotMade)
        status = Keep(UpperCase(m_list->MakeStatusText(
            file, m_searchTextsEnabled, [&](int& count) { return MissingText(file, count, m_searchPanelEnabled); },
            [&](int& count) { return UsedByText(file, count, m_searchPanelEnabled); })));
    return status;
}

void CLibrarianCtrl::ReadSearchState()
{
    // A disabled list tells no transfer states or missing links: texts made
    // in the other state are made again. Both states are read once here
    // (each read walks the window's parents, too dear for every record).
    m_searchPanelEnabled = IsEnabled();
    const bool enabled = m_searchPanelEnabled && m_list->IsEnabled();
    if (enabled != m_searchTextsEnabled) {
        ForgetSearchTexts();
        m_searchTextsEnabled = enabled;
    }
    if (m_searchStatus.empty())
        m_searchStatus.assign(m_files.size(), SKeptText());
}

void CLibrarianCtrl::ForgetSearchTexts()
{
    // Their memory goes too: a large list's texts take megabytes.
    std::vector<SKeptText>().swap(m_searchStatus);
    std::vector<wxStringCharType>().swap(m_searchChars);
    std::vector<SIndexedRecord>().swap(m_searchIndex);
    m_searchCategories.clear();
    m_searchShown.clear();
    m_searchShownValid = false;
}

void CLibrarianCtrl::RefreshList(int mode)
{
    if (m_partInfo.bankCount == 1) {
        m_bankLabel->Hide();
        m_bankChoice->Hide();
        Layout();
    }

    wxArrayString titles;
    if (m_partitionIndex == -1) {
        titles.push_back(wxT("No valid datatype"));
        m_list->SetColumns(titles);
        return;
    }
    for (const wxChar* title : {wxT("Bank"), wxT("Location"), wxT("Name"), wxT("Info"), wxT("Version"), wxT("Category"),
                                wxT("Size"), wxT("Date"), wxT("")})
        titles.push_back(title);
    if (Flag(m_partInfo, FlagFileSystemIds))
        titles[1] = wxT("FFSID");
    if (mode == 1) {
        m_list->SetColumns(titles);
        return;
    }

    const bool all = IsAllBanks();
    const wxString search = UpperCase(m_searchField->GetValue());
    // The panel's own records lent to the list, not copies (a large
    // partition's copies cost time and memory at every refresh): the list
    // builds its rows from them before this returns. The vector keeps its
    // room from one refresh to the next.
    m_lent.clear();
    if (search.empty()) {
        m_searchShownValid = false;
        for (const auto& entry : m_files)
            if (all || entry.second->GetBank() == m_currentBank)
                m_lent.push_back(entry.second.get());
    } else {
        ReadSearchState();
        const int bank = all ? -1 : m_currentBank;
        const bool narrowing = m_searchShownValid && m_searchShownBank == bank && search.Contains(m_searchShownText);
        std::vector<SShownRecord>& shown = m_searchNext;
        shown.clear();
        shown.reserve(narrowing ? m_searchShown.size() : m_files.size());
        // What the index holds is compared there, without reaching the record.
        const auto consider = [&](uint32_t place, FileMap::const_iterator entry) {
            const SIndexedRecord* indexed = place < m_searchIndex.size() ? &m_searchIndex[place] : nullptr;
            const CFile& file = indexed ? *indexed->file : *entry->second;
            if ((all || (indexed ? indexed->bank : file.GetBank()) == m_currentBank) &&
                MatchesSearch(place, indexed, file, search)) {
                shown.push_back({place, entry});
                m_lent.push_back(&file);
            }
        };
        if (narrowing) {
            for (const SShownRecord& record : m_searchShown)
                consider(record.place, record.entry);
        } else if (m_searchIndex.size() == m_files.size()) {
            for (uint32_t place = 0; place < m_searchIndex.size(); ++place)
                consider(place, m_searchIndex[place].entry);
        } else {
            uint32_t place = 0;
            for (auto entry = m_files.cbegin(); entry != m_files.cend(); ++entry, ++place)
                consider(place, entry);
        }
        std::swap(m_searchShown, m_searchNext);
        m_searchShownText = search;
        m_searchShownBank = bank;
        m_searchShownValid = true;
    }

    SFileListOptions options;
    if (all) {
        for (int bank = 0; bank < BankCount(); ++bank)
            options.bankLayout.push_back({bank, std::min(LocationCount(bank), kMaxFreeRows)});
    } else if (m_currentBank >= 0 && m_currentBank < BankCount()) {
        options.bankLayout.push_back({m_currentBank, std::min(LocationCount(m_currentBank), kMaxFreeRows)});
    }
    options.deleteAllowed = Flag(m_partInfo, FlagDelete);
    options.renameAllowed = Flag(m_partInfo, FlagRename);
    options.downloadSupported = Flag(m_partInfo, FlagDownload);
    options.datesAllowed = Flag(m_partInfo, FlagDates);
    options.copyDragAllowed = Flag(m_partInfo, FlagCopy);
    options.hideSize = Flag(m_partInfo, FlagCountsFiles);
    options.hideBank = Flag(m_partInfo, FlagFileSystemIds);
    options.maxNameLength = GetMaxNameLength();
    m_list->SetOptions(options);

    m_shownFileCount = int32_t(m_lent.size());
    m_list->SetFiles(titles, m_lent, m_organize, !search.empty());
}

int CLibrarianCtrl::GetMaxNameLength() const
{
    // The record's value where it is usable; 0 (which the instrument may send)
    // must not make every name too long.
    const uint32_t value = m_partInfo.fourthWord;
    return value >= 1 && value <= 127 ? int(value) : kDefaultMaxNameLength;
}

// --- search -----------------------------------------------------------------

void CLibrarianCtrl::OnSearchText(wxCommandEvent&)
{
    m_refreshTimer->Start(kSearchDelayMs, wxTIMER_ONE_SHOT);
    // The user pauses before the search runs: idle time meanwhile indexes
    // what it will compare, so that the refresh finds it made.
    if (m_searchField->IsEmpty())
        StopMakingSearchTexts();
    else if (!m_makingSearchTexts) {
        m_makingSearchTexts = true;
        SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
    }
}

void CLibrarianCtrl::StopMakingSearchTexts()
{
    m_makingSearchTexts = false;
    SetExtraStyle(GetExtraStyle() & ~wxWS_EX_PROCESS_IDLE);
}

void CLibrarianCtrl::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (!m_makingSearchTexts)
        return;
    ReadSearchState();
    const bool all = IsAllBanks();
    auto entry = m_searchIndex.empty() ? m_files.cbegin() : std::next(m_searchIndex.back().entry);
    // A slice at a time, so that the next key is not kept waiting.
    for (int n = 0; n < kSearchTextSlice && entry != m_files.cend(); ++n, ++entry) {
        const CFile& file = *entry->second;
        const uint32_t place = uint32_t(m_searchIndex.size());
        m_searchIndex.push_back({entry, &file, Keep(UpperCase(file.GetNameRef())), file.GetBank(), file.GetCategory()});
        if (all || file.GetBank() == m_currentBank)
            StatusText(place, file);
    }
    if (entry == m_files.cend())
        StopMakingSearchTexts();
    else
        event.RequestMore();
}

void CLibrarianCtrl::OnSearchTimer()
{
    // What is not made yet, the search makes as it needs it.
    StopMakingSearchTexts();
    RefreshList(0);
    const bool active = !m_searchField->IsEmpty();
    m_clearButton->Enable(active);
    if (active)
        SetStatusText(wxT("Found ") +
                      (m_shownFileCount > 0 ? wxString::Format(wxT("%d"), m_shownFileCount) : wxString(wxT("no"))) +
                      wxT(" matches"));
    else if (m_searchActive)
        SetStatusText(wxString());
    if (!active)
        ForgetSearchTexts();
    m_searchActive = active;

    wxCommandEvent event(EVT_LIBRARIAN_SELECTION, GetId());
    HandleWindowEvent(event);
}

void CLibrarianCtrl::ClearSearch()
{
    m_searchField->SetValue(wxString());
    SetStatusText(wxString());
}

void CLibrarianCtrl::OnClearButton(wxCommandEvent&)
{
    ClearSearch();
}

void CLibrarianCtrl::OnSearchKey(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE)
        ClearSearch();
    else
        event.Skip();
}

// --- list events ----------------------------------------------------------------

void CLibrarianCtrl::OnListSelection(wxCommandEvent& event)
{
    event.SetId(GetId());
    event.Skip();
}

void CLibrarianCtrl::OnListSkip(wxCommandEvent& event)
{
    event.Skip();
}

void CLibrarianCtrl::OnListCommand(wxCommandEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type == EVT_FILELIST_FOCUS)
        SelectInInstrument();
    else if (type == EVT_FILELIST_DELETE || type == EVT_FILELIST_DELETE_QUEUED)
        Delete();
    else if (type == EVT_FILELIST_RENAME)
        Rename();
    else if (type == EVT_FILELIST_UPLOAD)
        Upload();
    else if (type == EVT_FILELIST_DOWNLOAD)
        BrowseAndDownload();
    else if (type == EVT_FILELIST_DUPLICATE)
        Duplicate();
    else if (type == EVT_FILELIST_GET_DEPENDENCIES)
        RequestDependencies();
    else if (type == EVT_FILELIST_SUBSTITUTE)
        SendPassUp(EVT_LIBRARIAN_SUBSTITUTE, 0);
    else if (type == EVT_FILELIST_RELINK)
        SendPassUp(EVT_LIBRARIAN_RELINK, 0);
    else if (type == EVT_FILELIST_RELINK_TO)
        SendPassUp(EVT_LIBRARIAN_RELINK_TO, event.GetInt());
}

void CLibrarianCtrl::SendPassUp(wxEventType type, int value)
{
    wxCommandEvent event(type, 0);
    event.SetEventObject(this);
    event.SetInt(value);
    HandleWindowEvent(event);
}

// --- reports of the file manager -------------------------------------------------

void CLibrarianCtrl::OnStatus(int, int status, const wxString&)
{
    ForgetSearchTexts();
    m_list->ForgetUnfilteredRows();
    // The end of an operation whose listing waits for its rows is met with
    // them, in their turn: the rows, the selection they are given and the
    // repaint in one turn would keep the window waiting as long as the rows
    // alone were kept from doing.
    if (status == Kolm::FileManager::StatusReady && m_rowsPending) {
        m_readyPending = true;
        return;
    }
    // What follows (a selection, a disconnection) meets the rows of the
    // records held.
    BuildPendingRows();
    switch (status) {
    case Kolm::FileManager::StatusReady: MeetReady(); break;
    case Kolm::FileManager::StatusConnected: ClearPendingSelection(); break;
    case Kolm::FileManager::StatusDisconnected:
        ClearPendingSelection();
        FileMapDeleteAll(m_files);
        RefreshList(0);
        std::fill(std::begin(m_bankCountCache), std::end(m_bankCountCache), -1);
        // The counts were the instrument's: they go with it.
        m_bankEntries.clear();
        m_bankChoice->Clear();
        break;
    default: break;
    }
}

void CLibrarianCtrl::MeetReady()
{
    m_readyPending = false;
    if (m_pendingSelectionSet) {
        const std::vector<SFileId> ids = m_pendingSelection;
        ClearPendingSelection();
        SelectFiles(ids);
    }
    m_list->ClearStatusTexts();
    Refresh(false);
}

void CLibrarianCtrl::OnResult(const Kolm::FileManager::SCommandResult& result)
{
    using namespace Kolm::FileManager;
    if (result.resultClass != ResultDone)
        return;
    switch (result.type) {
    case CommandDownload:
    case CommandSwap:
    case CommandMove:
    case CommandRename:
    case CommandCopy: AddPendingSelection(result.file); break;
    case CommandDelete:
        if (IsShownOnScreen()) {
            wxCommandEvent* event = new wxCommandEvent(EVT_LIBRARIAN_SELECTION, GetId());
            QueueEvent(event);
        }
        break;
    default: break;
    }
}

void CLibrarianCtrl::OnPartitionUpdated(int, int resultClass, const SPartInfo& info, const FileMap& files,
                                        const wxString&, bool)
{
    ForgetSearchTexts();
    m_list->ForgetUnfilteredRows();
    // This listing makes rows of its own.
    m_rowsPending = false;
    if (resultClass == 0) {
        m_partInfo = info;
        const bool defer = files.size() >= kDeferredRowsAt;
        // A refresh lists mostly the same records: they are assigned over
        // the ones held, not freed and made again.
        FileMapAssign(m_files, files);
        if (defer) {
            m_rowsPending = true;
            m_rowsTimer->Start(1, wxTIMER_ONE_SHOT);
            return;
        }
        UpdateBankChoice();
    } else {
        FileMapDeleteAll(m_files);
    }
    RefreshList(0);
    if (m_readyPending)
        MeetReady();
}

void CLibrarianCtrl::BuildPendingRows()
{
    if (!m_rowsPending)
        return;
    m_rowsPending = false;
    m_rowsTimer->Stop();
    UpdateBankChoice();
    RefreshList(0);
    if (m_readyPending)
        MeetReady();
}

void CLibrarianCtrl::CatchUp(const CLibrarianCtrl& current)
{
    // The bank choice as the updates it missed would have left it: its
    // entries are remade only when the counts change, so the names stand
    // as they were when they last did.
    std::copy(std::begin(current.m_bankCountCache), std::end(current.m_bankCountCache), m_bankCountCache);
    if (m_bankEntries != current.m_bankEntries) {
        m_bankEntries = current.m_bankEntries;
        LabelBankChoice();
    }
    OnPartitionUpdated(m_partitionIndex, 0, current.m_partInfo, current.m_files, wxString(), false);
    // A list shown to catch up is shown whole.
    BuildPendingRows();
}

void CLibrarianCtrl::OnFileChanged(int, const CFile& file)
{
    ForgetSearchTexts();
    m_list->ForgetUnfilteredRows();
    for (auto& entry : m_files) {
        CFile& record = *entry.second;
        if (record.GetPartition() == file.GetPartition() && record.GetBank() == file.GetBank() &&
            record.GetLocation() == file.GetLocation()) {
            record = file;
            m_list->UpdateFile(record);
            return;
        }
    }
}

void CLibrarianCtrl::AddPendingSelection(const SFileId& id)
{
    if (!IsAllBanks() && id.bank != m_currentBank)
        return;
    m_pendingSelection.push_back(id);
    m_pendingSelectionSet = true;
}

void CLibrarianCtrl::SelectFiles(const std::vector<SFileId>& ids)
{
    BuildPendingRows();
    const bool all = IsAllBanks();
    std::vector<SFileId> kept;
    for (const SFileId& id : ids) {
        if (id.partition != m_partitionIndex)
            continue;
        // Banks outside the record's slots index nothing.
        if (id.bank < 0 || id.bank >= BankCount())
            continue;
        if (!all && id.bank != m_currentBank)
            continue;
        if (uint32_t(id.location) >= uint32_t(LocationCount(id.bank)) || FileMapFind(m_files, id))
            kept.push_back(id);
    }
    m_list->DeselectAll();
    m_list->SelectFileIds(kept);
}

// --- what the list asks ------------------------------------------------------------

void CLibrarianCtrl::SetStatusText(const wxString& text)
{
    if (m_progress)
        m_progress->SetStatusText(text);
}

uint32_t CLibrarianCtrl::GetSizeOnInstrument(uint32_t size) const
{
    const uint64_t taken = Util::SpaceOnInstrument(size, m_partInfo.perFileOverhead, m_partInfo.eraseUnitSize);
    // A file near 4 GiB takes more than 32 bits can say: the most they can.
    return uint32_t(std::min<uint64_t>(taken, UINT32_MAX));
}

wxString CLibrarianCtrl::GetMissingText(CItem& row, int& count)
{
    count = 0;
    return row.IsEmpty() ? wxString() : MissingText(row, count);
}

wxString CLibrarianCtrl::GetUsedByText(CItem& row, int& count)
{
    count = 0;
    return row.IsEmpty() ? wxString() : UsedByText(row, count);
}

wxString CLibrarianCtrl::MissingText(const CFile& row, int& count)
{
    return MissingText(row, count, IsEnabled());
}

wxString CLibrarianCtrl::MissingText(const CFile& row, int& count, bool enabled)
{
    count = 0;
    if (!enabled || !m_commandEx)
        return wxString();
    if (row.GetDependencyState() == Kolm::Protocol::FileTransfer::DependenciesFailed) {
        count = 1;
        return wxT("An error occured while retrieving dependencies.");
    }
    // Most rows link only to files that are there, and say nothing: known
    // without copying a link or making a name.
    const Util::CDepWalker walker(m_commandEx);
    if (walker.AllLinksFound(row, m_viewInfo.checkNestedDeps))
        return wxString();
    std::vector<Util::CDepWalker::SDepSpec> found, missing;
    if (walker.GetDependencies(row, found, missing) != 0)
        return wxT("An error occured retrieving file info.");
    // A link into a partition whose list has not come yet (a large
    // instrument is still being read) is not known to be missing.
    missing.erase(std::remove_if(missing.begin(), missing.end(),
                                 [this](const Util::CDepWalker::SDepSpec& dep) {
                                     const CPartition* target = m_commandEx->GetPartition(dep.partition);
                                     return target && !target->IsStateValid();
                                 }),
                  missing.end());

    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    const auto describe = [&](const Util::CDepWalker::SDepSpec& dep, wxString& partitionName) {
        CPartition* partition = m_commandEx->GetPartition(dep.partition);
        partitionName = partition ? partition->GetName() : wxString();
        const wxString noun = product && dep.partition >= 0
            ? product->GetPartitionByIndex(unsigned(dep.partition))->GetNoun()
            : wxString();
        return Util::CDepInfo(m_commandEx, dep, partitionName, noun).GetText();
    };

    wxString text;
    if (!missing.empty()) {
        count = int(missing.size());
        text = wxT("Not found: ");
        for (size_t i = 0; i < missing.size(); ++i) {
            wxString partitionName;
            const wxString item = describe(missing[i], partitionName);
            if (i > 0)
                text += wxT(", ");
            text += partitionName + wxT(" - ") + item;
        }
        return text;
    }
    if (m_viewInfo.checkNestedDeps) {
        for (const auto& dep : found) {
            // Whether the target is whole needs no names: the text is made
            // only for the few that are not (most programs' rows end here).
            const Util::CDepInfo info(m_commandEx, dep, wxString(), wxString());
            if (!info.TargetHasDependencies() || info.IsTargetValid())
                continue;
            wxString partitionName;
            const wxString item = describe(dep, partitionName);
            if (count > 0)
                text += wxT(", ");
            text += wxT("Program ") + item + wxT(" is missing a piano/sample");
            ++count;
        }
    }
    return text;
}

wxString CLibrarianCtrl::UsedByText(const CFile& row, int& count)
{
    return UsedByText(row, count, IsEnabled());
}

wxString CLibrarianCtrl::UsedByText(const CFile& row, int& count, bool enabled)
{
    count = 0;
    if (!enabled || !m_commandEx)
        return wxString();
    std::vector<SFileId> users;
    const SFileId id(row.GetPartition(), row.GetBank(), row.GetLocation());
    if (Util::CDepWalker(m_commandEx).GetUsers(id, users) != 0)
        return wxT("An error occured retrieving file info.");
    count = int(users.size());
    return users.empty() ? wxString(wxT("Unused")) : wxString();
}

} // namespace Kolm::FileManager::View
