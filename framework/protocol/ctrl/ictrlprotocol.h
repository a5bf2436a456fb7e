#pragma once

namespace Kolm::Protocol::Ctrl {

// Receives the outcome of a protocol-list query; implemented by the port
// manager. The owner may delete the handler from within the call.
class ICtrlProtocol
{
public:
    virtual ~ICtrlProtocol() = default;
    // 0: a list was stored; 1: the reply timer expired.
    virtual void OnProtocolList(int result) = 0;
};

} // namespace Kolm::Protocol::Ctrl
