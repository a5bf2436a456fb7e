/*
 * Stores the texts with which a queue entry explains a refused Execute, replacing all three
 * together.
 */
#include "framework/protocolmanager/queueentry.h"

namespace Kolm::ProtocolManager {

void CQueueEntry::SetFailure(const wxString& message, const wxString& caption, const wxString& detail)
{
    m_texts.message = message;
    m_texts.caption = caption;
    m_texts.detail = detail;
}

} // namespace Kolm::ProtocolManager
