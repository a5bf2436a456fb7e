#include "src/app.h"

wxIMPLEMENT_APP_NO_MAIN(CApp);

int main(int argc, char** argv)
{
    // Before the toolkit starts: GTK refuses to start without a display.
    int exitCode = 0;
    if (CApp::AnswerInfoSwitches(argc, argv, exitCode))
        return exitCode;
    return wxEntry(argc, argv);
}
