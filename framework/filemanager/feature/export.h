#pragma once

#include <wx/string.h>

#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemanager/feature/featureentries.h"

namespace Kolm::FileManager {
class IQuestion;
}

namespace Kolm::FileManager::Feature {

// Writes the sound list of every shown partition as an HTML file into a
// folder the user chooses: one synchronisation batch reads every partition
// afresh, and its end starts the writing. GUI thread only.
class CExport : public CFeatureBase, public IExportFeature
{
public:
    enum EState : int {
        StateIdle = 0,
        StateSynchronising = 1,
        StateWriting = 2,
        // The synchronisation was refused; a new start is allowed.
        StateSyncRefused = 3,
    };

    // The question interface may be null: the folder choice then counts as
    // cancelled.
    CExport(ICommandEx* command, IFeature* owner, IQuestion* question);

    // IExportFeature
    void Export() override;

    int GetState() const { return m_state; }

    // The name of a partition's list file: "<product> <partition> <date>.html",
    // made safe as one part of a path.
    static wxString FileName(const wxString& product, const wxString& partition, const wxString& date);

    // CFeatureBase
    void OnProtocolManagerReady() override;

    // ICallback: the export does not look at the outcome of its batch.
    bool OnProgress(int partition, int type, const SProgressInfo& info) override;

private:
    void WriteFiles();
    // An Export::EResult; the old file stays untouched unless the new one
    // was written completely.
    int WriteFile(int partition, const wxString& path);
    void End();

    IQuestion* m_question; // not owned
    int m_state = StateIdle;
    wxString m_folder;
};

} // namespace Kolm::FileManager::Feature
