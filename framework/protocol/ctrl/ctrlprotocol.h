#pragma once

#include <memory>
#include <vector>

#include "framework/port/timeouthandler.h"
#include "framework/protocol/ctrl/ictrlprotocol.h"
#include "shared/protocol/ctrl/ctrlbase.h"

namespace Kolm::Protocol::Ctrl {

// The computer side of the Ctrl protocol: asks the instrument which
// protocols it speaks and keeps the answer.
//
// Threads: user-interface thread only (the query, the reply the port
// dispatches and the timer's expiry).
class CCtrlProtocol : public Pryd::Protocol::Ctrl::CCtrlBase, public Port::CTimeoutHandler
{
public:
    static constexpr int kReplyTimeoutMs = 60000;
    static constexpr size_t kPacketSize = 16384;

    // Registers with the port, which reports OnOpen at once when it is open.
    CCtrlProtocol(Pryd::Port::CPortBase* port, ICtrlProtocol* owner);
    ~CCtrlProtocol() override;

    // 2 while a query is outstanding, else sends the query and returns 0.
    int QueryProtocolsAsync();
    // From the last stored list; false / -1 while no list is stored.
    bool IsProtocolPresent(int id) const;
    int GetProtocolVersion(int id) const;

    // Tests shorten the wait for a reply; the program keeps the default.
    void SetReplyTimeoutForTest(int ms) { m_replyTimeoutMs = ms; }

    void OnOpen() override;
    void OnClose() override;
    void OnRpyProtocol(const Pryd::Protocol::Ctrl::CRpyProtocol& msg) override;
    void OnTimeout() override;

private:
    std::unique_ptr<Pryd::Protocol::Ctrl::CRpyProtocol> m_list;
    int m_waiting = 0;
    ICtrlProtocol* m_owner; // not owned
    std::vector<uint8_t> m_packet;
    int m_replyTimeoutMs = kReplyTimeoutMs;
};

} // namespace Kolm::Protocol::Ctrl
