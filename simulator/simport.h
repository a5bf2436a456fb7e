#pragma once

// The simulated instrument's end of the frame layer: frames built by its
// protocols leave through an IFrameOut, frames from the computer come in
// through Receive (the frame layer's checks and dispatch).
//
// Threads: used on the instrument's thread only (under its lock).

#include <cstddef>
#include <cstdint>

#include "shared/port/portusbbase.h"

namespace Sim {

class IFrameOut
{
public:
    virtual ~IFrameOut() {}
    // One frame from a protocol of the instrument; false when it could not
    // be sent.
    virtual bool SendFrame(const uint8_t* frame, size_t size) = 0;
};

class CSimPort : public Pryd::Port::CPortUSBBase
{
public:
    CSimPort(IFrameOut& out, unsigned maxFrameSize) : m_out(out), m_maxFrame(maxFrameSize) {}
    ~CSimPort() override;

    int SendSync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out) override;
    int SendAsync(Pryd::Port::CProtocolBase* protocol, Pryd::CBitStreamO& out) override;
    unsigned GetMaxFrameSize() const override { return m_maxFrame; }
    wxString ErrorTextEx(const Pryd::Port::SPortResult& result) const override;

private:
    IFrameOut& m_out;
    unsigned m_maxFrame;
    int m_sequence = 0;
};

} // namespace Sim
