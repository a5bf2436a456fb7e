#pragma once

#include <cstdint>
#include <vector>

#include <wx/datetime.h>

#include "framework/filemodel/command.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/protocolmanager/featuretable.h"
#include "framework/protocolmanager/queueentry.h"

namespace Kolm::FileManager {
class CLocalFileCollection;
class CLocalFilePtr;
class IQuestion;
} // namespace Kolm::FileManager

namespace Kolm::ProtocolManager {

class IFeatureHandler;

// Owns the features of one connection: makes one per enabled bit when the
// synchronisation has ended, knows which one runs, starts them through their
// entry points and passes what they report on to the protocol manager.
// Without the bit's object an entry point answers as if no instrument were
// connected (19, false or nothing) and touches nothing. GUI thread only.
class CFeatureHandler : public Kolm::FileManager::Feature::IFeature
{
public:
    static constexpr int kSlots = 7;
    using CFeatureBase = Kolm::FileManager::Feature::CFeatureBase;

    CFeatureHandler(uint32_t mask, IFeatureHandler* handler, FeatureMakerTable makers = DefaultFeatureMakers());
    CFeatureHandler(const CFeatureHandler&) = delete;
    CFeatureHandler& operator=(const CFeatureHandler&) = delete;
    virtual ~CFeatureHandler();

    // One feature per enabled bit, bits in ascending order. The backup's
    // default archive name carries the given date.
    void CreateFeatures(Kolm::FileManager::ICommandEx* manager, const wxDateTime& date = wxDateTime::Now());
    void CreateFeature(int bit, Kolm::FileManager::ICommandEx* manager, const wxDateTime& date = wxDateTime::Now());
    void DeleteFeatures();
    // The running feature hears of the disconnect first; then all go, except
    // those inside an event loop of their own (a dialog): they are deleted
    // once that call has returned, at the handler's next entry.
    void OnDisconnect();
    // Features made from now on ask and show their windows here (not owned).
    void SetQuestion(Kolm::FileManager::IQuestion* question) { m_question = question; }
    void SetDialogs(Kolm::FileManager::Feature::IFeatureDialogs* dialogs) { m_dialogs = dialogs; }
    // The program's version (x100) and build, which backups record.
    void SetManagerVersion(int32_t version, int32_t build)
    {
        m_managerVersion = version;
        m_managerBuild = build;
    }

    bool IsFeatureEnabled(int bit) const { return (m_mask & uint32_t(bit)) == uint32_t(bit); }
    bool IsFeatureRunning() const;
    // The lowest enabled bit's running feature, or null.
    CFeatureBase* GetRunningFeature() const;
    CFeatureBase* GetFeature(int bit) const;

    // Every running feature hears of a failed queue entry.
    void OnQueueError(const SFailureTexts& texts);

    // An EBackupResult of the backup feature; BackupNotConnected without it.
    int Backup(const wxString& archive, int update);
    int Restore(const wxString& archive);
    // The backup feature's proposed archive name; empty without the feature.
    wxString GetDefaultBackupArchiveName();
    int DownloadBundle(const Kolm::FileManager::CLocalFilePtr& bundle, const Kolm::FileManager::SFileId& target);
    int UploadBundle(const Kolm::FileManager::FileIdList& selection, const Kolm::FileManager::CLocalFilePtr& bundle,
                     int sourceBank);
    void Relink(const Kolm::FileManager::SFileId& file);
    void RelinkDependency(const Kolm::FileManager::FileIdList& files, unsigned dependency);
    void Substitute(const Kolm::FileManager::SFileId& file);
    void SubstituteWithFile(const Kolm::FileManager::SFileId& file, const Kolm::FileManager::CLocalFilePtr& local);
    void ExportSoundLists();
    int ConvertPrograms(const std::vector<int>& partitions);
    // True exactly when the feature answered 1 (the caller downloads).
    bool DownloadBank(const Kolm::FileManager::CLocalFileCollection& files, const Kolm::FileManager::SLocation& target);
    // -1 without the feature.
    int GetBankDestination();
    // The bank feature's own collection (not a copy); null without the feature.
    Kolm::FileManager::CLocalFileCollection* GetBankFiles();

    // IFeature
    void OnStarted(CFeatureBase* feature) override;
    void OnFinished(CFeatureBase* feature) override;
    void SetStatusText(CFeatureBase* feature, const wxString& text) override;
    void ShowMessage(CFeatureBase* feature, const wxString& text, const wxString& caption) override;
    bool ShowProgress(CFeatureBase* feature, const Kolm::FileManager::SProgressInfo& info) override;
    void EnableCancel(CFeatureBase* feature, bool enable) override;
    void SelectFiles(CFeatureBase* feature, const Kolm::FileManager::FileIdList& files) override;

private:
    static int SlotOf(int bit);
    int SlotOfFeature(const CFeatureBase* feature) const;
    template <class T> T* Entry(int bit);
    // Deletes the disconnected features that have left their event loops.
    void DeleteOrphans(bool all);

    IFeatureHandler* m_handler; // not owned
    uint32_t m_mask;
    bool m_running[kSlots] = {};
    CFeatureBase* m_features[kSlots] = {}; // owned
    FeatureMakerTable m_makers;
    // Disconnected features still inside a dialog or archive call (owned).
    std::vector<CFeatureBase*> m_orphans;
    Kolm::FileManager::IQuestion* m_question = nullptr;               // not owned
    Kolm::FileManager::Feature::IFeatureDialogs* m_dialogs = nullptr; // not owned
    int32_t m_managerVersion = 0;
    int32_t m_managerBuild = 0;
};

} // namespace Kolm::ProtocolManager
