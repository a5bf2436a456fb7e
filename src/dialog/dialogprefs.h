#pragma once

#include <cstdint>
#include <functional>

#include <wx/dialog.h>

#include "framework/filemanager/filemanager.h"

class wxButton;
class wxCheckBox;
class wxConfigBase;
class wxScrollEvent;
class wxSlider;
class wxStaticText;

namespace Kolm::FileManager {
class IQuestion;
}

// The file-cache preferences: on or off, where the cache lives and how large
// it may grow. The caller sets the five values, creates the dialog, runs it
// and reads the values back.
//
// GUI thread only.
class CDialogPrefs : public wxDialog
{
public:
    // The folder choice goes through question (the program's folder chooser).
    explicit CDialogPrefs(Kolm::FileManager::IQuestion* question = nullptr);

    bool Create(wxWindow* parent);
    void CreateControls();
    void UpdateControls(bool force);

    static wxString FormatCacheSize(uint64_t megabytes);
    static wxString GetDefaultCacheFolder();

    bool supported = false;
    wxString location;
    bool enabled = false;
    uint64_t currentSize = 0; // MB
    uint64_t maximumSize = 0; // MB

private:
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnChangeLocation(wxCommandEvent& event);
    void OnDefaultLocation(wxCommandEvent& event);
    void OnEnableClicked(wxCommandEvent& event);
    void OnSizeSlider(wxScrollEvent& event);

    Kolm::FileManager::IQuestion* m_question;
    wxStaticText* m_header = nullptr;
    wxStaticText* m_notSupported = nullptr;
    wxStaticText* m_location = nullptr;
    wxStaticText* m_currentSize = nullptr;
    wxStaticText* m_maximumSize = nullptr;
    wxButton* m_ok = nullptr;
    wxButton* m_change = nullptr;
    wxButton* m_default = nullptr;
    wxSlider* m_slider = nullptr;
    wxCheckBox* m_enable = nullptr;
};

// What the Preferences command needs of the instrument link and the window.
struct SPreferencesLink
{
    std::function<void(Kolm::FileManager::SCacheSettings&)> getSettings;
    // true when the settings were accepted
    std::function<bool(const Kolm::FileManager::SCacheSettings&)> setSettings;
    std::function<void(const wxString&)> setStatusText;
    // The connected product supports the file cache; false without a product.
    bool supported = false;
};

// The Preferences command: shows the dialog filled from the link and, when the
// user changed something, applies it and writes the configuration.
void RunPreferencesCommand(wxWindow* parent, const SPreferencesLink& link, Kolm::FileManager::IQuestion& question,
                           wxConfigBase* config);
