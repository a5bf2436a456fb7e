#pragma once

#include <memory>

#include <wx/string.h>

#include "framework/protocol/ui/uiprotocol.h"

namespace Kolm::UIManager {

// What the protocol manager asks of the instrument's display. Each returns
// 0 done (or nothing to do) or 2 refused.
class ICommand
{
public:
    virtual ~ICommand() = default;
    virtual int Info() = 0;
    virtual int Begin() = 0;
    virtual int End() = 0;
    virtual int Text(const wxString& text) = 0;
    virtual int Progress(int value) = 0;
    virtual int ShutdownNoAck() = 0;
};

// The acknowledgements, implemented by the protocol manager: 0 success,
// 1 failure (a refusal by the instrument, no reply in time, or a port error).
class ICallback
{
public:
    virtual ~ICallback() = default;
    virtual void OnInfoDone(int code) = 0;
    virtual void OnBeginDone(int code) = 0;
    virtual void OnEndDone(int code) = 0;
};

// Drives the instrument's display for one connection: brackets each batch
// between a begin and an end, shows short texts that fit the first display
// and sends a text or a progress only when it changes what the display
// shows.
//
// Threads: user-interface thread only, like the protocol it owns.
class CUIManager : public Protocol::UI::IUIFinish, public ICommand
{
public:
    // Creates the UI protocol on the port, which must exist.
    explicit CUIManager(Pryd::Port::CPortBase* port);
    ~CUIManager() override;

    void SetCallback(ICallback* callback) { m_callback = callback; }
    // The next Progress call sends its value whatever it is.
    void ResetProgress() { m_lastProgress = -1; }
    // Shows the text of a command that starts, its progress afresh; a display
    // that already shows that text is left as it is.
    int CommandText(const wxString& text);

    int Info() override;
    int Begin() override;
    int End() override;
    int Text(const wxString& text) override;
    int Progress(int value) override;
    int ShutdownNoAck() override;

    Protocol::UI::CUIProtocol& GetProtocol() { return *m_protocol; }
    int GetWidth() const { return m_width; }
    int GetLines() const { return m_lines; }
    int GetBeginCount() const { return m_beginCount; }

    void OnBegin(bool failed) override;
    void OnEnd(bool failed) override;
    void OnInfo(int result, unsigned count, const Protocol::UI::SDisplay* displays) override;

private:
    // The text as the display shows it, cut for a narrow display; false if it
    // does not fit.
    bool Fit(const wxString& text, wxString* fitted) const;
    bool Shows(const wxString& fitted) const { return m_textShown && fitted == m_shownText; }
    void ForgetText() { m_textShown = false; }

    ICallback* m_callback = nullptr; // not owned
    std::unique_ptr<Protocol::UI::CUIProtocol> m_protocol;
    int m_lastProgress = -1;
    // The last text sent since the last begin or end, while nothing may have
    // changed the display since.
    wxString m_shownText;
    bool m_textShown = false;
    int m_beginCount = 0;
    bool m_shuttingDown = false;
    int m_width = 0;
    int m_lines = 0;
};

} // namespace Kolm::UIManager
