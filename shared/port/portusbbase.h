#pragma once

#include "shared/port/portbase.h"

namespace Pryd::Port {

// Builds and checks frames in the USB form: a 32-bit total length, protocol
// id, version and message id, the body and a CRC-16 over everything before
// it. One read from the device is one frame.
class CPortUSBBase : public CPortBase
{
public:
    uint32_t Receive(CBitStreamI& in) override;

    int GetHeaderSize() const override { return kFrameHeaderSize; }
    int GetFooterSize() const override { return kFrameFooterSize; }
    unsigned GetMaxFrameSize() const override { return 0; }

    void ReadHeader(CProtocolBase* protocol, CBitStreamI& in, uint32_t message, SMsgHeader* header) override;
    void WriteHeader(CProtocolBase* protocol, CBitStreamO& out, uint32_t message, bool* sevenBit) override;
    uint16_t ReadFooter(CProtocolBase* protocol, CBitStreamI& in) override;
    bool WriteFooter(CProtocolBase* protocol, CBitStreamO& out) override;
};

} // namespace Pryd::Port
