#include "platform/usb/completionqueue.h"

#include "platform/usb/completionqueue_impl.h"

namespace Kolm::Platform::USB {

// Binding lives in driver.cpp, beside the handle it changes.
int BindDeviceToQueue(HDevice device, const std::shared_ptr<CCompletionQueue::SImpl>& queue, uintptr_t key);

namespace {

// The queue this thread has claimed, if any. Only a hint to skip a receive
// that would find nothing: a stale value costs no frame, only that receive.
thread_local const CCompletionQueue::SImpl* t_claimedHere = nullptr;

} // namespace

bool ClaimedByThisThread(const CCompletionQueue::SImpl& queue)
{
    return t_claimedHere == &queue;
}

CCompletionQueue::CCompletionQueue() : m_impl(std::make_shared<SImpl>()) {}

CCompletionQueue::~CCompletionQueue()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->alive = false;
    m_impl->records.clear();
    m_impl->devices.clear();
}

int CCompletionQueue::Bind(HDevice device, uintptr_t key)
{
    return BindDeviceToQueue(device, m_impl, key);
}

bool CCompletionQueue::Get(SCompletion& completion, int timeoutMs)
{
    return WaitForCompletion(*m_impl, completion, timeoutMs);
}

void CCompletionQueue::Post(uint32_t bytes, uintptr_t key, SOverlapped* overlapped)
{
    SCompletion c;
    c.bytes = bytes;
    c.key = key;
    c.overlapped = overlapped;
    m_impl->Push(c);
}

bool CCompletionQueue::Claim()
{
    SImpl& q = *m_impl;
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.claimed || q.holders > 0 || !q.alive)
        return false;
    q.claimed = true;
    q.lent = true;
    t_claimedHere = &q;
    // A Get thread between its look at the devices and its sleep looks again.
    ++q.nudges;
    if (q.watching > 0)
        CEventObject::SetFd(q.wakeFd);
    return true;
}

bool CCompletionQueue::GetClaimed(SCompletion& completion, std::chrono::steady_clock::time_point deadline,
                                  std::chrono::steady_clock::time_point watchEnd)
{
    return WaitForCompletionClaimed(*m_impl, completion, deadline, watchEnd);
}

void CCompletionQueue::Release()
{
    SImpl& q = *m_impl;
    std::lock_guard<std::mutex> lock(q.mutex);
    q.claimed = false;
    q.released = std::chrono::steady_clock::now();
    t_claimedHere = nullptr;
    // Records that came after the claimer's last look are not left waiting.
    if (!q.records.empty() && q.polling > 0)
        CEventObject::SetFd(q.wakeFd);
}

void CCompletionQueue::HandBack()
{
    SImpl& q = *m_impl;
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.claimed)
        return;
    q.lent = false;
    // A Get thread between its look and its sleep looks again.
    ++q.nudges;
    if (q.polling > q.watching)
        CEventObject::SetFd(q.wakeFd);
}

} // namespace Kolm::Platform::USB
