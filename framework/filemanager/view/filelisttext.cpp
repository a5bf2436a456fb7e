/*
 * Supplies the text of each cell and the style of each row in a file list, along with the colours
 * shared by the lists. GetCellText answers by column and hands the status column to GetStatusText,
 * which builds the text once and stores it in the row. ChooseStyle picks a row's look and shares
 * the row's stored count of missing dependencies with the status text. Lookups that reach beyond
 * the row, such as bank names and link texts, go to the owner.
 */
#include "framework/filemanager/view/filelisttext.h"

#include <memory>

#include <wx/datetime.h>
#include <wx/settings.h>

#include "framework/filemanager/view/ifilelistctrl.h"
#include "framework/filemanager/view/item.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::View {

namespace {

// Holds the one scheme used by Get and Rebuild. It starts empty, so the system appearance is not
// queried before the first use.
std::unique_ptr<SListColourScheme>& SchemeSlot()
{
    static std::unique_ptr<SListColourScheme> scheme;
    return scheme;
}

bool HasNonAscii(const wxString& text)
{
    for (const auto ch : text)
        if (ch.GetValue() > 127)
            return true;
    return false;
}

} // namespace

SListColourScheme SListColourScheme::Make(bool dark)
{
    SListColourScheme scheme;
    scheme.dark = dark;
    scheme.text = dark ? wxColour(200, 200, 200) : wxColour(0, 0, 0);
    // The rows keep the theme's text colour: under a dark theme, whose text
    // is light, their grounds are dark shades of the same hues, so that the
    // text stays readable on them.
    scheme.broken = dark ? wxColour(110, 32, 32) : wxColour(255, 118, 118);
    scheme.missingDependency = dark ? wxColour(94, 74, 10) : wxColour(255, 224, 139);
    scheme.dropHighlight = dark ? wxColour(80, 80, 80) : wxColour(220, 220, 220);
    return scheme;
}

// The reference points into the shared slot, and Rebuild destroys that object; fetch it again for
// each use instead of keeping it.
const SListColourScheme& SListColourScheme::Get()
{
    auto& slot = SchemeSlot();
    if (!slot)
        slot = std::make_unique<SListColourScheme>(Make(wxSystemSettings::GetAppearance().IsDark()));
    return *slot;
}

void SListColourScheme::Rebuild(bool dark)
{
    SchemeSlot() = std::make_unique<SListColourScheme>(Make(dark));
}

bool CFileListText::ShowsBankColumn() const
{
    return m_owner->IsAllBanks() && !m_options.hideBank;
}

wxString CFileListText::FileStatusText(int status)
{
    switch (status) {
    case 0: return wxString();
    case 1: return wxT("Unknown file status");
    case 2: return wxT("Broken - Invalid checksum");
    case 3: return wxT("Unsupported version");
    case 4: return wxT("Unsupported type");
    case 5: return wxT("Unsupported format");
    case 6: return wxT("Name error");
    case 7: return wxT("Memory pool is exhausted");
    default: return wxT("Unknown state");
    }
}

wxString CFileListText::NonAsciiAdvice()
{
    return wxT("Please Substitute this file with a new one from ") + Product::MakerWebAddress() + wxT(".");
}

wxString CFileListText::GetCellText(CItem& row, int column, bool enabled) const
{
    const IFormatter& format = *m_viewInfo.formatter;
    // Bank and location are answered before the test for an empty row, so a free location still
    // shows where it is.
    if (column == 0)
        return ShowsBankColumn() ? m_owner->GetBankName(row.GetBank()) : wxString();
    if (column == 1)
        return format.FormatLocation(row.GetLocation());
    if (column < 0 || column >= kColumnCount)
        return wxT("err col");
    if (row.IsEmpty())
        return wxString();
    // A continuation row repeats only the bank, location, name and info cells; the rest stay
    // blank.
    const bool extra = row.IsContinuation();
    switch (column) {
    case 2: return format.FormatName(row.GetName());
    case 3: return format.FormatInfo(row.GetName());
    case 4: return extra || !m_viewInfo.showVersion ? wxString() : format.FormatVersion(uint32_t(row.GetVersion()));
    case 5: return extra || !m_viewInfo.showCategory ? wxString() : format.FormatCategory(row.GetCategory());
    case 6:
        // The -1 has to be caught before the conversion below, which would turn it into
        // 4294967295.
        if (extra || m_options.hideSize || row.GetSize() == -1)
            return wxString();
        return format.FormatSize(m_owner->GetSizeOnInstrument(uint32_t(row.GetSize())));
    case 7: {
        const wxDateTime date = row.GetDate();
        if (extra || !m_options.datesAllowed || !m_viewInfo.showDates || !date.IsValid())
            return wxString();
        return date.Format(wxT("%c"));
    }
    default: return extra ? wxString() : GetStatusText(row, enabled);
    }
}

wxString CFileListText::GetStatusText(CItem& row, bool enabled) const
{
    if (row.HasStatusText())
        return row.GetStatusText();
    int missing = -1;
    const wxString text = MakeStatusText(
        row, enabled, missing, [&](int& count) { return m_owner->GetMissingText(row, count); },
        [&](int& count) { return m_owner->GetUsedByText(row, count); });
    // A text made while the list is disabled leaves out the transfer state, so it is not stored;
    // otherwise it would still be shown after enabling.
    if (enabled) {
        row.StoreStatusText(text);
        if (missing >= 0)
            row.StoreMissingCount(missing);
    }
    return text;
}

// The first match decides: a transfer state while enabled, then the links of an intact file, then
// the file's error. The link texts are passed as functions so that they are worked out only when
// needed. `missing` stays -1 unless dependencies were examined, which tells the caller that there
// is no count to store.
wxString CFileListText::MakeStatusText(const Kolm::Protocol::FileTransfer::CFile& file, bool enabled, int& missing,
                                       const LinkText& missingText, const LinkText& usedByText) const
{
    wxString text;
    missing = -1;
    if (enabled && file.GetTransferState() != 0) {
        text = file.GetTransferStatusText(file.GetTransferState());
    } else if (file.GetFileStatus() == 0) {
        int count = 0;
        if (m_viewInfo.hasDependencies) {
            text = missingText(count);
            missing = count;
        } else if (m_viewInfo.hasUsers) {
            text = usedByText(count);
        }
    } else {
        text = FileStatusText(file.GetFileStatus());
    }
    // The advice is added to whatever text is there, so a bad name does not hide another message:
    // "Name error, Please Substitute...".
    if (HasNonAscii(file.GetNameRef())) {
        if (!text.empty())
            text += wxT(", ");
        text += NonAsciiAdvice();
    }
    return text;
}

// A negative stored count means not yet known. A new count is kept only beside a stored status
// text; until then the owner is asked again.
int CFileListText::GetMissingCount(CItem& row, bool enabled) const
{
    const int stored = row.GetMissingCount();
    if (stored >= 0)
        return stored;
    int count = 0;
    m_owner->GetMissingText(row, count);
    if (enabled && row.HasStatusText())
        row.StoreMissingCount(count);
    return count;
}

// The tests run in order of priority and the first match wins. The drop highlight comes before the
// test for an empty row, so free locations can be marked as a target too.
ERowStyle CFileListText::ChooseStyle(CItem& row, int position, bool enabled, bool queueList, int highlightFirst,
                                     int highlightCount) const
{
    if (!enabled)
        return ERowStyle::Disabled;
    // The range excludes its end: first 4 and count 3 mark positions 4, 5 and 6.
    if (highlightCount > 0 && position >= highlightFirst && position < highlightFirst + highlightCount)
        return ERowStyle::DropHighlight;
    if (row.IsEmpty())
        return ERowStyle::Normal;
    if (row.GetFileStatus() != 0)
        return ERowStyle::Broken;
    if ((m_viewInfo.hasDependencies || m_viewInfo.hasUsers) && GetMissingCount(row, enabled) > 0)
        return ERowStyle::MissingDependency;
    if (!queueList)
        return ERowStyle::Normal;
    // Only a queue list gets this far; states 1 to 3 count as transferring, and any other state as
    // idle.
    const int state = row.GetTransferState();
    return state >= 1 && state <= 3 ? ERowStyle::Transferring : ERowStyle::QueueIdle;
}

} // namespace Kolm::FileManager::View
