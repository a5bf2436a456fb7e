#pragma once

#include "framework/filemodel/callback.h"

namespace Kolm::FileManager {

// Holds the file manager's one listener; every report goes through it and
// is dropped while no listener is bound.
class CListenerFanOut
{
public:
    using SPartInfo = Kolm::Protocol::FileTransfer::SPartInfo;
    using FileMap = Kolm::Protocol::FileTransfer::FileMap;
    using CFile = Kolm::Protocol::FileTransfer::CFile;

    ICallback* GetListener() const { return m_listener; }
    void SetListener(ICallback* listener) { m_listener = listener; }

    void Status(int status, const wxString& text);
    void Command(int partition, int type, const wxString& text);
    // True only when the listener asks to cancel.
    bool Progress(int partition, int type, const SProgressInfo& info);
    void FileResult(int type, int resultClass, const SFileId& file, const wxString& message, const wxString& extra);
    void PartitionResult(int type, int resultClass, int partition, const wxString& message, const wxString& extra);
    void PartitionUpdated(int partition, int resultClass, const SPartInfo& info, const FileMap& files,
                          const wxString& text, bool localUpdate);
    void FileChanged(int partition, const CFile& file);

private:
    ICallback* m_listener = nullptr; // not owned
};

} // namespace Kolm::FileManager
