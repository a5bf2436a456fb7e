#include "framework/uimanager/uimanager.h"

namespace Kolm::UIManager {

CUIManager::CUIManager(Pryd::Port::CPortBase* port)
    : m_protocol(std::make_unique<Protocol::UI::CUIProtocol>(port, this))
{}

CUIManager::~CUIManager() = default;

int CUIManager::Info()
{
    return m_protocol->Info() != Protocol::UI::CUIProtocol::Sent ? 2 : 0;
}

int CUIManager::Begin()
{
    ForgetText();
    if (m_protocol->Begin() != Protocol::UI::CUIProtocol::Sent)
        return 2;
    ++m_beginCount;
    return 0;
}

int CUIManager::End()
{
    // The instrument clears its display when the last begin ends.
    ForgetText();
    if (m_protocol->End() != Protocol::UI::CUIProtocol::Sent)
        return 2;
    --m_beginCount;
    return 0;
}

bool CUIManager::Fit(const wxString& text, wxString* fitted) const
{
    wxString copy = text;
    // Narrow one-line displays still get the start of the sync message.
    if (m_lines == 1 && m_width < 16 && copy.StartsWith("Synchronizing"))
        copy.Truncate(static_cast<size_t>(m_width));
    if (copy.length() > static_cast<size_t>(m_width))
        return false;
    *fitted = copy;
    return true;
}

int CUIManager::Text(const wxString& text)
{
    wxString copy;
    if (!Fit(text, &copy))
        return 0;
    // Every file of a transfer starts with the same text: sent again, it would
    // only cost a frame on the link ahead of the file's first request.
    if (Shows(copy))
        return 0;
    if (m_protocol->Text(copy) != Protocol::UI::CUIProtocol::Sent) {
        ForgetText();
        return 2;
    }
    m_shownText = copy;
    m_textShown = true;
    return 0;
}

int CUIManager::CommandText(const wxString& text)
{
    wxString copy;
    if (Fit(text, &copy) && Shows(copy))
        return 0;
    ResetProgress();
    return Text(text);
}

int CUIManager::Progress(int value)
{
    if (value != m_lastProgress) {
        // A refused progress is remembered all the same; the display may then
        // differ from what was sent, so the next command's text goes again
        // and its progress with it.
        if (m_protocol->Progress(value) != Protocol::UI::CUIProtocol::Sent)
            ForgetText();
        m_lastProgress = value;
    }
    return 0;
}

int CUIManager::ShutdownNoAck()
{
    if (m_beginCount > 0) {
        m_shuttingDown = true;
        End();
    }
    return 0;
}

void CUIManager::OnBegin(bool failed)
{
    if (m_callback)
        m_callback->OnBeginDone(failed ? 1 : 0);
}

void CUIManager::OnEnd(bool failed)
{
    if (m_shuttingDown)
        return;
    if (m_callback)
        m_callback->OnEndDone(failed ? 1 : 0);
}

void CUIManager::OnInfo(int result, unsigned count, const Protocol::UI::SDisplay* displays)
{
    if (result == 0 && count > 0) {
        m_width = displays[0].width;
        m_lines = displays[0].lines;
    }
    if (m_callback)
        m_callback->OnInfoDone(result);
}

} // namespace Kolm::UIManager
