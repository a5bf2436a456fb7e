#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/defs.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include "support/wait.h"

class CApp;
class CFrmMain;
class wxDialog;
class wxFrame;
class wxWindow;

namespace Kolm::FileManager::View {
class CPartitionCtrl;
}

namespace AppTest {

// The private test home (HOME and its XDG folders) and the tests' own folders.
const std::string& Root();
// Where sockets go (XDG_RUNTIME_DIR, the device folder): a short path,
// whatever the checkout's.
const std::string& SocketRoot();
// The test's own application object, initialised as the program's start-up
// initialises it (configuration, image and layout handlers, embedded layout)
// but without a main window.
CApp& App();

// The role this process was started in by RunChild; empty in the parent.
std::string Role();

struct SChild
{
    int pid = -1;
    int out = -1; // read end of the child's stdout
};
// Starts this test program again in a role (see ChildRole in the tests),
// with the same environment plus extra variables "NAME=value".
SChild StartChild(const std::string& role, const std::vector<std::string>& env = {});
// Reads the child's stdout until a line equal to `line` (true) or its end.
bool ReadUntil(SChild& child, const std::string& line, std::string* all = nullptr);
// Waits for the child; its exit status as the shell reports it.
int Wait(SChild& child);

// Errors and warnings logged through the toolkit so far (they also go to
// stderr; never into boxes).
int LoggedErrors();

// Runs pending events and deletes windows that asked to be destroyed.
void Flush();
// Flushes until done() holds or timeoutMs passed; false on time-out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = OrvanneTest::kWaitMs);
// Flushes, then flushes until a timer started then for ms has fired, and so
// every timer due before it (see OrvanneTest::CTimerMark).
bool PumpPast(int ms);
// A key as a user types it: the pointer goes into the window, which takes
// the focus, and the key goes. Returns once the window's top-level window
// has taken the key (its handlers and the accelerators have run) and what
// they queued is handled.
void Press(wxWindow* focus, int key, int modifiers = wxMOD_NONE);
// The key alone, to the window that has the focus and the pointer already
// (giving a text field the focus again would select its text).
void Type(wxWindow* focus, int key, int modifiers = wxMOD_NONE);

// Closes the application's main window, if there is one, and waits
// (OrvanneTest::kWaitMs at most) until it has gone.
void CloseMainWindow();
// A flag set once the window is being destroyed; it stays valid after the
// window and the test have gone.
std::shared_ptr<bool> NoteDestroyed(wxWindow* window);

// The text of a field of the window's status bar.
wxString Field(wxFrame* frame, int field);

// The arguments that plug a simulated instrument with this store into the
// test home's device folder.
std::vector<std::string> SimArgs(const std::string& store);
// The window connected, its manager idle and the menus enabled for work.
bool ConnectedAndIdle(CFrmMain* frame);
// The partition page shown, or nullptr while there is none.
Kolm::FileManager::View::CPartitionCtrl* CurrentPage(CFrmMain* frame);

// Answers every modal dialog while it lives and keeps what each showed:
// message boxes get boxAnswer, other dialogs what script answers (OK when
// there is no script).
class CDialogRecorder : public wxModalDialogHook
{
public:
    CDialogRecorder() { Register(); }
    ~CDialogRecorder() override { Unregister(); }

    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

    std::function<int(wxDialog*)> script;
    int boxAnswer = wxID_OK;
    std::vector<wxString> titles;
    std::vector<wxString> messages; // a box's text; empty for other dialogs
};

} // namespace AppTest
