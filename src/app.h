#pragma once

#include "framework/application/application.h"
#include "src/cmdlineoptions.h"

class CFrmMain;

// The program's application object: refuses a second copy, mounts the
// embedded layout, reads the switches, builds the main window with its
// remembered geometry and shows it.
class CApp : public Kolm::CApplication
{
public:
    CApp();

    bool OnInit() override;
    int OnExit() override;

    static CApp& Get();

    // Fills options from the switches a, g, r, m and x (x stands for -agr);
    // file names are accepted and change nothing.
    static void ParseCommandLine(int argc, wxChar** argv, SCmdLineOptions& options);
    void CreateMainFrame(const SCmdLineOptions& options);
    void StartMainFrame();
    // The string key of that index, by its bare name; empty when missing.
    wxString ReadConfigString(int index) const;

    CFrmMain* GetMainFrame() const { return m_mainFrame; }

    // SIGTERM and SIGINT close the main window as a session end does: the
    // settings are saved and the program quits.
    void InstallSignalHandlers();

private:
    static void OnTerminate(int signal);

    CFrmMain* m_mainFrame = nullptr;

    wxDECLARE_EVENT_TABLE();
};
