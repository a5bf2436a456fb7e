#pragma once

#include <wx/string.h>

namespace Kolm::ProtocolManager {

// How a queue entry that could not start describes itself: a one-line message
// for the status bar, and a caption and detail for the box shown when the
// batch ends.
struct SFailureTexts
{
    wxString message;
    wxString caption;
    wxString detail;
};

// One step of a batch. Execute starts the step; IsComplete, asked only after
// Execute answered 0, tells the batch runner whether it may go straight on or
// must wait until the protocol manager reports the step done. GUI thread only.
class CQueueEntry
{
public:
    CQueueEntry() = default;
    CQueueEntry(const CQueueEntry&) = delete;
    CQueueEntry& operator=(const CQueueEntry&) = delete;
    virtual ~CQueueEntry() = default;

    // 0: started (or done); anything else: not started, and the failure texts
    // say why.
    virtual int Execute() = 0;
    virtual bool IsComplete() = 0;

    const SFailureTexts& GetFailureTexts() const { return m_texts; }

protected:
    void SetFailure(const wxString& message, const wxString& caption = wxString(), const wxString& detail = wxString());

    SFailureTexts m_texts;
};

} // namespace Kolm::ProtocolManager
