#pragma once

#include <cstdint>

#include <wx/string.h>

#include "shared/port/protocolbase.h"
#include "shared/protocol/filetransfer/catalogue.h"
#include "shared/protocol/filetransfer/messages.h"

namespace Pryd::Protocol::FileTransfer {

// Text of a status code the instrument reports; "Unknown error" for codes
// without one.
wxString FileTransferStatusText(uint32_t status);

// Protocol base of both sides of the file-transfer protocol (id 12). Its
// dispatcher turns a received frame into its message and calls the
// message's handler slot; the slots do nothing here. Runs on the thread
// that owns the port.
class CFileTransferBase : public Port::CProtocolBase
{
public:
    CFileTransferBase(Port::CPortBase* port, uint32_t version);

    // Drops frames of an unsupported version or an unknown message id
    // (returning 0); refuses a body its message cannot be read from
    // (kDispatchMalformed); else returns the handler's result. The message
    // lives only for the call.
    int Dispatch(CBitStreamI& in, const Port::SMsgHeader& header) override;
    int GetId() const override { return static_cast<int>(kProtocolId); }

#define ORVANNE_FT_SLOT(id, name) virtual int On##name(const C##name& msg);
    ORVANNE_FT_CATALOGUE(ORVANNE_FT_SLOT)
#undef ORVANNE_FT_SLOT
};

} // namespace Pryd::Protocol::FileTransfer
