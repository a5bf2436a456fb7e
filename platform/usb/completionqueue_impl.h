#pragma once

// Internal to the virtual driver: the shared state of a completion queue,
// which device handles keep alive while they are bound to it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/usb/completionqueue.h"

namespace Kolm {
namespace Platform {
namespace USB {

struct CCompletionQueue::SImpl {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<SCompletion> records;
  bool alive = true;   // false once the queue object is gone: drop records
  std::atomic<size_t> count{0};   // records waiting, readable without the lock

  void Push(const SCompletion& completion) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!alive)
        return;
      records.push_back(completion);
      count.store(records.size(), std::memory_order_release);
    }
    ready.notify_one();
  }
};

} // namespace USB
} // namespace Platform
} // namespace Kolm
