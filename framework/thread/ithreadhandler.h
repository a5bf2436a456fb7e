#pragma once

#include <cstdint>

namespace Kolm::Thread {

class CThreadBase;

// Receiver of a thread handler's notices. Both calls come on the
// user-interface thread, from the handler's event processing.
class IThreadHandler
{
public:
    virtual ~IThreadHandler() = default;

    // A thread's job ended with `result`; `thread` stays valid during the call
    // only (the handler lets the thread end and delete itself afterwards).
    virtual void OnThreadFinished(int32_t result, CThreadBase* thread) = 0;

    // After StopAll, the last running thread has ended.
    virtual void OnAllThreadsFinished() = 0;
};

} // namespace Kolm::Thread
