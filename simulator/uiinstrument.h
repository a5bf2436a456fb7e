#pragma once

// The instrument's side of the UI protocol: one display of two lines, begin
// and end of the computer's work (nested), and the texts and progress the
// computer shows on it.
//
// Threads: the instrument's thread, under its lock.

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/ui/uibase.h"

namespace Sim {

class IInstrumentHooks;

class CUIInstrument : public Pryd::Protocol::UI::CUIBase
{
public:
    CUIInstrument(Pryd::Port::CPortBase* port, IInstrumentHooks& hooks);
    ~CUIInstrument() override;

    int GetDepth() const { return m_depth; }
    const std::string& GetText() const { return m_text; }
    int GetProgress() const { return m_progress; }

    void OnQryInfo(const Pryd::Protocol::UI::CQryInfo& msg) override;
    void OnReqBegin(const Pryd::Protocol::UI::CReqBegin& msg) override;
    void OnReqEnd(const Pryd::Protocol::UI::CReqEnd& msg) override;
    void OnReqText(const Pryd::Protocol::UI::CReqText& msg) override;
    void OnReqProgress(const Pryd::Protocol::UI::CReqProgress& msg) override;

private:
    IInstrumentHooks& m_hooks;
    int m_depth = 0; // begins not yet ended
    std::string m_text;
    int m_progress = -1;
    std::vector<uint8_t> m_packet;
};

} // namespace Sim
