/*
 * Answers the computer's instrument-control requests from state kept in memory: the instrument's
 * name, parameter values and one note map per map number. Each handler updates or looks up that
 * state, then sends its acknowledgement or reply through SendMsg, with all of them sharing the
 * m_packet buffer. Stroke works the other way, sending key strokes unasked once the computer has
 * enabled them.
 */
#include "simulator/instrctrlinstrument.h"

#include "simulator/sendmsg.h"

namespace Sim {

namespace IC = Pryd::Protocol::InstrCtrl;

CInstrCtrlInstrument::CInstrCtrlInstrument(Pryd::Port::CPortBase* port, uint32_t version, const std::string& instrument)
    : CInstrCtrlBase(port, version), m_instrument(instrument), m_packet(1024)
{
    port->Register(this);
}

CInstrCtrlInstrument::~CInstrCtrlInstrument()
{
    if (m_port)
        m_port->Unregister(this);
}

void CInstrCtrlInstrument::OnReqSetInstr(const IC::CReqSetInstr& msg)
{
    m_instrument = msg.m_text.m_text;
    IC::CAckSetInstr r(*this);
    SendMsg(*this, r, m_packet);
}

void CInstrCtrlInstrument::OnQryGetInstr(const IC::CQryGetInstr&)
{
    IC::CRpyGetInstr r(*this);
    r.m_text.Set(m_instrument.c_str());
    SendMsg(*this, r, m_packet);
}

void CInstrCtrlInstrument::OnReqSetInstrParam(const IC::CReqSetInstrParam& msg)
{
    m_instrParams[msg.m_param] = msg.m_value;
    IC::CAckSetInstrParam r(*this);
    SendMsg(*this, r, m_packet);
}

void CInstrCtrlInstrument::OnQryGetInstrParam(const IC::CQryGetInstrParam& msg)
{
    IC::CRpyGetInstrParam r(*this);
    r.m_byte = msg.m_param;
    // Looked up with find, so asking for a parameter that was never set answers 0 and adds no
    // entry.
    auto it = m_instrParams.find(msg.m_param);
    r.m_value = it == m_instrParams.end() ? 0 : it->second;
    SendMsg(*this, r, m_packet);
}

void CInstrCtrlInstrument::OnReqSetNoteParam(const IC::CReqSetNoteParam& msg)
{
    IC::CAckSetNoteParam r(*this);
    // The range check comes before the map is touched, so a refused note answers status 1 and
    // creates no map.
    if (msg.m_byte2 < IC::kNoteCount) {
        auto& map = m_noteMaps[msg.m_byte1];
        // Gives a new map its full length and leaves an existing one as it is. The queries rely on
        // every stored map holding exactly kNoteCount values.
        map.resize(IC::kNoteCount);
        map[msg.m_byte2] = msg.m_value;
    } else {
        r.m_status = 1;
    }
    SendMsg(*this, r, m_packet);
}

void CInstrCtrlInstrument::OnQryGetNoteParam(const IC::CQryGetNoteParam& msg)
{
    IC::CRpyGetNoteParam r(*this);
    r.m_byte = msg.m_byte1;
    auto it = m_noteMaps.find(msg.m_byte1);
    // An unknown map or a note out of range leaves m_value as the reply's constructor set it; no
    // error status is sent.
    if (it != m_noteMaps.end() && msg.m_byte2 < IC::kNoteCount)
        r.m_value = it->second[msg.m_byte2];
    SendMsg(*this, r, m_packet);
}

void CInstrCtrlInstrument::OnReqSetNoteParamMap(const IC::CReqSetNoteParamMap& msg)
{
    m_noteMaps[msg.m_byte].assign(msg.m_map, msg.m_map + IC::kNoteCount);
    IC::CAckSetNoteParamMap r(*this);
    SendMsg(*this, r, m_packet);
}

void CInstrCtrlInstrument::OnQryGetNoteParamMap(const IC::CQryGetNoteParamMap& msg)
{
    IC::CRpyGetNoteParamMap r(*this);
    r.m_byte = msg.m_byte;
    auto it = m_noteMaps.find(msg.m_byte);
    if (it != m_noteMaps.end())
        std::copy(it->second.begin(), it->second.end(), r.m_map);
    SendMsg(*this, r, m_packet);
}

void CInstrCtrlInstrument::OnReqStrokeEnable(const IC::CReqStrokeEnable& msg)
{
    m_strokes = msg.m_enable;
    IC::CAckStrokeEnable r(*this);
    SendMsg(*this, r, m_packet);
}

bool CInstrCtrlInstrument::Stroke(int key, int velocity)
{
    if (!m_strokes)
        return false;
    IC::CStroke s(*this);
    // Only the low eight bits go out: key 300 would be sent as 44.
    s.m_a = uint8_t(key);
    s.m_b = uint8_t(velocity);
    // The count advances before sending, so a stroke that fails to go out still uses up its
    // number.
    s.m_d = ++m_strokeCount;
    return SendMsg(*this, s, m_packet) >= 0;
}

} // namespace Sim
