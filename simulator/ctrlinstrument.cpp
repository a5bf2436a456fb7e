/*
 * Answers two Ctrl queries from values held in the object: a table of 16 protocol versions, set by
 * the constructor and SetProtocol, and the OS version and build given at construction. Both
 * replies are sent through the one buffer m_packet.
 */
#include "simulator/ctrlinstrument.h"

#include "simulator/sendmsg.h"

namespace Sim {

namespace Ctrl = Pryd::Protocol::Ctrl;

CCtrlInstrument::CCtrlInstrument(Pryd::Port::CPortBase* port, uint16_t osVersion, uint16_t osBuild)
    : CCtrlBase(port), m_os(osVersion), m_build(osBuild), m_packet(512)
{
    // A negative entry means absent; 0 would be listed as present.
    for (int& v : m_versions)
        v = -1;
    m_versions[Ctrl::kProtocolId] = int(Ctrl::kVersion);
    port->Register(this);
}

CCtrlInstrument::~CCtrlInstrument()
{
    if (m_port)
        m_port->Unregister(this);
}

void CCtrlInstrument::SetProtocol(int id, int version)
{
    if (id >= 0 && id < 16)
        m_versions[id] = version;
}

void CCtrlInstrument::OnQryProtocol(const Ctrl::CQryProtocol&)
{
    Ctrl::CRpyProtocol r(*this);
    for (int id = 0; id < 16; ++id) {
        r.m_present[id] = m_versions[id] >= 0;
        r.m_version[id] = m_versions[id] >= 0 ? m_versions[id] : 0;
    }
    SendMsg(*this, r, m_packet);
}

void CCtrlInstrument::OnQryVersion(const Ctrl::CQryVersion&)
{
    Ctrl::CRpyVersion r(*this);
    // The version is held in hundredths: 123 goes out as 1 and 23.
    r.m_byte1 = uint8_t(m_os / 100);
    r.m_byte2 = uint8_t(m_os % 100);
    r.m_word1 = m_build;
    SendMsg(*this, r, m_packet);
}

} // namespace Sim
