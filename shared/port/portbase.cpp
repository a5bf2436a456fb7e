/*
 * Keeps the table that maps protocol ids 0 to 15 to handlers, where an empty entry holds the
 * shared dummy instead of null. Frame dispatch and the notify loops can therefore call through an
 * entry without testing it. Registering and unregistering only swap pointers in the table, so a
 * handler must stay alive while it is entered. Error texts come from the frame-layer list first
 * and from the concrete port for other codes.
 */
#include "shared/port/portbase.h"

#include "shared/port/protocolbase.h"

namespace Pryd::Port {

namespace {

bool ValidId(int id)
{
    return id >= 0 && id < kProtocolCount;
}

} // namespace

const char* FrameResultText(uint32_t code)
{
    static const char* const texts[] = {
        nullptr,
        "Port failure",
        "Message CRC error",
        "Buffer size error",
        "Unknown protocol",
        "Unregistered protocol",
        "Send failed",
        "Unknown message",
    };
    // Code 0 has no text either, so ErrorText passes success on to ErrorTextEx.
    if (code >= 1 && code < sizeof(texts) / sizeof(texts[0]))
        return texts[code];
    return nullptr;
}

CPortBase::CPortBase()
{
    for (auto& entry : m_protocols)
        entry = CProtocolDummy::Instance();
}

CPortBase::~CPortBase() = default;

int CPortBase::Register(CProtocolBase* protocol)
{
    if (!protocol)
        return -1;
    const int id = protocol->GetId();
    if (!ValidId(id))
        return -1;
    m_protocols[id] = protocol;
    return id;
}

int CPortBase::Unregister(CProtocolBase* protocol)
{
    if (!protocol)
        return -1;
    const int id = protocol->GetId();
    if (!ValidId(id))
        return -1;
    // A protocol replaced by a newer one with the same id must not knock its
    // successor out of the table when it goes away.
    if (m_protocols[id] == protocol)
        m_protocols[id] = CProtocolDummy::Instance();
    // The id comes back even when a successor held the entry and nothing was changed.
    return id;
}

wxString CPortBase::ErrorText(const SPortResult& result) const
{
    if (const char* text = FrameResultText(result.code))
        return wxString::FromAscii(text);
    return ErrorTextEx(result);
}

bool CPortBase::IsRegistered(const CProtocolBase* protocol) const
{
    if (!protocol)
        return false;
    // Pointers are compared, not ids, so a handler that was replaced counts as unregistered.
    for (const auto* entry : m_protocols)
        if (entry == protocol)
            return true;
    return false;
}

CProtocolBase* CPortBase::GetProtocol(int id) const
{
    // An unused id from 0 to 15 gives the dummy; null means the id is out of range.
    return ValidId(id) ? m_protocols[id] : nullptr;
}

void CPortBase::NotifyOpen()
{
    for (auto* entry : m_protocols)
        entry->OnOpen();
}

void CPortBase::NotifyClose()
{
    for (auto* entry : m_protocols)
        entry->OnClose();
}

void CPortBase::NotifyError(const SPortResult& result)
{
    for (auto* entry : m_protocols)
        entry->OnError(result);
}

} // namespace Pryd::Port
