#pragma once

// The main window as the protocol manager's tests play it: a callback and a
// progress display that record what reaches them, pages that register for
// every partition once the list arrives, and fake features.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/filemodel/callback.h"
#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/feature/featureentries.h"
#include "framework/protocolmanager/featuretable.h"
#include "framework/windowapi/icallback.h"
#include "framework/windowapi/windowprogress.h"
#include "framework/protocolmanager/manager.h"
#include "framework/protocolmanager/portmanagerbase.h"

namespace ManagerTest {

// Every call as one line, in order: "busy", "idle:0", "status3:Connected to ...".
class CWindowLog : public Kolm::WindowApi::ICallback
{
public:
    // ICallback
    void OnPartitionListReady() override;
    void OnSyncFinished(int result) override { Add("sync:" + std::to_string(result)); }
    void OnDisconnected() override { Add("disconnected"); }
    void ShowProtocolError(const wxString& text) override { Add("protocol-error:" + text.ToStdString()); }
    void OnIdle(int result) override { Add("idle:" + std::to_string(result)); }
    void OnBusy() override { Add("busy"); }
    void OnQuitReady() override { Add("quit-ready"); }
    void SetStatusText(const wxString& text, int field) override
    {
        Add("status" + std::to_string(field) + ":" + text.ToStdString());
    }
    void OnInstrumentEvent(int event) override { Add("event:" + std::to_string(event)); }
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        Add("box:" + caption.ToStdString() + ":" + text.ToStdString());
        if (onBox)
            onBox();
    }
    void OfferProgramConversion(int partition, int outcome, const wxString&) override
    {
        Add("checks:" + std::to_string(partition) + ":" + std::to_string(outcome));
    }

    int Count(const std::string& line) const;
    int CountPrefix(const std::string& prefix) const;
    // Index of the first line with the prefix at or after from; -1 when none.
    int Find(const std::string& prefix, int from = 0) const;
    bool Has(const std::string& prefix) const { return Find(prefix) >= 0; }

    std::vector<std::string> lines;
    Kolm::ProtocolManager::CManager* manager = nullptr;
    // Runs once the pages are registered (a test shortens time-outs there).
    std::function<void()> onPartitionList;
    // Runs while the failure box is up.
    std::function<void()> onBox;
    // The pages the window registers for every partition.
    std::vector<std::unique_ptr<Kolm::FileManager::ICallback>> pages;
    void Add(const std::string& line) { lines.push_back(line); }
};

// The main window's progress display, logging into the same lines.
class CProgressLog : public Kolm::WindowApi::IProgress
{
public:
    explicit CProgressLog(CWindowLog& log) : m_log(log) {}
    void SetStatusText(const wxString& text) override { m_log.Add("progress-status:" + text.ToStdString()); }
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        m_log.Add("progress-box:" + caption.ToStdString() + ":" + text.ToStdString());
    }
    void EndProgress(bool enable) override { m_log.Add(enable ? "cancel-on" : "cancel-off"); }
    void SelectFiles(const Kolm::FileManager::FileIdList& files) override
    {
        m_log.Add("select-files");
        selections.push_back(files);
    }
    void SelectFile(int partition, int) override { m_log.Add("select-page:" + std::to_string(partition)); }
    bool ShowProgress(const Kolm::WindowApi::SProgressRecord& record) override
    {
        lastPercent = record.percent;
        return cancelAnswer || (cancelWhen && cancelWhen());
    }

    bool cancelAnswer = false;
    // Asked at each progress report: the user presses Cancel once it is true.
    std::function<bool()> cancelWhen;
    double lastPercent = -1;
    // Every selection handed to the pages, in order.
    std::vector<Kolm::FileManager::FileIdList> selections;

private:
    CWindowLog& m_log;
};

// A page: counts what reaches it.
class CPage : public Kolm::FileManager::ICallback
{
public:
    void OnStatus(int, int status, const wxString&) override { statuses.push_back(status); }
    int OnCommand(int, int, const wxString&) override { return 0; }
    bool OnProgress(int, int, const Kolm::FileManager::SProgressInfo&) override { return false; }
    void OnResult(const Kolm::FileManager::SCommandResult& result) override { results.push_back(result.resultClass); }
    void OnPartitionUpdated(int, int, const Kolm::Protocol::FileTransfer::SPartInfo& info,
                            const Kolm::Protocol::FileTransfer::FileMap&, const wxString&, bool) override
    {
        ++updates;
        dependencies = Kolm::FileManager::GetPartInfoFlag(info, Kolm::FileManager::PartFlagDependencies);
    }
    void OnFileChanged(int, const Kolm::Protocol::FileTransfer::CFile&) override {}

    std::vector<int> statuses;
    std::vector<int> results;
    int updates = 0;
    bool dependencies = false; // the flag in the last record heard
};

// A feature of every kind the manager hands work to; records what it was
// given.
class CFakeFeature : public Kolm::FileManager::Feature::CFeatureBase,
                     public Kolm::FileManager::Feature::IBackupFeature,
                     public Kolm::FileManager::Feature::IBundleFeature,
                     public Kolm::FileManager::Feature::IBankFeature
{
public:
    using CFeatureBase::CFeatureBase;

    void OnProtocolManagerReady() override { calls.push_back("ready"); }
    void OnProtocolManagerBusy() override { calls.push_back("busy"); }
    void OnDisconnected() override { calls.push_back("disconnected"); }
    void OnQueueError(const wxString& message, const wxString&, const wxString&) override
    {
        calls.push_back("queue-error:" + message.ToStdString());
    }
    void OnStatus(int, int status, const wxString&) override { calls.push_back("status:" + std::to_string(status)); }
    void OnResult(const Kolm::FileManager::SCommandResult&) override { calls.push_back("result"); }

    int Backup(const wxString& archive, int update) override
    {
        calls.push_back("backup:" + archive.ToStdString() + ":" + std::to_string(update));
        return 0;
    }
    int Restore(const wxString& archive) override
    {
        calls.push_back("restore:" + archive.ToStdString());
        return 0;
    }
    wxString GetDefaultArchiveName() const override { return defaultArchiveName; }
    int Download(const Kolm::FileManager::CLocalFilePtr& bundle, const Kolm::FileManager::SFileId& target) override;
    int Upload(const Kolm::FileManager::FileIdList&, const Kolm::FileManager::CLocalFilePtr&, int) override
    {
        calls.push_back("bundle-upload");
        return 0;
    }
    int DownloadBank(const Kolm::FileManager::CLocalFileCollection& files,
                     const Kolm::FileManager::SLocation& target) override
    {
        calls.push_back("bank:" + std::to_string(files.GetCount()) + ":" + std::to_string(target.partition));
        return 0; // the user closed the bank dialog
    }
    int GetDestinationBank() override { return 0; }
    Kolm::FileManager::CLocalFileCollection& GetCollection() override { return m_collection; }

    // Lets a test start the feature as a real one starts itself.
    Kolm::FileManager::Feature::IFeature* Owner() const { return m_owner; }

    std::vector<std::string> calls;
    wxString defaultArchiveName; // the backup setup's, as the handler made it

private:
    Kolm::FileManager::CLocalFileCollection m_collection;
};

// Fake features for the bits that the manager hands work to directly; every
// created feature is noted in *made (which must outlive the manager's
// connection).
Kolm::ProtocolManager::FeatureMakerTable FakeFeatures(std::vector<CFakeFeature*>* made);

// A port manager without USB: a made-up instrument record and no port; the
// multi-device hooks are counted.
class CFakePortManager : public Kolm::ProtocolManager::CPortManagerBase
{
public:
    explicit CFakePortManager(const Kolm::USB::SInstrumentInfo& info) : info(info) {}
    Kolm::Port::CPortUSB* GetPort() override { return nullptr; }
    const Kolm::USB::SInstrumentInfo& GetInstrumentInfo() const override { return info; }
    void SelectDevice() override { calls.push_back("select"); }
    void ContinueAfterQuit() override { calls.push_back("continue-quit"); }
    void Disconnect() override { calls.push_back("disconnect"); }

    Kolm::USB::SInstrumentInfo info;
    std::vector<std::string> calls;
};

// An instrument record with the given protocols ({id, version}).
Kolm::USB::SInstrumentInfo MadeUpInstrument(int productId, int osVersion, int osBuild,
                                            const std::vector<std::pair<int, int>>& protocols);

// Every model id the product table knows.
std::vector<int> KnownModelIds();
// The simulator options of an instrument of the model that the program
// takes at the simulator's default OS (the oldest supported) and build: the
// first keyboard variant the factory takes (some models exist only with a
// variant). Empty when no variant is taken.
std::vector<std::string> ModelIdentity(int model);

// What the instrument reports of every file of the partitions the filter
// takes (all when none), one line per file keyed by partition name, bank and
// location: name, size, checksum, version, category, date, and each link as
// the instrument reports it (status, partition, kind, bank, location, name).
using FileSnapshot = std::map<std::string, std::string>;
FileSnapshot SnapshotFiles(Kolm::FileManager::ICommandEx& command,
                           const std::function<bool(const Kolm::FileManager::CPartition&)>& filter = nullptr);
// One line per difference between two snapshots; empty when they are equal.
std::string SnapshotDifferences(const FileSnapshot& expected, const FileSnapshot& actual);

// A fresh folder "<prefix>-XXXXXX" below the build folder, outside the
// system's temporary folder, which the working folder never takes; empty
// when it cannot be made.
std::string MakeScratchFolder(const std::string& prefix);
// Removes the folder with everything in it.
void RemoveFolder(const std::string& path);

} // namespace ManagerTest
