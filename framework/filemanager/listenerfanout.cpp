/*
 * Forwards reports to the one bound listener, testing the pointer on each call, and packs file and
 * partition results alike into an SCommandResult first.
 */
#include "framework/filemanager/listenerfanout.h"

namespace Kolm::FileManager {

void CListenerFanOut::Status(int status, const wxString& text)
{
    // A CNotifyer bound as the listener takes kAllPartitions as a match for every slot.
    if (m_listener)
        m_listener->OnStatus(kAllPartitions, status, text);
}

void CListenerFanOut::Command(int partition, int type, const wxString& text)
{
    if (m_listener)
        m_listener->OnCommand(partition, type, text);
}

bool CListenerFanOut::Progress(int partition, int type, const SProgressInfo& info)
{
    // Without a listener the short circuit gives false, so nothing is cancelled.
    return m_listener && m_listener->OnProgress(partition, type, info);
}

void CListenerFanOut::FileResult(int type, int resultClass, const SFileId& file, const wxString& message,
                                 const wxString& extra)
{
    if (!m_listener)
        return;
    // The record lives only for the duration of the call; a listener that needs it later must copy
    // it.
    SCommandResult r;
    r.type = type;
    r.resultClass = resultClass;
    r.file = file;
    r.message = message;
    r.extra = extra;
    m_listener->OnResult(r);
}

void CListenerFanOut::PartitionResult(int type, int resultClass, int partition, const wxString& message,
                                      const wxString& extra)
{
    // The -1 values stand in for a specific file. CNotifyer::OnResult routes on the partition
    // alone, so the result still reaches its slot.
    FileResult(type, resultClass, SFileId(partition, -1, -1), message, extra);
}

void CListenerFanOut::PartitionUpdated(int partition, int resultClass, const SPartInfo& info, const FileMap& files,
                                       const wxString& text, bool localUpdate)
{
    if (m_listener)
        m_listener->OnPartitionUpdated(partition, resultClass, info, files, text, localUpdate);
}

void CListenerFanOut::FileChanged(int partition, const CFile& file)
{
    if (m_listener)
        m_listener->OnFileChanged(partition, file);
}

} // namespace Kolm::FileManager
