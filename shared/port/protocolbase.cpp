#include "shared/port/protocolbase.h"

#include "shared/crc/bitstream.h"

namespace Pryd::Port {

CProtocolBase::CProtocolBase(CPortBase* port, uint32_t version) : m_version(version), m_port(port) {}

CProtocolBase::~CProtocolBase() = default;

void CProtocolBase::OnSent(int) {}
bool CProtocolBase::WantsSentNotice() const
{
    return false;
}
void CProtocolBase::OnOpen() {}
void CProtocolBase::OnClose() {}
void CProtocolBase::OnError(const SPortResult&) {}

int CProtocolBase::Send(CBitStreamO& out)
{
    // A message that did not fit its buffer leaves no frame behind; sending
    // a part of one would only put garbage on the wire.
    if (!m_port || out.IsOverflow() || out.GetPos() < kFrameOverhead * 8)
        return -1;
    return m_port->SendAsync(this, out);
}

wxString CProtocolBase::ErrorText(const SPortResult& result) const
{
    if (m_port)
        return m_port->ErrorText(result);
    if (const char* text = FrameResultText(result.code))
        return wxString::FromAscii(text);
    return wxString::Format("Error %u", static_cast<unsigned>(result.code));
}

CProtocolDummy::CProtocolDummy() : CProtocolBase(nullptr, 0) {}

CProtocolDummy* CProtocolDummy::Instance()
{
    static CProtocolDummy instance;
    return &instance;
}

int CProtocolDummy::Dispatch(CBitStreamI&, const SMsgHeader&)
{
    return 0;
}

int CProtocolDummy::GetId() const
{
    return 0;
}

} // namespace Pryd::Port
