#pragma once

// The instrument's side of the instrument-control protocol: the instrument
// text, instrument and note parameters, and stroke reports while they are
// switched on.
//
// Threads: the instrument's thread, under its lock.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shared/protocol/instrctrl/instrctrlbase.h"

namespace Sim {

class CInstrCtrlInstrument : public Pryd::Protocol::InstrCtrl::CInstrCtrlBase
{
public:
    CInstrCtrlInstrument(Pryd::Port::CPortBase* port, uint32_t version, const std::string& instrument);
    ~CInstrCtrlInstrument() override;

    // Reports one key stroke when stroke reports are on; false otherwise.
    bool Stroke(int key, int velocity);

    void OnReqSetInstr(const Pryd::Protocol::InstrCtrl::CReqSetInstr& msg) override;
    void OnQryGetInstr(const Pryd::Protocol::InstrCtrl::CQryGetInstr& msg) override;
    void OnReqSetInstrParam(const Pryd::Protocol::InstrCtrl::CReqSetInstrParam& msg) override;
    void OnQryGetInstrParam(const Pryd::Protocol::InstrCtrl::CQryGetInstrParam& msg) override;
    void OnReqSetNoteParam(const Pryd::Protocol::InstrCtrl::CReqSetNoteParam& msg) override;
    void OnQryGetNoteParam(const Pryd::Protocol::InstrCtrl::CQryGetNoteParam& msg) override;
    void OnReqSetNoteParamMap(const Pryd::Protocol::InstrCtrl::CReqSetNoteParamMap& msg) override;
    void OnQryGetNoteParamMap(const Pryd::Protocol::InstrCtrl::CQryGetNoteParamMap& msg) override;
    void OnReqStrokeEnable(const Pryd::Protocol::InstrCtrl::CReqStrokeEnable& msg) override;

private:
    std::string m_instrument;
    std::map<int, int32_t> m_instrParams;
    std::map<int, std::vector<int32_t>> m_noteMaps; // per parameter, 128 notes
    bool m_strokes = false;
    uint32_t m_strokeCount = 0;
    std::vector<uint8_t> m_packet;
};

} // namespace Sim
