#pragma once

#include <wx/string.h>

namespace Kolm::USB {
class SInstrumentInfo;
} // namespace Kolm::USB

namespace Kolm::ProtocolManager {

// What the port manager tells the protocol manager; all calls come on the
// user-interface thread.
class IPortManager
{
public:
    virtual ~IPortManager() = default;
    virtual void OnConnected() = 0;
    virtual void OnDisconnected() = 0;
    virtual void SetStatusText(const wxString& text) = 0;
    virtual void ShowMessage(const wxString& text, const wxString& caption) = 0;
    virtual void RequestQuit() = 0;
    // Whether the instrument would be refused once connected, with the box
    // (caption and text) that says why. Asked before a working connection
    // is given up for another instrument.
    virtual bool Refuses(const USB::SInstrumentInfo&, wxString&, wxString&) { return false; }
};

} // namespace Kolm::ProtocolManager
