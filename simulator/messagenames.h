#pragma once

// Names of the messages the instrument sees and sends, for fault injection
// and the trace: file-transfer messages by their class name
// ("CReqFileDelete"), the other protocols' with a prefix ("Ctrl.CQryProtocol",
// "UI.CReqBegin", "InstrCtrl.CReqStrokeEnable", "MIDIX.CReqUpstreamEnable").

#include <cstdint>
#include <string>

namespace Sim {

// The name of a message; "" when the protocol or id is unknown.
std::string MessageName(int protocol, uint32_t message);
// A reply of the same protocol that answers nothing the computer can have
// asked for instead of `message`: the "unexpected reply" fault. -1 when the
// protocol has none.
int64_t UnexpectedReplyId(int protocol, uint32_t message);
// True when some protocol has a message of this name.
bool IsMessageName(const std::string& name);

} // namespace Sim
