#pragma once

#include <memory>

#include "framework/application/application.h"
#include "framework/protocolmanager/manager.h"
#include "src/cmdlineoptions.h"

class CFrmMain;

// The program's application object: refuses a second copy, mounts the
// embedded layout, reads the switches, builds the main window with its
// remembered geometry and shows it.
class CApp : public Kolm::CApplication
{
public:
    CApp();
    ~CApp() override;

    // Starts the toolkit.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    static CApp& Get();

    // --help and --version, answered on stdout without the toolkit, so that
    // they work without a display: true when one was given (the program then
    // ends with exitCode), false when the program starts as usual.
    static bool AnswerInfoSwitches(int argc, char** argv, int& exitCode);

    // Fills options from the switches a, g, r, m and x (x stands for -agr);
    // file names are accepted and change nothing.
    static void ParseCommandLine(int argc, wxChar** argv, SCmdLineOptions& options);
    void CreateMainFrame(const SCmdLineOptions& options);
    // false when the window could not make its instrument link; the window
    // has then told the user and is gone.
    bool StartMainFrame();
    // The string key of that index, by its bare name; empty when missing.
    wxString ReadConfigString(int index) const;

    CFrmMain* GetMainFrame() const { return m_mainFrame; }
    // Replaces how the main window's instrument link reaches its ports
    // (tests); set before start-up.
    void SetPortManagerMaker(const Kolm::ProtocolManager::CManager::PortManagerMaker& maker)
    {
        m_portManagerMaker = maker;
    }

    // SIGTERM and SIGINT close the main window as a session end does: the
    // settings are saved and the program quits. Boxes open at that moment
    // are cancelled and boxes opened after it are not shown (they answer
    // Cancel), so that nothing keeps the program alive without its window.
    void InstallSignalHandlers();
    // The signals' default actions again; boxes are shown again.
    void RemoveSignalHandlers();

private:
    static constexpr const char* kName = "Orvanne";
    static constexpr int kVersion = 782;
    static constexpr const char* kBuild = "1252";
    class CTerminationHook;

    static void OnTerminate(int signal);

    CFrmMain* m_mainFrame = nullptr;
    std::unique_ptr<CTerminationHook> m_terminationHook;
    Kolm::ProtocolManager::CManager::PortManagerMaker m_portManagerMaker;
    // Non-zero when start-up failed after the toolkit was up: the program
    // ends with it instead of running.
    int m_startFailure = 0;

    wxDECLARE_EVENT_TABLE();
};
