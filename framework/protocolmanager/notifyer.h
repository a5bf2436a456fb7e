#pragma once

#include "framework/filemanager/fmnotifyer.h"

namespace Kolm::WindowApi {
class IProgress;
} // namespace Kolm::WindowApi

namespace Kolm::ProtocolManager {

// The partition fan-out plus what the main window sees of it: status texts
// of stopped work, an error box when the instrument must be connected again,
// and the progress display, whose cancel answer joins the pages' answers.
// One per connection.
class CNotifyer : public Kolm::FileManager::CNotifyer
{
public:
    explicit CNotifyer(WindowApi::IProgress* progress) : m_progress(progress) {}

    void OnPartitionStatus(int partition, int status, int otherStatus, const wxString& text) override;
    void OnStatus(int partition, int status, const wxString& text) override;
    bool OnProgress(int partition, int type, const Kolm::FileManager::SProgressInfo& info) override;
    // A failed update's text is kept as the last error text.
    void OnPartitionUpdated(int partition, int resultClass, const Kolm::Protocol::FileTransfer::SPartInfo& info,
                            const Kolm::Protocol::FileTransfer::FileMap& files, const wxString& text,
                            bool localUpdate) override;

    const wxString& GetLastErrorText() const { return m_lastError; }

private:
    void ReportStatus(int status, const wxString& text);

    WindowApi::IProgress* m_progress; // not owned
    wxString m_lastError;
};

} // namespace Kolm::ProtocolManager
