#include "framework/delegate/delayed.h"

namespace Kolm::Delegate {

// The timer is its own owner (no event handler, id -1): expiry goes straight
// to Notify.
CDelayedBase::CDelayedBase() : wxTimer() {}

CDelayedBase::~CDelayedBase()
{
    Stop();
}

void CDelayedBase::Notify()
{
    // Nothing may touch this object after Call: the callee may delete it.
    Call();
}

} // namespace Kolm::Delegate
