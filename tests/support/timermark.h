#pragma once

#include <wx/timer.h>

#include "support/wait.h"

namespace OrvanneTest {

// A one-shot timer, started when made, that notes when it has fired. Timers
// fire in the order they fall due, so once a mark started now for ms has
// fired, every timer that was due earlier has fired too: a check that a
// timed call did not come waits for a mark, not for a fixed time.
class CTimerMark : public wxTimer
{
public:
    explicit CTimerMark(int ms) { StartOnce(ms); }
    bool Fired() const { return m_fired; }

protected:
    void Notify() override { m_fired = true; }

private:
    bool m_fired = false;
};

} // namespace OrvanneTest
