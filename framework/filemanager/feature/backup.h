#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <wx/string.h>

#include "framework/filemodel/command.h"
#include "framework/filemanager/feature/backupsetup.h"
#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemanager/feature/featureentries.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/zip/izip.h"

namespace Kolm::FileManager {
class CLocalFileCollection;
class CPartition;
class IQuestion;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Feature {

enum class EBackupArchiveResult : int;

class IFeatureDialogs;
struct SBackupContentsRequest;
struct SBackupFolders;
struct SRestorePlan;

// Backs the instrument up into one archive and puts an archive back into it.
// A backup synchronises, uploads every backed-up partition into the backup
// root (an update keeps the copies the older archive already holds) and zips
// the root; a restore synchronises, extracts and checks the archive, asks
// for confirmation, and queues deletes, swaps, moves and downloads as one
// locked batch. The end of each batch arrives as OnProtocolManagerReady.
// GUI thread only; archive work runs synchronously and lets the window
// repaint and take Cancel.
class CBackup : public CFeatureBase, public IBackupFeature, public Zip::IZip
{
public:
    enum EPhase : int {
        PhaseIdle = 0,
        PhaseBackupSync = 1,
        PhaseBackupUpload = 2,
        PhaseRestoreSync = 3,
        PhaseRestoreQueued = 4,
        PhaseRestorePlanned = 5,
    };

    // Registers for every partition of the setup. question and dialogs may
    // be null: every question is then answered as cancelled.
    CBackup(ICommandEx* command, IFeature* owner, const SBackupSetup& setup, IQuestion* question,
            IFeatureDialogs* dialogs);
    ~CBackup() override;

    // archive: a full path, or a name in the working folder; update 1 keeps
    // what the existing archive holds. BackupRefused: the synchronisation was
    // refused; BackupLocalFileError: the backup root or the existing archive
    // cannot be handled.
    int Backup(const wxString& archive, int update) override;
    // BackupCancelled also for an archive of another extension;
    // BackupRefused: the synchronisation was refused.
    int Restore(const wxString& archive) override;
    wxString GetDefaultArchiveName() const override { return m_setup.defaultArchiveName; }

    void OnStatus(int partition, int status, const wxString& text) override;
    int OnCommand(int partition, int type, const wxString& text) override;
    bool OnProgress(int partition, int type, const SProgressInfo& info) override;
    void OnResult(const SCommandResult& result) override;
    void OnProtocolManagerReady() override;
    void OnDisconnected() override;
    void OnQueueError(const wxString& message, const wxString& caption, const wxString& detail) override;

    bool OnZipProgress(double percent) override;

    int GetPhase() const { return m_phase; }
    wxString GetRoot() const { return m_root ? m_root->GetPath() : wxString(); }
    int GetContentVersion() const { return m_contentVersion; }

private:
    void ClearError();
    void SetError(const wxString& text);
    void Status(const wxString& text);
    // A modal box on the main window.
    void Message(const wxString& text, const wxString& caption);
    // A refused archive: the text in the status field, followed by the
    // reason of the refusal where there is one, which a box then tells
    // whole.
    void Refuse(const wxString& text, const wxString& caption);
    void ShowPercent(double percent);
    // Every way a backup or restore finishes.
    void End();

    // The partition's folder in the backup root, or empty when the name
    // cannot be a folder name.
    wxString PartitionFolder(int partition);
    wxString BankFolder(int partition, int bank);
    std::vector<SBackupFolders> BackedUpFolders();
    EBackupArchiveResult ExtractArchive();

    // The phases after a synchronisation answer only whether the operation
    // goes on, never a code: the archive's, the plan's and the feature's
    // codes share numbers with other meanings, and the status text has
    // already said what happened.

    // Backup: true waits for the upload batch (or has already ended the
    // backup); false: the caller ends it.
    bool RunFileListPhase();
    void PruneFolders();
    // False when a file or folder could not be removed.
    bool CleanPartitionFolder(const CPartition& partition, bool compared);
    void WriteArchive();

    // Restore: after the synchronisation, as for the backup.
    bool PrepareRestore();
    // True when the user accepted the archive's contents.
    bool ShowContents();
    bool QueueRestore(const SRestorePlan& plan, const std::vector<CLocalFileCollection>& downloads);

    IQuestion* m_question;                        // not owned
    IFeatureDialogs* m_dialogs;                   // not owned
    SBackupContentsRequest* m_contents = nullptr; // while the window is open
    int m_phase = PhaseIdle;
    std::unique_ptr<FileSystem::CTempFolder> m_root;
    wxString m_archiveName;
    wxString m_archiveFile;
    bool m_update = false;
    bool m_error = false;
    wxString m_errorText;
    // The instrument went away while a window of this feature was open: the
    // ending waits until the window has returned.
    bool m_endPending = false;
    SBackupSetup m_setup;
    int m_contentVersion = 0;
    // Why the last extraction refused the archive; empty when it did not or
    // a box of the product already said why.
    wxString m_refusal;

    // The partitions a queued restore changes, by index: the archive's files
    // for each, by position, and which of those positions hold their file as
    // far as the restore knows. Names are kept here since the records go
    // with the instrument.
    struct SArchiveEntry
    {
        wxString name;
        int size = 0;
    };
    struct SRefill
    {
        wxString name;
        bool whole = false;
        std::map<SFileId, SArchiveEntry> archive;
        // Only positions of the archive: its size is the count of files
        // back, kept as results come rather than counted again at each.
        std::set<SFileId> back;
        // A swap brings the file at its target back, and the one at its
        // source too when that is where the other file belongs: target to
        // source, for those.
        std::map<SFileId, SFileId> swapsBack;
        // A delete of it went out: a whole partition may have lost any file,
        // answered or not.
        bool emptying = false;
        // A file of it went out and no answer said it landed: when the link
        // is gone, it may be there all the same.
        bool unanswered = false;
        // The archive's file at the position is back.
        void Back(const SFileId& position)
        {
            if (archive.count(position) != 0)
                back.insert(position);
        }
    };
    std::map<int, SRefill> m_refills;
    // The instrument's list shows the archive's file at its place: same name
    // and size.
    static bool Holds(const CPartition& record, const SFileId& position, const SArchiveEntry& wanted);
    // What a kill of the program would leave, as last written to the run
    // journal.
    wxString m_journalled;
    // Notes the archive's files of each partition the restore may change and
    // which already hold them, before anything is queued.
    void NoteRefills(const SRestorePlan& plan, const std::vector<CLocalFileCollection>& downloads);
    // Lets the window handle its pending repaint events, not the user's input.
    void LetTheWindowRepaint();
    // The partitions a cut-off restore left with files other than the
    // archive's, as a sentence; empty when none. fromList: counted from the
    // instrument's list when it is still there, else from what the restore
    // sent.
    wxString IncompleteText(bool fromList = true) const;
    // Writes what a kill now would leave to the run journal when it changed.
    void JournalProgress();
};

} // namespace Kolm::FileManager::Feature
