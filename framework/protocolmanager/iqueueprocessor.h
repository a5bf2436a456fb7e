#pragma once

#include "framework/protocolmanager/queueentry.h"

namespace Kolm::ProtocolManager {

// Where a batch runner reports, implemented by the protocol manager.
class IQueueProcessor
{
public:
    enum EBatchResult : int {
        BatchDone = 0,
        BatchCancelled = 1,
        BatchFailed = 2,
    };

    // Once per batch that runs to its end, after the runner has let go of
    // every entry; the runner touches nothing of its own afterwards, so it
    // may be deleted (and a new batch posted) from inside this call.
    virtual void OnBatchFinished(int result) = 0;
    // An entry could not start (code is always 2); the batch goes on after
    // this returns, so the runner must not be deleted from inside it.
    virtual void OnEntryFailed(int code, const SFailureTexts& texts) = 0;
    virtual ~IQueueProcessor() = default;
};

} // namespace Kolm::ProtocolManager
