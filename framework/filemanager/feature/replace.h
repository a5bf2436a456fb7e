#pragma once

#include <functional>
#include <vector>

#include <wx/string.h>

#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemanager/feature/featureentries.h"
#include "framework/filemodel/localfile.h"

namespace Kolm::FileManager {
class IQuestion;
}

namespace Kolm::FileManager::Feature {

class IFeatureDialogs;

// Substitute and relink: replaces a piano or sample by a file from the
// computer, or points the files that use it (or one dependency slot of
// selected programs) at another file in the instrument. Every instrument
// change of one operation goes into one locked batch; a replacement whose
// landing place is known only after its download gets a second batch for the
// dependency rewrites. GUI thread only.
class CReplace : public CFeatureBase, public IReplaceFeature
{
public:
    enum EPhase : int {
        PhaseIdle = 0,
        PhaseDialog = 1,
        PhaseDeleting = 2,
        PhaseDownloading = 3,
        PhaseRelinking = 6,
    };

    // question and dialogs may be null: every question and window is then
    // answered as cancelled.
    CReplace(ICommandEx* command, IFeature* owner, IQuestion* question, IFeatureDialogs* dialogs);
    ~CReplace() override;

    // IReplaceFeature
    void Relink(const SFileId& file) override;
    void RelinkDependency(const FileIdList& files, unsigned dependency) override;
    void Substitute(const SFileId& file) override;
    void SubstituteWithFile(const SFileId& file, const CLocalFilePtr& local) override;

    // ICallback
    void OnStatus(int partition, int status, const wxString& text) override;
    int OnCommand(int partition, int type, const wxString& text) override;
    bool OnProgress(int partition, int type, const SProgressInfo& info) override;
    void OnResult(const SCommandResult& result) override;

    // CFeatureBase
    void OnProtocolManagerReady() override;
    void OnDisconnected() override;
    void OnQueueError(const wxString& message, const wxString& caption, const wxString& detail) override;

    int GetPhase() const { return m_phase; }

private:
    enum EMode { ModeSubstitute, ModeRelink };

    // What one substitute or relink run does.
    struct SPlan
    {
        wxString oldName;
        wxString newName;
        int partition = -1;
        bool download = false;
        CLocalFilePtr file;
        bool deleteOld = false;
        FileIdList toDelete;
        // The instrument file the users are pointed at when nothing is
        // downloaded.
        SFileId existing{-1, -1, -1};
    };

    // One user's dependency list and the entries in it that name the file
    // being replaced.
    struct SRewrite
    {
        SFileId user;
        DepSpecList dependencies;
        std::vector<size_t> entries;
    };

    void Replace(const SFileId& file, const CLocalFilePtr& local, EMode mode);
    // 0 go on, 1 stop (already said why, or cancelled), 2 failed.
    int ChooseReplacement(EMode mode, const SFileId& file, const CLocalFilePtr& local, SPlan& plan);
    // 0 go on, 1 stop.
    int CheckExistingSubstitute(SPlan& plan, SFileId& found);
    std::vector<int> SlotPartitionChoices(int userPartition, size_t slot) const;
    std::vector<int> ApplyProgramSlotChoices() const;
    bool GetFileName(const SFileId& id, wxString& name) const;
    // The entries of each user that resolve to the file.
    bool CollectRewrites(const SFileId& file, const FileIdList& users, std::vector<SRewrite>& rewrites) const;
    // Queues one set-dependency request per user whose list changes; false
    // (queue unlocked, reported) when a request is refused.
    bool QueueRewrites(const SFileId& target, const wxString& name);
    void PostSecondBatch();

    // Shows a window of the application; false when cancelled, closed, or
    // when the instrument went away while it was open.
    bool ShowDialog(const std::function<bool()>& show, std::function<void()>& cancel);
    int Ask(const wxString& text, int buttons);

    void SetStatus(const wxString& text);
    void Start();
    void End();
    void Fail(const wxString& text);
    void NotCompleted(const wxString& text);
    void FailUnlocked(const wxString& text);
    void Finish();

    IQuestion* m_question;      // not owned
    IFeatureDialogs* m_dialogs; // not owned
    int m_phase = PhaseIdle;
    int m_pending = 0;
    wxString m_operationName;
    FileIdList m_touched;
    bool m_started = false;
    // The open window's way to end itself as cancelled.
    std::function<void()>* m_openCancel = nullptr;
    // Rewrites that wait for the download's landing place.
    std::vector<SRewrite> m_rewrites;
    bool m_secondBatch = false;
    int m_targetPartition = -1;
    wxString m_targetName;
    SFileId m_landed{-1, -1, -1};
};

} // namespace Kolm::FileManager::Feature
