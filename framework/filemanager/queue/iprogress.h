#pragma once

namespace Kolm::FileManager::Queue {

class CEntry;

// What the progress accounting hears of the work entering and leaving a job
// queue.
class IProgress
{
public:
    virtual void Reset() = 0;
    virtual void OnJobAdded(const CEntry& job) = 0;
    // notRun: the job left without having run.
    virtual void OnJobRemoved(const CEntry& job, bool notRun) = 0;
    virtual ~IProgress() = default;
};

} // namespace Kolm::FileManager::Queue
