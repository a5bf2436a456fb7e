/*
 * Passes transfer events on to the base class fan-out and mirrors part of them in the main
 * window's progress object, which may be null. Both status handlers end in ReportStatus, which
 * reacts to two status values and ignores the rest. The last error text ties the calls together:
 * failed updates and stops store it, and a recovery failure builds its message from it.
 */
#include "framework/protocolmanager/notifyer.h"

#include "framework/windowapi/windowprogress.h"

namespace Kolm::ProtocolManager {

using Kolm::FileManager::StatusRecoveryFailed;
using Kolm::FileManager::StatusStopped;

void CNotifyer::OnPartitionStatus(int partition, int status, int otherStatus, const wxString& text)
{
    Kolm::FileManager::CNotifyer::OnPartitionStatus(partition, status, otherStatus, text);
    ReportStatus(status, text);
}

void CNotifyer::OnStatus(int partition, int status, const wxString& text)
{
    Kolm::FileManager::CNotifyer::OnStatus(partition, status, text);
    ReportStatus(status, text);
}

bool CNotifyer::OnProgress(int partition, int type, const Kolm::FileManager::SProgressInfo& info)
{
    const bool pages = Kolm::FileManager::CNotifyer::OnProgress(partition, type, info);
    bool window = false;
    if (m_progress) {
        WindowApi::SProgressRecord record;
        record.percent = info.queuePercent;
        record.rateKBs = info.rate;
        record.estimateValid = info.estimateValid;
        record.secondsLeft = info.secondsLeft;
        window = m_progress->ShowProgress(record);
    }
    return pages || window;
}

void CNotifyer::OnPartitionUpdated(int partition, int resultClass, const Kolm::Protocol::FileTransfer::SPartInfo& info,
                                   const Kolm::Protocol::FileTransfer::FileMap& files, const wxString& text,
                                   bool localUpdate)
{
    // Result class 0 leaves the earlier error text in place.
    if (resultClass != 0)
        m_lastError = text;
    Kolm::FileManager::CNotifyer::OnPartitionUpdated(partition, resultClass, info, files, text, localUpdate);
}

void CNotifyer::ReportStatus(int status, const wxString& text)
{
    if (status == StatusStopped) {
        m_lastError = text;
        if (m_progress)
            m_progress->SetStatusText(text);
    } else if (status == StatusRecoveryFailed) {
        // The stored error is read before the assignment replaces it: "Reconnect" arriving after
        // "Timeout" gives "Reconnect", a blank line, then "Error: Timeout".
        m_lastError = wxString::Format(wxT("%s\n\nError: %s"), text, m_lastError);
        if (m_progress)
            m_progress->ShowMessage(m_lastError, wxT("Error"));
    }
}

} // namespace Kolm::ProtocolManager
