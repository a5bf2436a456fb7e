/*
 * Lets the user edit the file cache's settings in a modal dialog and applies them afterwards.
 * RunPreferencesCommand copies the settings into the dialog's fields, then calls Create and shows
 * it. The event handlers change only those fields and let UpdateControls bring the controls into
 * line. Nothing is handed to the cache unless OK closed the dialog and a value differs. The
 * configuration is written last, once the cache has accepted the settings.
 */
#include "src/dialog/dialogprefs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "framework/application/layout.h"
#include "framework/filemanager/filecache.h"
#include "framework/filemanager/util/question.h"
#include "framework/widget/statictext.h"
#include "src/configkeys.h"

using Kolm::FileManager::IQuestion;
using Kolm::FileManager::SCacheSettings;
using Kolm::FileManager::SQuestion;
using Kolm::Layout::Find;

namespace {

// The slider counts steps of this size: position 4 stands for 2048 MB.
const int kSliderStepMB = 512;

} // namespace

CDialogPrefs::CDialogPrefs(IQuestion* question) : m_question(question) {}

// The fields must be set before this call, since CreateControls ends by showing them.
bool CDialogPrefs::Create(wxWindow* parent)
{
    // Keeps the dialog's command events from travelling on to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    SetParent(parent);
    CreateControls();
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void CDialogPrefs::CreateControls()
{
    Kolm::Layout::LoadDialog(this, GetParent(), "ID_DIALOG_PREFS");
    m_header = Find<wxStaticText>(this, "ID_TEXT_FILE_CACHE_HEADER");
    m_notSupported = Find<wxStaticText>(this, "ID_TEXT_NOT_SUPPORTED");
    m_location = Find<wxStaticText>(this, "ID_TEXT_LOCATION");
    m_currentSize = Find<wxStaticText>(this, "ID_TEXT_SIZE_CURRENT");
    m_maximumSize = Find<wxStaticText>(this, "ID_TEXT_SIZE_MAX");
    m_ok = Find<wxButton>(this, "ID_BUTTON_OK");
    m_change = Find<wxButton>(this, "ID_BUTTON_LOCATION");
    m_default = Find<wxButton>(this, "ID_BUTTON_DEFAULT");
    m_slider = Find<wxSlider>(this, "ID_SLIDER_SIZE_MAX");
    m_enable = Find<wxCheckBox>(this, "ID_CHECKBOX_CACHE_ENABLE");
    wxButton* cancel = Find<wxButton>(this, "ID_BUTTON_CANCEL");

    Kolm::Widget::SetBold(m_header, true);
    Kolm::Widget::SetBold(m_notSupported, true);
    m_notSupported->Hide();
    // Makes the Escape key act as the layout's own cancel button.
    SetEscapeId(cancel->GetId());

    Bind(wxEVT_CLOSE_WINDOW, &CDialogPrefs::OnClose, this);
    Bind(wxEVT_BUTTON, &CDialogPrefs::OnOK, this, m_ok->GetId());
    Bind(wxEVT_BUTTON, &CDialogPrefs::OnCancel, this, cancel->GetId());
    Bind(wxEVT_BUTTON, &CDialogPrefs::OnChangeLocation, this, m_change->GetId());
    Bind(wxEVT_BUTTON, &CDialogPrefs::OnDefaultLocation, this, m_default->GetId());
    Bind(wxEVT_CHECKBOX, &CDialogPrefs::OnEnableClicked, this, m_enable->GetId());
    // Binding the whole set, thumb tracking included, makes the size label follow the slider while
    // it is being dragged.
    const wxEventTypeTag<wxScrollEvent> scrolls[] = {
        wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,       wxEVT_SCROLL_LINEUP,
        wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,       wxEVT_SCROLL_PAGEDOWN,
        wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};
    for (const auto& type : scrolls)
        m_slider->Bind(type, &CDialogPrefs::OnSizeSlider, this);

    Layout();
    // Forced, because the remembered values in UpdateControls may stem from an earlier dialog.
    UpdateControls(true);
}

// Refreshes only the controls whose field differs from what was shown last. The remembered values
// are static, so they outlive the dialog and are shared by all its instances; a new dialog needs
// one forced call or its controls could keep the layout's contents.
void CDialogPrefs::UpdateControls(bool force)
{
    // What was shown last; a forced update refreshes everything.
    static bool shownEnabled = false;
    static wxString shownLocation;
    static uint64_t shownCurrent = 0;
    static uint64_t shownMaximum = 0;

    if (force || enabled != shownEnabled) {
        shownEnabled = enabled;
        m_enable->SetValue(enabled);
    }
    if (force || location != shownLocation) {
        shownLocation = location;
        m_location->SetLabel(location);
    }
    if (force || currentSize != shownCurrent) {
        shownCurrent = currentSize;
        m_currentSize->SetLabel(FormatCacheSize(currentSize));
    }
    if (force || maximumSize != shownMaximum) {
        shownMaximum = maximumSize;
        m_maximumSize->SetLabel(FormatCacheSize(maximumSize));
        // The division rounds down: 1000 MB puts the slider at position 1, yet maximumSize stays
        // 1000 until the slider is moved.
        m_slider->SetValue(static_cast<int>(maximumSize / kSliderStepMB));
    }
    // Comes last so that it overrides the checkbox set above. The field enabled is left as it was,
    // and the cancel button stays usable.
    if (!supported) {
        m_notSupported->Show();
        m_enable->SetValue(false);
        m_enable->Enable(false);
        m_slider->Enable(false);
        m_ok->Enable(false);
        m_default->Enable(false);
        m_change->Enable(false);
        Layout();
    }
}

wxString CDialogPrefs::FormatCacheSize(uint64_t megabytes)
{
    // The unit changes at 1000, not 1024: 999 gives "999 MB", 1000 gives "1.0 GB" and 1536 gives
    // "1.5 GB".
    if (megabytes > 999)
        return wxString::Format("%.1f GB", megabytes / 1024.0);
    return wxString::Format("%d MB", static_cast<int>(megabytes));
}

wxString CDialogPrefs::GetDefaultCacheFolder()
{
    // The file cache's own default, so that "Default" means the same folder.
    return Kolm::FileManager::CFileCache::GetDefaultFolder();
}

void CDialogPrefs::OnOK(wxCommandEvent&)
{
    EndModal(wxID_OK);
}

void CDialogPrefs::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}

void CDialogPrefs::OnClose(wxCloseEvent&)
{
    EndModal(wxID_CANCEL);
}

void CDialogPrefs::OnChangeLocation(wxCommandEvent&)
{
    if (!m_question)
        return;
    wxString chosen;
    // If no folder is chosen, the location stays as it is.
    if (!m_question->ChooseFolder("Please select a new folder for the file cache", location, chosen))
        return;
    location = chosen;
    UpdateControls(false);
}

void CDialogPrefs::OnDefaultLocation(wxCommandEvent&)
{
    location = GetDefaultCacheFolder();
    UpdateControls(false);
}

void CDialogPrefs::OnEnableClicked(wxCommandEvent&)
{
    enabled = m_enable->GetValue();
    UpdateControls(false);
}

void CDialogPrefs::OnSizeSlider(wxScrollEvent&)
{
    // Widened before multiplying, so the product is computed in 64 bits: position 20 gives 10240
    // MB, shown as "10.0 GB".
    maximumSize = static_cast<uint64_t>(m_slider->GetValue()) * kSliderStepMB;
    UpdateControls(false);
}

// Runs the command from reading the settings to reporting the outcome. The callbacks in link and
// the config pointer may be empty; a missing setSettings counts as a failed update.
void RunPreferencesCommand(wxWindow* parent, const SPreferencesLink& link, IQuestion& question, wxConfigBase* config)
{
    SCacheSettings settings;
    if (link.getSettings)
        link.getSettings(settings);

    CDialogPrefs dialog(&question);
    dialog.supported = link.supported;
    dialog.location = settings.folder;
    dialog.enabled = settings.enabled;
    dialog.currentSize = settings.usedMB;
    dialog.maximumSize = settings.maxMB;
    dialog.Create(parent);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // OK without a change ends here, so the cache is not asked to apply the same settings again.
    // The current size is not compared, as the user cannot edit it.
    if (dialog.location == settings.folder && dialog.enabled == settings.enabled &&
        dialog.maximumSize == settings.maxMB)
        return;

    wxBusyCursor busy;
    if (link.setStatusText)
        link.setStatusText("Updating file cache preferences...");
    settings.folder = dialog.location;
    settings.enabled = dialog.enabled;
    settings.maxMB = static_cast<uint32_t>(dialog.maximumSize);
    const bool accepted = link.setSettings && link.setSettings(settings);
    if (accepted) {
        // Reached only after the cache took the settings, so a refused change is not stored. The
        // names are written bare and land in the config's current group.
        if (config) {
            config->Write(ConfigKey::kStrings[ConfigKey::FileCacheDir].name, settings.folder);
            config->Write(ConfigKey::kEnableFileCache.name, settings.enabled ? 1 : 0);
            config->Write(ConfigKey::kFileCacheMaxSize.name, static_cast<long>(settings.maxMB));
        }
        if (link.setStatusText)
            link.setStatusText("File cache preferences updated successfully.");
        return;
    }
    // The configuration is untouched on this path; the user is told in the status text and in a
    // box.
    if (link.setStatusText)
        link.setStatusText("File cache preferences update failed.");
    SQuestion box;
    box.text = "Failed to update preferences. Please try again.";
    box.caption = "Update Preferences Failed";
    box.buttons = SQuestion::ButtonOK;
    question.Ask(box);
}
