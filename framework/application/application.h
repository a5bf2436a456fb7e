#pragma once

#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxConfigBase;
class wxSingleInstanceChecker;
class wxWindow;

namespace Kolm {

// The application object of a program built on this framework: its name,
// version and build, the configuration object, the single-instance guard and
// the window-geometry rules. One per process (GetInstance).
//
// GUI thread only.
class CApplication : public wxApp
{
public:
    // The build text is a decimal build number ("1252"), or "<text>,<number>"
    // for a branch build.
    CApplication(const wxString& name, int version, const wxString& buildText);
    ~CApplication() override;

    bool OnInit() override;
    int OnExit() override;

    static CApplication* GetInstance();

    const wxString& GetName() const { return m_name; }
    int GetVersion() const { return m_version; }
    int GetBuildNumber() const { return m_buildNumber; }
    // "Orvanne v7.82 build 1252", or "... build beta_17" for a branch build.
    wxString GetVersionText() const;
    // The same text for a program whose application object does not exist
    // yet (a switch answered before the toolkit starts).
    static wxString VersionText(const wxString& name, int version, const wxString& buildText);
    wxConfigBase* GetConfig() const { return m_config; }

    // True when another process of the same user holds the guard. The guard
    // is kept until OnExit so that later starts see this one.
    bool IsAnotherInstanceRunning();

    void SetDefaultPosition(const wxPoint& pos) { m_defaultPos = pos; }
    void SetDefaultSize(const wxSize& size) { m_defaultSize = size; }
    void SetMinimumSize(const wxSize& size) { m_minSize = size; }
    void SetMaximumSize(const wxSize& size) { m_maxSize = size; }
    const wxSize& GetMinimumSize() const { return m_minSize; }
    const wxSize& GetDefaultSize() const { return m_defaultSize; }
    const wxPoint& GetDefaultPosition() const { return m_defaultPos; }

    // Reads the window geometry from the "/Window" group (which stays the
    // current group), falling back to the defaults centred on the display.
    void RestoreWindowGeometry(wxPoint& pos, wxSize& size, bool* maximized = nullptr);
    void SaveWindowGeometry(const wxPoint& pos, const wxSize& size, bool maximized);
    // Keeps a size between the minimum and the client area of the display
    // that holds pos; the default size when no display holds it.
    void FitToDisplay(const wxPoint& pos, wxSize& size) const;

    static void BringToFront(wxWindow* window);

protected:
    // Where the single-instance lock lives: $XDG_RUNTIME_DIR, else the home folder.
    static wxString GetLockFolder();

private:
    wxString m_name;
    int m_version = 0;
    int m_buildNumber = 0;
    wxString m_buildText;
    int m_branchBuildNumber = 0;
    wxSingleInstanceChecker* m_instanceGuard = nullptr;
    wxConfigBase* m_config = nullptr;
    wxPoint m_defaultPos;
    wxSize m_defaultSize;
    wxSize m_minSize;
    wxSize m_maxSize;
    bool m_exited = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace Kolm
