#include "platform/usb/completionqueue.h"

#include <chrono>
#include <thread>

#include "platform/usb/completionqueue_impl.h"

namespace Kolm {
namespace Platform {
namespace USB {

// Binding lives in driver.cpp, beside the handle it changes.
int BindDeviceToQueue(HDevice device, const std::shared_ptr<CCompletionQueue::SImpl>& queue,
                      uintptr_t key);

CCompletionQueue::CCompletionQueue() : m_impl(std::make_shared<SImpl>()) {}

CCompletionQueue::~CCompletionQueue() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->alive = false;
  m_impl->records.clear();
}

int CCompletionQueue::Bind(HDevice device, uintptr_t key) {
  return BindDeviceToQueue(device, m_impl, key);
}

bool CCompletionQueue::Get(SCompletion& completion, int timeoutMs) {
  // Completions usually follow each other closely; watching for a moment
  // before going to sleep spares the waker a wake-up.
  if (timeoutMs != 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (m_impl->count.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(m_impl->mutex);
  auto has = [this] { return !m_impl->records.empty(); };
  if (timeoutMs < 0)
    m_impl->ready.wait(lock, has);
  else if (!m_impl->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), has))
    return false;
  completion = m_impl->records.front();
  m_impl->records.pop_front();
  m_impl->count.store(m_impl->records.size(), std::memory_order_release);
  return true;
}

void CCompletionQueue::Post(uint32_t bytes, uintptr_t key, SOverlapped* overlapped) {
  SCompletion c;
  c.bytes = bytes;
  c.key = key;
  c.overlapped = overlapped;
  m_impl->Push(c);
}

} // namespace USB
} // namespace Platform
} // namespace Kolm
