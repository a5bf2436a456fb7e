#pragma once

#include <memory>

#include <wx/string.h>

#include "framework/filemanager/nullcallback.h"
#include "framework/filemanager/feature/stepprogress.h"

namespace Kolm::FileManager {
class ICommandEx;
}

namespace Kolm::FileManager::Feature {

class IFeature;

// A long operation made of several batches of queued file commands. While it
// runs, the protocol manager hands it the file manager's notifications instead
// of the partition pages, and tells it about the batches it posts; the end of
// each batch starts the feature's next phase. A feature overrides the
// notifications it acts on; the others do nothing. GUI thread only.
class CFeatureBase : public CNullCallback
{
public:
    CFeatureBase(ICommandEx* command, IFeature* owner);
    // Only the feature handler deletes a feature (on disconnect).
    ~CFeatureBase() override;

    CFeatureBase(const CFeatureBase&) = delete;
    CFeatureBase& operator=(const CFeatureBase&) = delete;

    // A batch ended and the protocol manager is otherwise idle. The batch's
    // outcome is not passed: failures arrive through OnStatus, OnResult and
    // OnQueueError first.
    virtual void OnProtocolManagerReady() {}
    // The protocol manager posted a new batch for the running feature.
    virtual void OnProtocolManagerBusy() {}
    // The instrument went away; every feature is deleted right after.
    virtual void OnDisconnected() {}
    // A queue entry of the running batch failed.
    virtual void OnQueueError(const wxString&, const wxString&, const wxString&) {}

    // True while the feature runs an event loop of its own (a modal dialog,
    // archive work that yields): the handler then leaves it alive on
    // disconnect and deletes it once that call has returned.
    bool IsInsideLoop() const { return m_loopDepth > 0; }
    // Set by the handler when the instrument goes away, before OnDisconnected;
    // a feature coming back from a dialog checks it before going on.
    bool IsDisconnected() const { return m_disconnected; }
    void MarkDisconnected() { m_disconnected = true; }

protected:
    // Marks the feature as running an event loop for as long as it lives.
    class CLoopScope
    {
    public:
        explicit CLoopScope(CFeatureBase& feature) : m_feature(feature) { ++m_feature.m_loopDepth; }
        ~CLoopScope() { --m_feature.m_loopDepth; }
        CLoopScope(const CLoopScope&) = delete;
        CLoopScope& operator=(const CLoopScope&) = delete;

    private:
        CFeatureBase& m_feature;
    };

    // The archive progress of every feature: lets the window repaint and take
    // Cancel, then shows the step-mapped percent in a record whose other
    // fields are zero. True when the user asked to cancel.
    bool ReportArchiveProgress(double percent);
    // The end of an operation that did its work: the progress bar full, the
    // status text shown, Cancel disabled, and the end announced.
    void ReportCompleted(const wxString& status);

    ICommandEx* m_command; // not owned
    IFeature* m_owner;     // not owned
    std::unique_ptr<CStepProgress> m_stepProgress;

private:
    int m_loopDepth = 0;
    bool m_disconnected = false;
};

} // namespace Kolm::FileManager::Feature
