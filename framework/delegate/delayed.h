#pragma once

#include <wx/timer.h>

namespace Kolm::Delegate {

// A toolkit timer that calls its virtual Call when it expires, on the
// thread that runs the event loop (the GUI thread). Deleting it drops a
// pending call; the callee may delete the timer from inside Call.
class CDelayedBase : public wxTimer
{
public:
    CDelayedBase();
    ~CDelayedBase() override;
    CDelayedBase(const CDelayedBase&) = delete;
    CDelayedBase& operator=(const CDelayedBase&) = delete;

protected:
    virtual void Call() = 0;

private:
    void Notify() final;
};

// A delayed call of a member function of an object that outlives the timer
// (typically the timer's owner): Start(ms, true) calls it once after ms.
template <class T> class CDelayed final : public CDelayedBase
{
public:
    using Function = void (T::*)();

    CDelayed(T* object, Function function) : m_object(object), m_function(function) {}

protected:
    void Call() override { (m_object->*m_function)(); }

private:
    T* m_object;
    Function m_function;
};

} // namespace Kolm::Delegate
