#pragma once

// The feature handler as a feature sees it, for tests that check what the
// user was told: every call becomes one line.

#include <string>
#include <vector>

#include <wx/string.h>

#include "framework/filemanager/feature/ifeature.h"

namespace FeatureTest {

// Lines: "started", "finished", "status <text>", "box <caption>: <text>",
// "select <count>"; with progress recorded also "progress <percent>[ with
// estimate]" and "cancel on" / "cancel off". A progress call answers `cancel`.
class CRecordingOwner : public Kolm::FileManager::Feature::IFeature
{
public:
    using CFeatureBase = Kolm::FileManager::Feature::CFeatureBase;
    enum EProgress { WithoutProgress, WithProgress };

    explicit CRecordingOwner(EProgress progress = WithoutProgress) : m_progress(progress == WithProgress) {}

    void OnStarted(CFeatureBase*) override { calls.push_back("started"); }
    void OnFinished(CFeatureBase*) override { calls.push_back("finished"); }
    void SetStatusText(CFeatureBase*, const wxString& text) override
    {
        calls.push_back("status " + text.utf8_string());
    }
    void ShowMessage(CFeatureBase*, const wxString& text, const wxString& caption) override
    {
        calls.push_back("box " + caption.utf8_string() + ": " + text.utf8_string());
    }
    bool ShowProgress(CFeatureBase*, const Kolm::FileManager::SProgressInfo& info) override
    {
        if (m_progress)
            calls.push_back(wxString::Format("progress %.3f%s", info.queuePercent,
                                             info.jobPercent == 0 && !info.estimateValid ? "" : " with estimate")
                                .utf8_string());
        return cancel;
    }
    void EnableCancel(CFeatureBase*, bool enable) override
    {
        if (m_progress)
            calls.push_back(enable ? "cancel on" : "cancel off");
    }
    void SelectFiles(CFeatureBase*, const Kolm::FileManager::FileIdList& files) override
    {
        calls.push_back("select " + std::to_string(files.size()));
    }

    std::string Last() const { return calls.empty() ? std::string() : calls.back(); }
    bool Has(const std::string& line) const
    {
        for (const auto& call : calls)
            if (call == line)
                return true;
        return false;
    }
    // The lines so far; the record starts again empty.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<std::string> calls;
    bool cancel = false;

private:
    bool m_progress;
};

} // namespace FeatureTest
