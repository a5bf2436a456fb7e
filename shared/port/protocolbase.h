#pragma once

#include <cstdint>

#include <wx/string.h>

#include "shared/port/portbase.h"

namespace Pryd::Port {

// Base of every protocol handler. A concrete handler registers itself with
// its port when constructed and unregisters before it is destroyed, since the
// port keeps a plain pointer.
class CProtocolBase
{
public:
    CProtocolBase(CPortBase* port, uint32_t version);
    virtual ~CProtocolBase();

    CProtocolBase(const CProtocolBase&) = delete;
    CProtocolBase& operator=(const CProtocolBase&) = delete;

    virtual void OnSent(int sequence);
    // Whether OnSent is to hear of the frame being sent now. Each notice is a
    // hand-over from the port's I/O thread, so only a handler that paces its
    // sending by them asks (a request answered by a reply needs none).
    virtual bool WantsSentNotice() const;
    // Stream at the first body byte. A message whose fields run past the
    // body gives kDispatchMalformed; otherwise the handler's result.
    virtual int Dispatch(CBitStreamI& in, const SMsgHeader& header) = 0;
    virtual void OnOpen();
    virtual void OnClose();
    virtual void OnError(const SPortResult& result);
    virtual int GetId() const = 0;

    // Hands the frame in the stream (GetPos() / 8 bytes) to the port's
    // SendAsync; -1 when there is no port or no complete frame to send.
    int Send(CBitStreamO& out);
    wxString ErrorText(const SPortResult& result) const;

    uint32_t GetVersion() const { return m_version; }
    void SetVersion(uint32_t version) { m_version = version; }
    CPortBase* GetPort() const { return m_port; }

protected:
    uint32_t m_version; // written into every frame; selects message layouts
    CPortBase* m_port;  // not owned
};

// Stands in every empty entry of a port's table; drops whatever it gets.
class CProtocolDummy : public CProtocolBase
{
public:
    // The one process-wide instance, without port and with version 0.
    static CProtocolDummy* Instance();

    int Dispatch(CBitStreamI& in, const SMsgHeader& header) override;
    int GetId() const override;

private:
    CProtocolDummy();
};

} // namespace Pryd::Port
