#pragma once

#include <functional>

#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>

#include "framework/protocolmanager/iportmanager.h"
#include "framework/protocolmanager/portmanagerbase.h"
#include "framework/protocolmanager/probe.h"
#include "framework/protocolmanager/probelist.h"
#include "framework/usb/devicefilter.h"

namespace Kolm {
namespace USB {
class CFactory;
}

namespace ProtocolManager {

// The port manager for several attached instruments: up to ten probes wait
// for devices and identify them; one compatible instrument is connected at
// once, several are offered in a list for the user to choose from. The
// instrument that was connected is connected again by itself when it comes
// back; until then other devices are only listed.
//
// GUI thread only. Nothing that deletes probes or opens the list runs inside
// a probe's own report: such steps are deferred until the report returned.
class CPortManagerMulti : public wxEvtHandler, public CPortManagerBase, public IProbe, public IProbeDialog
{
public:
    static const int kMaxProbes = 10;
    static const int kDecideDelayMs = 500;
    static const int kSwitchDelayMs = 50;

    CPortManagerMulti(IPortManager* manager, const USB::SDeviceFilter& filter, const ProbeListMaker& makeList);
    ~CPortManagerMulti() override;

    Port::CPortUSB* GetPort() override;
    const USB::SInstrumentInfo& GetInstrumentInfo() const override;
    void SelectDevice() override;
    void ContinueAfterQuit() override;
    void Disconnect() override;
    void MarkRefused(const wxString& reason) override;

    void OnProbeResult(CProbe* probe, int result) override;
    void OnProbeClosed(CProbe* probe) override;
    void OnDeviceChosen(int32_t slot) override;
    void OnDialogClosed() override;

    // The row text of a finished probe.
    static wxString RowText(const CProbe& probe);
    // "v3.01 b7" for OS 301 build 7, "v3.00" for OS 300.
    static wxString VersionText(const USB::SUSBDeviceInfo& device);
    static wxString InUseText();
    static wxString RefusedText(const wxString& reason);

    // Tests.
    size_t GetProbeCount() const { return m_probes.size(); }
    USB::CFactory* GetFactory() const { return m_factory.get(); }
    void SetProtocolListTimeout(int ms) { m_protocolListTimeoutMs = ms; }

private:
    enum EReason { ReasonNone = 0, ReasonDecide = 1, ReasonConnectChosen = 2 };

    void EnsureProbes();
    void DeleteAllProbes();
    void DeleteProbesExcept(CProbe* keep, bool keepRefused = true);
    void ConnectProbe(CProbe* probe);
    void UpdateProbeList();
    void StartTimer(int reason, int ms);
    void OnTimer(wxTimerEvent& event);
    bool Owns(const CProbe* probe) const;
    void ShowList();
    void MarkProbeRefused(CProbe& probe, const wxString& reason);
    // The refusal of the probe's instrument, or null.
    const wxString* RefusalOf(const CProbe& probe) const;

    wxTimer m_timer;
    int m_reason = ReasonNone;
    IPortManager* m_manager;
    std::unique_ptr<USB::CFactory> m_factory;
    std::vector<std::unique_ptr<CProbe>> m_probes;
    USB::SDeviceFilter m_filter;
    CProbe* m_connected = nullptr;
    bool m_announced = false; // the protocol manager was told of m_connected
    std::unique_ptr<IProbeList> m_list;
    int32_t m_chosenSlot = -1;
    std::unique_ptr<USB::SInstrumentInfo> m_remembered;
    std::unique_ptr<Port::CPortUSB> m_noPort;
    int m_protocolListTimeoutMs = 0;
    // Instruments the protocol manager refused, by product id and serial
    // number, with their row texts; kept until the instrument is unplugged.
    struct SRefused
    {
        int productId;
        wxString serial;
        wxString text;
    };
    std::vector<SRefused> m_refused;
    bool m_listRunning = false;        // inside the list's modal run
    std::function<void()> m_afterList; // what comes once that run returned
};

} // namespace ProtocolManager
} // namespace Kolm
