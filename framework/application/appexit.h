#pragma once

namespace Kolm {

// Exit hook: constructing one registers it; when the application ends it
// calls every registered hook once, in registration order (RunAll).
//
// All on the GUI thread. The list does not own the hooks; a hook that is
// destroyed before the exit takes itself off the list, so the list never
// holds a dangling pointer.
class CAppExit
{
public:
    CAppExit();
    CAppExit(const CAppExit&) = delete;
    CAppExit& operator=(const CAppExit&) = delete;
    virtual ~CAppExit();

    virtual void OnAppExit() = 0;

    // Calls OnAppExit of every hook once, in registration order (hooks that
    // register while this runs are called too), then empties the list.
    static void RunAll();
    // Number of hooks registered and not yet run.
    static int GetCount();
};

} // namespace Kolm
