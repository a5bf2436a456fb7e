#pragma once

#include <wx/statusbr.h>

// The main window's status bar. A new text is drawn at once, as the
// toolkit's own bar draws it, so that it shows before any work that follows
// it in the same turn; but without first waiting for the display server to
// finish everything sent before, a round trip that a busy or loaded server
// stretched to tens of milliseconds at every text of an operation.
class CStatusBar : public wxStatusBar
{
public:
    CStatusBar() = default;

protected:
    void DoUpdateStatusText(int number) override;

private:
    wxDECLARE_DYNAMIC_CLASS(CStatusBar);
};
