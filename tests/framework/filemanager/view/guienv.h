#pragma once

#include <chrono>
#include <functional>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>

#include "support/guiapp.h"

namespace OrvanneTest {

// Runs the toolkit's events, idle time included (which deletes destroyed
// windows), until done() holds or timeoutMs passed.
inline bool GuiPumpIdleUntil(const std::function<bool()>& done, int timeoutMs)
{
    return GuiPumpUntil(
        [&] {
            wxTheApp->ProcessIdle();
            return done();
        },
        timeoutMs);
}

// Handles what is pending now: the toolkit's events, queued events (and
// those they queue) and idle time.
inline void GuiFlush()
{
    GuiPumpIdleUntil([] { return true; }, 0);
}

// Runs for that long. Only to space input as a user would (two clicks that
// must not make a double click); never to wait for a result.
inline void GuiPumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    GuiPumpIdleUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

// A failed toolkit assertion fails the test instead of waiting in a dialog
// nobody answers.
inline void FailOnToolkitAsserts()
{
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
        ADD_FAILURE() << "toolkit assertion " << cond << " " << msg << " in " << func << " at " << file << ":" << line;
    });
}

} // namespace OrvanneTest
