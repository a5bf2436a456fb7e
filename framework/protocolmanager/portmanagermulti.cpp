#include "framework/protocolmanager/portmanagermulti.h"

#include <algorithm>

#include "framework/port/portusb.h"
#include "framework/usb/factory.h"
#include "framework/usb/usbman.h"
#include "framework/usb/usbresult.h"

namespace Kolm::ProtocolManager {

CPortManagerMulti::CPortManagerMulti(IPortManager* manager, const USB::SDeviceFilter& filter,
                                     const ProbeListMaker& makeList)
    : m_timer(this), m_manager(manager), m_filter(filter)
{
    Bind(wxEVT_TIMER, &CPortManagerMulti::OnTimer, this);
    try {
        m_factory.reset(new USB::CFactory(this, -1));
    } catch (const USB::XUSBException&) {
        // Without a USB layer no device is ever probed.
    }
    if (makeList)
        m_list = makeList(this);
    EnsureProbes();
}

CPortManagerMulti::~CPortManagerMulti()
{
    m_timer.Stop();
    m_remembered.reset();
    m_connected = nullptr;
    m_probes.clear();
    m_noPort.reset();
    m_factory.reset();
    m_list.reset();
}

Port::CPortUSB* CPortManagerMulti::GetPort()
{
    if (m_connected)
        return m_connected->GetPort();
    // A port that never opens anything stands for "no instrument".
    if (!m_noPort)
        m_noPort.reset(new Port::CPortUSB(nullptr, this));
    return m_noPort.get();
}

const USB::SInstrumentInfo& CPortManagerMulti::GetInstrumentInfo() const
{
    return m_connected ? m_connected->GetInstrumentInfo() : EmptyInstrumentInfo();
}

void CPortManagerMulti::EnsureProbes()
{
    if (!m_factory)
        return;
    while (m_probes.size() < kMaxProbes) {
        m_probes.emplace_back(new CProbe(this, m_factory.get()));
        if (m_protocolListTimeoutMs > 0)
            m_probes.back()->SetProtocolListTimeout(m_protocolListTimeoutMs);
    }
}

void CPortManagerMulti::DeleteAllProbes()
{
    DeleteProbesExcept(nullptr, false);
}

void CPortManagerMulti::DeleteProbesExcept(CProbe* keep, bool keepRefused)
{
    // A refused probe holds no device; it keeps its row in the list.
    auto gone = std::remove_if(m_probes.begin(), m_probes.end(), [keep, keepRefused](const std::unique_ptr<CProbe>& p) {
        return p.get() != keep && !(keepRefused && p->GetState() == CProbe::StateAccessDenied);
    });
    m_probes.erase(gone, m_probes.end());
    if (m_connected && m_connected != keep) {
        m_connected = nullptr;
        m_announced = false;
    }
}

bool CPortManagerMulti::Owns(const CProbe* probe) const
{
    for (const auto& p : m_probes) {
        if (p.get() == probe)
            return true;
    }
    return false;
}

void CPortManagerMulti::SelectDevice()
{
    DeleteProbesExcept(m_connected);
    EnsureProbes();
    UpdateProbeList();
    ShowList();
}

void CPortManagerMulti::ShowList()
{
    if (!m_list || m_list->IsListShown())
        return;
    m_listRunning = true;
    m_list->RunModal();
    m_listRunning = false;
    if (m_afterList) {
        const std::function<void()> next = std::move(m_afterList);
        m_afterList = nullptr;
        next();
    }
}

void CPortManagerMulti::ContinueAfterQuit()
{
    StartTimer(ReasonConnectChosen, kSwitchDelayMs);
}

void CPortManagerMulti::Disconnect()
{
    if (!m_connected)
        return;
    CProbe* old = m_connected;
    old->GetPort()->Close();
    m_connected = nullptr;
    if (m_announced) {
        m_announced = false;
        m_manager->OnDisconnected();
    }
    m_probes.erase(std::remove_if(m_probes.begin(), m_probes.end(),
                                  [old](const std::unique_ptr<CProbe>& p) { return p.get() == old; }),
                   m_probes.end());
    m_remembered.reset();
    UpdateProbeList();
}

void CPortManagerMulti::MarkRefused(const wxString& reason)
{
    if (m_connected)
        MarkProbeRefused(*m_connected, reason);
}

void CPortManagerMulti::MarkProbeRefused(CProbe& probe, const wxString& reason)
{
    const USB::SInstrumentInfo& info = probe.GetInstrumentInfo();
    m_refused.push_back({info.GetProductId(), info.GetSerialNumber(), RefusedText(reason)});
    probe.SetCompatible(false);
    probe.SetText(m_refused.back().text);
}

const wxString* CPortManagerMulti::RefusalOf(const CProbe& probe) const
{
    const USB::SInstrumentInfo& info = probe.GetInstrumentInfo();
    for (const SRefused& refused : m_refused)
        if (refused.productId == info.GetProductId() && refused.serial == info.GetSerialNumber())
            return &refused.text;
    return nullptr;
}

wxString CPortManagerMulti::RefusedText(const wxString& reason)
{
    return "Refused: " + reason;
}

void CPortManagerMulti::StartTimer(int reason, int ms)
{
    // A probe reporting late must not replace the connect of the chosen
    // instrument.
    if (reason == ReasonDecide && m_reason == ReasonConnectChosen && m_timer.IsRunning())
        return;
    m_reason = reason;
    m_timer.StartOnce(ms);
}

void CPortManagerMulti::OnProbeResult(CProbe* probe, int result)
{
    // A refused port retries and reports the same refusal again; that news
    // must not put off the decision again and again.
    const bool refusedAgain = result == ResultInUse && probe->GetText() == InUseText();
    bool compatible = false;
    wxString text;
    if (probe->IsFinished() && result == ResultProtocolList) {
        const USB::SInstrumentInfo& info = probe->GetInstrumentInfo();
        compatible = true;
        text = "Incompatible: ";
        if (!m_filter.HasProduct(info.GetProductId())) {
            compatible = false;
            text += " Product does not match.";
        }
        if (info.IsDriverTooOld()) {
            compatible = false;
            text += " USB driver is too old.";
        }
        if (info.GetInterfaceType() != 0) {
            compatible = false;
            text += " Interface type is unknown.";
        }
        // Connecting it again would only be refused again.
        if (const wxString* refusal = compatible ? RefusalOf(*probe) : nullptr) {
            compatible = false;
            text = *refusal;
        }
    } else {
        switch (result) {
        case ResultTimeout: text = "Error: Probe timeout"; break;
        case ResultUnknownInterface: text = "Error: Unknown interface"; break;
        case ResultInUse: text = InUseText(); break;
        default: text = "Error: Unknown error"; break;
        }
    }
    probe->SetCompatible(compatible);
    probe->SetText(compatible ? wxString() : text);
    UpdateProbeList();
    if (refusedAgain)
        return;

    const bool listShown = m_list && m_list->IsListShown();
    if (m_remembered && !listShown) {
        // While the instrument that was connected may come back, other
        // devices wait in the list for the user: deciding over them would
        // connect whichever one is left the moment the instrument is unplugged.
        const USB::SInstrumentInfo& info = probe->GetInstrumentInfo();
        if (info.GetProductId() != m_remembered->GetProductId() ||
            info.GetSerialNumber() != m_remembered->GetSerialNumber())
            return;
        // It comes back without the user choosing it only when it answers as
        // it should; otherwise it is decided over like any other device.
        if (result == ResultProtocolList && compatible) {
            // The probe is inside its own report: connect once it returned.
            CallAfter([this, probe] {
                if (Owns(probe) && probe->IsFinished())
                    ConnectProbe(probe);
            });
            return;
        }
    }
    StartTimer(ReasonDecide, kDecideDelayMs);
}

void CPortManagerMulti::OnProbeClosed(CProbe* probe)
{
    // A refused instrument that goes away is forgotten: plugged in again, it
    // is tried again.
    if (probe != m_connected && Owns(probe) && probe->GetInstrumentInfo().GetProductId() >= 0) {
        const USB::SInstrumentInfo& info = probe->GetInstrumentInfo();
        m_refused.erase(std::remove_if(m_refused.begin(), m_refused.end(),
                                       [&](const SRefused& r) {
                                           return r.productId == info.GetProductId() &&
                                               r.serial == info.GetSerialNumber();
                                       }),
                        m_refused.end());
    }
    UpdateProbeList();
    if (probe == m_connected) {
        // The probe and the remembered instrument stay, so that the same
        // instrument is connected again when it comes back.
        if (m_announced) {
            m_announced = false;
            m_manager->OnDisconnected();
        }
        EnsureProbes();
    }
}

void CPortManagerMulti::OnTimer(wxTimerEvent&)
{
    const int reason = m_reason;
    m_reason = ReasonNone;
    if (reason == ReasonDecide) {
        if (m_list && m_list->IsListShown())
            return;
        // Once an instrument is connected or chosen, probes that report later
        // do not ask again; the user opens the list when wanted.
        if ((m_connected && m_announced) || m_chosenSlot >= 0)
            return;
        // A device still answering is not decided over: its report starts
        // the wait again. Deciding now would list the one instrument there
        // is, because it was slower than a device that refused at once.
        for (const auto& p : m_probes) {
            if (p->GetState() == CProbe::StateAsking)
                return;
        }
        CProbe* only = nullptr;
        int count = 0;
        for (const auto& p : m_probes) {
            if (p->IsFinished() && p->IsCompatible()) {
                only = p.get();
                ++count;
            }
        }
        if (count == 1)
            ConnectProbe(only);
        else
            ShowList();
    } else if (reason == ReasonConnectChosen) {
        const int32_t chosen = m_chosenSlot;
        m_chosenSlot = -1;
        for (const auto& p : m_probes) {
            if (p->IsFinished() && static_cast<int8_t>(p->GetInstrumentInfo().GetSlotIndex()) == chosen) {
                ConnectProbe(p.get());
                return;
            }
        }
    }
}

void CPortManagerMulti::ConnectProbe(CProbe* probe)
{
    if (m_list)
        m_list->HideList();
    if (probe == m_connected) {
        // The instrument came back on the very probe that served it: keep the
        // probe, but end the old connection for the protocol manager.
        if (m_announced) {
            m_announced = false;
            m_manager->OnDisconnected();
        }
    } else {
        Disconnect();
    }
    DeleteProbesExcept(probe);
    m_connected = probe;
    m_remembered.reset(new USB::SInstrumentInfo(probe->GetInstrumentInfo()));
    m_announced = true;
    m_manager->OnConnected();
}

wxString CPortManagerMulti::VersionText(const USB::SUSBDeviceInfo& device)
{
    wxString text = wxString::Format("v%.2f", device.GetOSVersion() / 100.0);
    if (device.GetOSVersion() % 2 == 1)
        text += wxString::Format(" b%d", device.GetOSBuild());
    return text;
}

wxString CPortManagerMulti::RowText(const CProbe& probe)
{
    if (!probe.IsOpen())
        return probe.GetText();
    const USB::SInstrumentInfo& info = probe.GetInstrumentInfo();
    wxString text = wxString::Format("%s (%s)", info.GetProductName(), VersionText(info));
    if (!probe.IsCompatible())
        text += wxString::Format(" %s", probe.GetText());
    return text;
}

void CPortManagerMulti::UpdateProbeList()
{
    if (!m_list)
        return;
    m_list->ClearDevices();
    std::vector<int32_t> listed;
    for (const auto& p : m_probes) {
        if (!p->IsFinished())
            continue;
        SProbeListItem item;
        item.slot = static_cast<int8_t>(p->GetInstrumentInfo().GetSlotIndex());
        item.selected = p.get() == m_connected;
        item.compatible = p->IsCompatible();
        item.text = RowText(*p);
        listed.push_back(item.slot);
        m_list->AddDevice(item);
    }
    // A device another application holds is refused once, when it is first
    // opened; probes made later pass it by. The USB layer keeps the mark.
    USB::CUSBMan* usb = m_factory ? m_factory->GetManager() : nullptr;
    if (!usb)
        return;
    for (int slot = 0; slot < usb->GetSlotCount(); ++slot) {
        const USB::SUSBDeviceInfo* device = usb->GetDeviceInfo(slot);
        if (!device || !device->IsInUse() || std::find(listed.begin(), listed.end(), slot) != listed.end())
            continue;
        SProbeListItem item;
        item.slot = slot;
        item.text = InUseText();
        m_list->AddDevice(item);
    }
}

wxString CPortManagerMulti::InUseText()
{
    return "Error: Device opened by another application";
}

void CPortManagerMulti::OnDeviceChosen(int32_t slot)
{
    if (m_connected && slot == static_cast<int8_t>(m_connected->GetInstrumentInfo().GetSlotIndex())) {
        OnDialogClosed();
        return;
    }
    // A working connection is not given up for an instrument that would be
    // refused: the reason is told, and the list comes back with that
    // instrument marked and the connected one still connected.
    if (m_connected && m_announced) {
        for (const auto& p : m_probes) {
            if (!p->IsFinished() || static_cast<int8_t>(p->GetInstrumentInfo().GetSlotIndex()) != slot)
                continue;
            wxString caption, text;
            if (!m_manager->Refuses(p->GetInstrumentInfo(), caption, text))
                break;
            MarkProbeRefused(*p, caption);
            UpdateProbeList();
            // Once the list's own modal run has returned: the box is answered
            // before the list comes back.
            auto tell = [this, caption, text] {
                m_manager->ShowMessage(text, caption);
                UpdateProbeList();
                ShowList();
            };
            if (m_listRunning)
                m_afterList = tell;
            else
                CallAfter(tell);
            return;
        }
    }
    m_chosenSlot = slot;
    m_manager->RequestQuit();
}

void CPortManagerMulti::OnDialogClosed()
{
    if (!m_connected)
        DeleteAllProbes();
}

} // namespace Kolm::ProtocolManager
