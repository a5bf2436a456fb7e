/*
 * Carries a wxWidgets program from start to exit and keeps its window geometry between runs. The
 * constructor parses the build text and publishes the object. OnInit then sets the size limits,
 * opens the configuration and registers the image and layout handlers. OnExit takes this down in a
 * fixed order: the exit hooks run while the configuration still exists, then it is saved and
 * deleted, and the instance guard goes last. Restoring and saving geometry share one configuration
 * group and both pass sizes through FitToDisplay.
 */
#include "framework/application/application.h"

#include <algorithm>

#include <wx/config.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/image.h>
#include <wx/snglinst.h>
#include <wx/stdpaths.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "framework/application/appexit.h"
#include "framework/application/assertlog.h"

namespace Kolm {
namespace {

CApplication* g_instance = nullptr;

// These names are stored in the user's configuration file; changing one loses the geometry saved
// under it.
const char* const kWindowGroup = "/Window";
const char* const kIsMaximized = "IsMaximized";
const char* const kPosX = "PosX";
const char* const kPosY = "PosY";
const char* const kSizeX = "SizeX";
const char* const kSizeY = "SizeY";

// "<text>,<number>" is a branch build; anything else a decimal build number.
void SplitBuildText(const wxString& given, wxString& buildText, int& buildNumber, int& branchBuildNumber)
{
    buildText = given;
    // The search runs from the right, so the text may itself hold commas: "a,b,17" gives "a,b" and
    // 17.
    const int comma = buildText.Find(',', true);
    if (comma != wxNOT_FOUND) {
        long branch = 0;
        buildText.Mid(comma + 1).ToLong(&branch);
        branchBuildNumber = static_cast<int>(branch);
        buildText = buildText.Left(comma);
    } else if (!buildText.empty()) {
        long build = 0;
        buildText.ToLong(&build);
        buildNumber = static_cast<int>(build);
        // The cleared text is what tells FormatVersionText to print the plain build number.
        buildText.clear();
    }
}

// The version counts hundredths: 782 prints as v7.82.
wxString FormatVersionText(const wxString& name, int version, const wxString& buildText, int buildNumber,
                           int branchBuildNumber)
{
    const wxString prefix = buildText.empty() ? wxString() : buildText + "_";
    const int number = buildText.empty() ? buildNumber : branchBuildNumber;
    return wxString::Format("%s v%.02f build %s%d", name, version / 100.0, prefix, number);
}

} // namespace

wxBEGIN_EVENT_TABLE(CApplication, wxApp) wxEND_EVENT_TABLE()

    CApplication::CApplication(const wxString& name, int version, const wxString& buildText)
    : m_name(name), m_version(version)
{
    SplitBuildText(buildText, m_buildText, m_buildNumber, m_branchBuildNumber);
    g_instance = this;
}

CApplication::~CApplication()
{
    // A start that never reached OnExit still lets go of the guard.
    delete m_instanceGuard;
    // Only the object that is still published withdraws itself; a later one keeps its place.
    if (g_instance == this)
        g_instance = nullptr;
}

CApplication* CApplication::GetInstance()
{
    return g_instance;
}

bool CApplication::OnInit()
{
    // These assignments replace anything set before OnInit, so a program sets its own limits after
    // this has run. A maximum of -1 means no limit.
    m_minSize = wxSize(100, 50);
    m_maxSize = wxSize(-1, -1);
    m_defaultSize = wxSize(800, 600);
    m_defaultPos = wxPoint(0, 0);
    InstallAssertionLog();

    // The names come before the configuration object is made, since its file is named after the
    // application.
    SetVendorName("Morvat");
    SetAppName(m_name);

    // The XDG layout must be in place before the configuration object picks
    // its file (~/.config/<name>.conf), and the folder must exist or the
    // first save fails.
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    const wxString configDir = wxStandardPaths::Get().GetUserConfigDir();
    if (!wxDirExists(configDir))
        wxFileName::Mkdir(configDir, 0700, wxPATH_MKDIR_FULL);
    m_config = wxConfigBase::Get(true);

    // wxImage takes ownership of the handlers and deletes them itself.
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxJPEGHandler* jpeg = new wxJPEGHandler;
    wxArrayString jpegExtensions;
    jpegExtensions.Add("jpeg");
    jpegExtensions.Add("jpe");
    jpeg->SetAltExtensions(jpegExtensions);
    wxImage::AddHandler(jpeg);
    wxImage::AddHandler(new wxGIFHandler);

    // Without the handlers the layout loader cannot build any control, so this precedes the first
    // frame or dialog.
    wxXmlResource::Get()->InitAllHandlers();
    return true;
}

int CApplication::OnExit()
{
    // Once only: a refused start runs it itself before OnInit returns false.
    if (!m_exited) {
        // Set before the hooks run, so a hook that leads back here does not start the shutdown
        // again.
        m_exited = true;
        CAppExit::RunAll();
        if (m_config) {
            m_config->Flush();
            // wxApp::OnExit deletes the configuration object that is still set; taking ours out
            // first prevents a second delete.
            wxConfigBase::Set(nullptr);
            delete m_config;
            m_config = nullptr;
        }
        delete m_instanceGuard;
        m_instanceGuard = nullptr;
    }
    return wxApp::OnExit();
}

wxString CApplication::GetVersionText() const
{
    return FormatVersionText(m_name, m_version, m_buildText, m_buildNumber, m_branchBuildNumber);
}

wxString CApplication::VersionText(const wxString& name, int version, const wxString& buildText)
{
    wxString text;
    int build = 0;
    int branch = 0;
    SplitBuildText(buildText, text, build, branch);
    return FormatVersionText(name, version, text, build, branch);
}

wxString CApplication::GetLockFolder()
{
    wxString dir;
    if (wxGetEnv("XDG_RUNTIME_DIR", &dir) && !dir.empty() && wxDirExists(dir))
        return dir;
    return wxGetHomeDir();
}

bool CApplication::IsAnotherInstanceRunning()
{
    delete m_instanceGuard;
    m_instanceGuard = new wxSingleInstanceChecker;
    // The user id keeps the locks of different users apart.
    const wxString name = m_name + "-" + wxGetUserId();
    if (!m_instanceGuard->Create(name, GetLockFolder()))
        return false; // no lock could be made; never keep the user out for that
    return m_instanceGuard->IsAnotherRunning();
}

void CApplication::RestoreWindowGeometry(wxPoint& pos, wxSize& size, bool* maximized)
{
    wxConfigBase* config = m_config ? m_config : wxConfigBase::Get();
    config->SetPath(kWindowGroup);

    long x = -1, y = -1, w = 0, h = 0;
    // All or nothing: the chain stops at the first value that is absent or out of range, so a
    // saved position without a size counts as nothing saved. So does a negative position.
    const bool valid = config->Read(kPosX, &x) && config->Read(kPosY, &y) && x >= 0 && y >= 0 &&
        config->Read(kSizeX, &w) && config->Read(kSizeY, &h) && w > 0 && h > 0;
    // On this path `*maximized` is left alone, so the caller must give it a value beforehand.
    if (!valid) {
        pos = m_defaultPos;
        size = m_defaultSize;
        const int display = wxDisplay::GetFromPoint(pos);
        if (display == wxNOT_FOUND)
            return;
        const wxRect area = wxDisplay(display).GetClientArea();
        // An 800 x 600 window on a 1920 x 1080 area at the origin lands at (560, 240).
        pos.x = area.x + (area.width - size.x) / 2;
        pos.y = area.y + (area.height - size.y) / 2;
        return;
    }

    if (maximized) {
        bool flag = false;
        config->Read(kIsMaximized, &flag);
        *maximized = flag;
    }
    pos = wxPoint(static_cast<int>(x), static_cast<int>(y));
    // The display that held the window may have gone since the last run.
    if (wxDisplay::GetFromPoint(pos) == wxNOT_FOUND)
        pos = wxPoint(0, 0);
    size = wxSize(static_cast<int>(w), static_cast<int>(h));
    size.x = std::max(size.x, m_minSize.x);
    size.y = std::max(size.y, m_minSize.y);
    FitToDisplay(pos, size);
    // Applied last, so the maximum wins over the other limits, and only when both of its sides are
    // set.
    if (m_maxSize.x != -1 && m_maxSize.y != -1) {
        size.x = std::min(size.x, m_maxSize.x);
        size.y = std::min(size.y, m_maxSize.y);
    }
}

void CApplication::SaveWindowGeometry(const wxPoint& pos, const wxSize& size, bool maximized)
{
    wxConfigBase* config = m_config ? m_config : wxConfigBase::Get();
    config->SetPath(kWindowGroup);
    config->Write(kIsMaximized, maximized);
    // A position off every display is stored as the origin, and the size is then fitted to the
    // display found there, so position and size match.
    wxPoint at = pos;
    if (wxDisplay::GetFromPoint(at) == wxNOT_FOUND)
        at = wxPoint(0, 0);
    config->Write(kPosX, at.x);
    config->Write(kPosY, at.y);
    wxSize fitted = size;
    FitToDisplay(at, fitted);
    config->Write(kSizeX, fitted.x);
    config->Write(kSizeY, fitted.y);
}

// Only the size changes; the position merely picks the display. With a minimum of 100 x 50 and an
// area of 1920 x 1080, 2500 x 30 becomes 1920 x 50.
void CApplication::FitToDisplay(const wxPoint& pos, wxSize& size) const
{
    const int display = wxDisplay::GetFromPoint(pos);
    if (display == wxNOT_FOUND) {
        size = m_defaultSize;
        return;
    }
    const wxRect area = wxDisplay(display).GetClientArea();
    size.x = size.x < m_minSize.x ? m_minSize.x : std::min(size.x, area.width);
    size.y = size.y < m_minSize.y ? m_minSize.y : std::min(size.y, area.height);
}

void CApplication::BringToFront(wxWindow* window)
{
    // The cast gives null for a null or a child window, and the call then does nothing.
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(window);
    if (top)
        top->Raise();
}

} // namespace Kolm
