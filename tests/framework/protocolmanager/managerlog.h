/*
 * Keeps an ordered text record of what a port manager tells its owner, so that tests can wait for,
 * count or compare the calls.
 */
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "framework/protocolmanager/iportmanager.h"

namespace ProtocolManagerTest {

// The port manager's owner: keeps what it was told, one line a call.
class CManagerLog : public Kolm::ProtocolManager::IPortManager
{
public:
    void OnConnected() override { calls.push_back("connected"); }
    void OnDisconnected() override { calls.push_back("disconnected"); }
    void SetStatusText(const wxString& text) override { calls.push_back("status:" + text.ToStdString()); }
    // Only the caption is kept; a test cannot check the body text through this log.
    void ShowMessage(const wxString&, const wxString& caption) override
    {
        calls.push_back("box:" + caption.ToStdString());
    }
    void RequestQuit() override { calls.push_back("quit"); }
    // Matches whole lines, not prefixes: "box:" alone counts nothing, the full caption must
    // follow.
    int Count(const std::string& what) const
    {
        int n = 0;
        for (auto& c : calls)
            n += c == what;
        return n;
    }
    std::vector<std::string> calls;
};

} // namespace ProtocolManagerTest
