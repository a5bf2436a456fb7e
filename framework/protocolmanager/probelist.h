#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <wx/string.h>

namespace Kolm::ProtocolManager {

// One row of the instrument list.
struct SProbeListItem
{
    int32_t slot = -1; // USB slot index of the device
    wxString text;
    bool selected = false; // the connected instrument
    bool compatible = false;
};

// What the instrument list tells the multi-device port manager.
class IProbeDialog
{
public:
    virtual ~IProbeDialog() = default;
    virtual void OnDeviceChosen(int32_t slot) = 0;
    virtual void OnDialogClosed() = 0;
};

// The instrument list as the port manager drives it; the application shows
// it as a dialog, tests record it.
class IProbeList
{
public:
    virtual ~IProbeList() = default;
    virtual void ClearDevices() = 0;
    virtual void AddDevice(const SProbeListItem& item) = 0;
    // Returns when the user has closed the list (a modal dialog).
    virtual void RunModal() = 0;
    virtual void HideList() = 0;
    virtual bool IsListShown() const = 0;
};

// Makes the list for a port manager; the list reports to callback.
using ProbeListMaker = std::function<std::unique_ptr<IProbeList>(IProbeDialog* callback)>;

} // namespace Kolm::ProtocolManager
