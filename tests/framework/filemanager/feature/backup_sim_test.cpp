// The backup feature in the real protocol manager against the simulated
// instrument program; the test plays the main window, answers the questions
// and the contents window.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/backup.h"
#include "framework/filemanager/feature/backupcontentsrequest.h"
#include "framework/filemanager/feature/backupsetup.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemanager/feature/restoretexts.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/filemanager.h"
#include "framework/protocol/filetransfer/filetransfer.h"
#include "framework/filestream/filetype.h"
#include "framework/filestream/metadata.h"
#include "framework/product/acceptedfiles.h"
#include "framework/product/partition.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "framework/filesystem/freespace.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/zip/writefault.h"
#include "framework/protocolmanager/featurehandler.h"
#include "framework/protocolmanager/manager.h"
#include "managerharness.h"
#include "simulator/instrument.h"
#include "simulator/seed.h"
#include "simulator/store.h"
#include "rawzip.h"
#include "support/childprobe.h"
#include "support/shell.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"
#include "usbtestsupport.h"
#include "support/tempfolder.h"

using Kolm::FileManager::CPartition;
using Kolm::FileManager::FileIdList;
using Kolm::FileManager::SFileId;
using Kolm::FileManager::SQuestion;
using Kolm::FileManager::Feature::BackupBusy;
using Kolm::FileManager::Feature::BackupRefused;
using Kolm::FileManager::Feature::CBackup;
using Kolm::FileManager::Feature::SBackupContentsRequest;
using Kolm::ProtocolManager::CManager;
using Kolm::ProtocolManager::FeatureBackup;
using ManagerTest::CProgressLog;
using ManagerTest::CWindowLog;
using UsbTest::PumpUntil;

namespace {

using OrvanneTest::kWaitMs;

int CountOf(const std::vector<std::string>& names, const std::string& what, size_t from = 0)
{
    int n = 0;
    for (size_t i = from; i < names.size(); ++i)
        n += names[i] == what ? 1 : 0;
    return n;
}

int FirstOf(const std::vector<std::string>& names, const std::string& what, size_t from = 0)
{
    for (size_t i = from; i < names.size(); ++i)
        if (names[i] == what)
            return int(i);
    return -1;
}

int LastOf(const std::vector<std::string>& names, const std::string& what, size_t from = 0)
{
    int last = -1;
    for (size_t i = from; i < names.size(); ++i)
        if (names[i] == what)
            last = int(i);
    return last;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The contents window as the test answers it.
class CTestDialogs : public Kolm::FileManager::Feature::IFeatureDialogs
{
public:
    bool ShowBackupContents(SBackupContentsRequest& request) override
    {
        ++shown;
        archive = request.archiveFile;
        bool closed = false;
        request.close = [&closed] { closed = true; };
        if (whileOpen)
            whileOpen();
        request.close = nullptr;
        closedByFeature = closed;
        return accept && !closed;
    }

    bool accept = true;
    int shown = 0;
    bool closedByFeature = false;
    wxString archive;
    std::function<void()> whileOpen;
};

// The command interface the feature works through: the protocol manager's,
// except that the operation named by refused answers with refusal and
// detail instead of being queued, and that refusePost makes QueuePost
// answer false without posting. Notes the mode of every download.
class CRefusingCommand : public Kolm::FileManager::ICommandEx
{
public:
    using SLocation = Kolm::FileManager::SLocation;
    using CLocalFileCollection = Kolm::FileManager::CLocalFileCollection;

    explicit CRefusingCommand(Kolm::FileManager::ICommandEx& inner) : m_inner(inner) {}

    int refused = -1; // a command type
    int refusal = NotAllowed;
    wxString detail;
    bool refusePost = false;
    std::map<int, std::vector<int>> downloadModes; // by partition

    int Register(int partition, Kolm::FileManager::ICallback* listener) override
    {
        return m_inner.Register(partition, listener);
    }
    int DownloadAutoAsync(const SLocation& target, const CLocalFileCollection& files, int option) override
    {
        return m_inner.DownloadAutoAsync(target, files, option);
    }
    int DownloadAsync(const SLocation& target, const CLocalFileCollection& files, int option) override
    {
        downloadModes[target.partition].push_back(option);
        return Refuses(Kolm::FileManager::CommandDownload) ? Refuse() : m_inner.DownloadAsync(target, files, option);
    }
    int UploadAsync(const FileIdList& files, int folderMode, const wxString& folder) override
    {
        return Refuses(Kolm::FileManager::CommandUpload) ? Refuse() : m_inner.UploadAsync(files, folderMode, folder);
    }
    int UploadStreamAsync(const SFileId& file, Kolm::Stream::IOutput* out) override
    {
        return m_inner.UploadStreamAsync(file, out);
    }
    int DeleteAsync(const FileIdList& files) override
    {
        return Refuses(Kolm::FileManager::CommandDelete) ? Refuse() : m_inner.DeleteAsync(files);
    }
    int SwapAsync(const FileIdList& first, const FileIdList& second) override
    {
        return Refuses(Kolm::FileManager::CommandSwap) ? Refuse() : m_inner.SwapAsync(first, second);
    }
    int MoveAsync(const FileIdList& sources, const FileIdList& targets) override
    {
        return Refuses(Kolm::FileManager::CommandMove) ? Refuse() : m_inner.MoveAsync(sources, targets);
    }
    int CopyAsync(const FileIdList& sources, const FileIdList& targets) override
    {
        return m_inner.CopyAsync(sources, targets);
    }
    int SetFilePropsAsync(int what, const FileIdList& files, const wxArrayString& names,
                          const std::vector<int>& categories) override
    {
        return m_inner.SetFilePropsAsync(what, files, names, categories);
    }
    int ConvertAsync(const FileIdList& files) override { return m_inner.ConvertAsync(files); }
    int EraseAsync(int partition) override { return m_inner.EraseAsync(partition); }
    int FormatAsync(int partition) override { return m_inner.FormatAsync(partition); }
    int GetDependencyAsync(const FileIdList& files) override { return m_inner.GetDependencyAsync(files); }
    int SetDependencyAsync(const SFileId& file, const Kolm::FileManager::DepSpecList& dependencies) override
    {
        return m_inner.SetDependencyAsync(file, dependencies);
    }
    int GetPartitionStateAndFileListAsync(int partition) override
    {
        return m_inner.GetPartitionStateAndFileListAsync(partition);
    }
    wxString ErrorText(int code) override { return m_inner.ErrorText(code); }
    int SetFocusAsync(const SFileId& file) override { return m_inner.SetFocusAsync(file); }
    int GetFocusAsync(int partition) override { return m_inner.GetFocusAsync(partition); }
    wxString GetLastErrorText() override { return m_refusedLast ? detail : m_inner.GetLastErrorText(); }

    bool IsConnected() override { return m_inner.IsConnected(); }
    int GetPartitionCount() override { return m_inner.GetPartitionCount(); }
    wxString GetSubFolderName(int folderMode, int partition, int bank) override
    {
        return m_inner.GetSubFolderName(folderMode, partition, bank);
    }
    wxString GetLocalFolder() override { return m_inner.GetLocalFolder(); }
    void SetLocalFolder(const wxString& folder) override { m_inner.SetLocalFolder(folder); }
    CPartition* GetPartition(int index) override { return m_inner.GetPartition(index); }
    int GetPartitionStatesAndFileListsAsync() override { return m_inner.GetPartitionStatesAndFileListsAsync(); }
    bool IsCancellable(int commandType) override { return m_inner.IsCancellable(commandType); }
    bool IsQueueLocked() override { return m_inner.IsQueueLocked(); }
    bool LockQueue() override { return m_inner.LockQueue(); }
    bool QueuePost() override { return !refusePost && m_inner.QueuePost(); }
    bool UnlockQueue() override { return m_inner.UnlockQueue(); }
    bool CanDownloadTo(int partition, const CLocalFileCollection& files, wxString* text) override
    {
        return m_inner.CanDownloadTo(partition, files, text);
    }
    int DownloadBankAsync(const CLocalFileCollection& files, int partition, int bank) override
    {
        return m_inner.DownloadBankAsync(files, partition, bank);
    }

private:
    bool Refuses(int type)
    {
        m_refusedLast = type == refused;
        return m_refusedLast;
    }
    int Refuse() const { return refusal; }

    Kolm::FileManager::ICommandEx& m_inner;
    bool m_refusedLast = false;
};

// The main window's progress display; answers Cancel while cancelWhen holds.
class CCancellingProgress : public CProgressLog
{
public:
    using CProgressLog::CProgressLog;
    bool ShowProgress(const Kolm::WindowApi::SProgressRecord& record) override
    {
        const bool cancel = CProgressLog::ShowProgress(record);
        return cancel || (cancelWhen && cancelWhen());
    }

    std::function<bool()> cancelWhen;
};

// One file as the instrument lists it.
struct SListed
{
    int partition;
    int bank;
    int location;
    std::string name;
    int size;
    bool operator==(const SListed& o) const
    {
        return std::tie(partition, bank, location, name, size) ==
            std::tie(o.partition, o.bank, o.location, o.name, o.size);
    }
};

std::ostream& operator<<(std::ostream& out, const SListed& f)
{
    return out << f.partition << "/" << f.bank << "/" << f.location << " " << f.name << " (" << f.size << ")";
}

// Gives the file `name` of the store's first partition of the kind the
// content of its file `from`; its name, place and version stay, its date
// moves by `later` seconds (0: the same date to the second).
bool GiveContentOf(Sim::CStore& store, const std::string& kind, const std::string& name, const std::string& from,
                   uint32_t later)
{
    for (int i = 0; i < int(store.PartitionCount()); ++i) {
        const Sim::SStoredPartition* p = store.GetPartition(i);
        if (!p || p->kind != kind)
            continue;
        const Sim::SStoredFile* target = nullptr;
        const Sim::SStoredFile* source = nullptr;
        for (const auto& [key, file] : p->files) {
            target = file.name == name ? &file : target;
            source = file.name == from ? &file : source;
        }
        std::vector<uint8_t> payload;
        if (!target || !source || !store.ReadPayload(i, source->bank, source->location, payload))
            return false;
        Sim::SStoredFile meta = *target;
        meta.time += later;
        return store.WriteFile(i, meta, payload);
    }
    return false;
}

class BackupSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string tmpl = TestSupport::ScratchRoot() + "/bktest-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_tmp = tmpl;
    }
    void TearDown() override
    {
        m_manager.reset();
        m_sims.clear();
        (void)!std::system(("rm -rf '" + m_tmp + "'").c_str());
    }

    // The real feature table; onlyCompared limits the backup to the
    // partitions an update compares. The simulator's pianos are noise, not
    // sound files, so their copies carry no readable location: restores and
    // updates leave that partition out unless withPiano.
    void Start(bool onlyCompared = false, bool withPiano = false)
    {
        m_onlyCompared = onlyCompared;
        m_withPiano = withPiano;
        const int required = CManager::kMainWindowProtocols;
        const int features = CManager::kMainWindowFeatures;
        Kolm::FileManager::SFileManagerOptions options;
        options.cacheFolder = wxString(m_tmp + "/cache");
        options.cacheOn = m_fileCache;
        Kolm::ProtocolManager::FeatureMakerTable table;
        table.push_back({FeatureBackup, [this](const Kolm::ProtocolManager::SFeatureArgs& a) {
                             Kolm::FileManager::Feature::SBackupSetup setup = *a.backupSetup;
                             std::vector<Kolm::FileManager::Feature::SBackupPartition> kept;
                             for (const auto& p : setup.partitions)
                                 if (Included(a.command->GetPartition(p.index)))
                                     kept.push_back(p);
                             setup.partitions = kept;
                             setup.managerVersion = 782;
                             setup.managerBuild = 1252;
                             if (m_repaintAtEveryFile)
                                 setup.restoreTurn = std::chrono::milliseconds(0);
                             if (m_connectionDay.IsValid())
                                 setup.defaultArchiveName = Kolm::FileManager::Feature::DefaultBackupArchiveName(
                                     m_connectionDay, setup.backupExtension);
                             Kolm::FileManager::ICommandEx* command = a.command;
                             if (m_refusing) {
                                 m_command = std::make_unique<CRefusingCommand>(*a.command);
                                 command = m_command.get();
                             }
                             return static_cast<Kolm::FileManager::Feature::CFeatureBase*>(
                                 new CBackup(command, a.owner, setup, a.question, a.dialogs));
                         }});
        m_manager.reset(new CManager(Kolm::USB::SDeviceFilter::MainWindowFilter(false), &required, &features, &m_log,
                                     &m_progress, options, 0, &m_question, CManager::PortManagerMaker(), table));
        m_manager->SetFeatureDialogs(&m_dialogs);
        m_log.manager = m_manager.get();
    }

    TestSupport::CSimProcess& Plug(const std::vector<std::string>& extra = {}, const std::string& store = "store")
    {
        m_trace = m_tmp + "/trace" + std::to_string(m_sims.size());
        std::vector<std::string> args = {"--device-dir",      m_dir.Path(), "--store",
                                         m_tmp + "/" + store, "--serial",   "BK" + std::to_string(m_sims.size()),
                                         "--trace",           m_trace};
        args.insert(args.end(), extra.begin(), extra.end());
        m_sims.emplace_back(new TestSupport::CSimProcess);
        EXPECT_TRUE(m_sims.back()->Start(args));
        return *m_sims.back();
    }

    void Connect(const std::vector<std::string>& extra = {}, const std::string& store = "store")
    {
        Plug(extra, store);
        ASSERT_TRUE(PumpUntil([&] { return m_log.Find("idle:") >= 0 && Feature() != nullptr; }, kWaitMs)) << Joined();
    }

    CBackup* Feature() const
    {
        return m_manager ? dynamic_cast<CBackup*>(m_manager->GetFeatureHandler()->GetFeature(FeatureBackup)) : nullptr;
    }

    std::string Joined(int from = 0) const
    {
        std::string all;
        for (const auto& q : m_question.asked)
            all += "asked:" + q.caption.ToStdString() + ":" + q.text.ToStdString() + "\n";
        for (size_t i = size_t(from); i < m_log.lines.size(); ++i)
            all += m_log.lines[i] + "\n";
        return all;
    }

    // Waits for a status line beginning with one of the prefixes, from the
    // given line on, then for the manager to be idle.
    bool WaitStatus(const std::vector<std::string>& prefixes, int from)
    {
        const bool seen = PumpUntil(
            [&] {
                for (const auto& p : prefixes)
                    if (m_log.Find("status0:" + p, from) >= 0)
                        return true;
                return false;
            },
            kWaitMs);
        return seen && PumpUntil([&] { return m_manager->GetState() == CManager::StateIdle; }, kWaitMs);
    }

    // The lines of one kind from the given line on, without their prefix.
    std::vector<std::string> Logged(const std::string& prefix, int from) const
    {
        std::vector<std::string> out;
        for (size_t i = size_t(from); i < m_log.lines.size(); ++i)
            if (m_log.lines[i].rfind(prefix, 0) == 0)
                out.push_back(m_log.lines[i].substr(prefix.size()));
        return out;
    }

    // The status texts (field 0) from the given line on.
    std::vector<std::string> Statuses(int from) const { return Logged("status0:", from); }

    // The message boxes ("<caption>:<text>") from the given line on.
    std::vector<std::string> Boxes(int from) const { return Logged("progress-box:", from); }

    bool Included(const CPartition* record) const
    {
        if (!record)
            return false;
        if (m_onlyCompared && Kolm::FileManager::Feature::IsWholeBackupPartition(*record))
            return false;
        return m_withPiano || !IsNoiseSoundPartition(record->GetName());
    }

    // The simulator fills piano and sound partitions with noise instead of
    // sound files.
    static bool IsNoiseSoundPartition(const wxString& name)
    {
        const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        const Kolm::Product::SPartition* descriptor = product ? product->FindPartition(name) : nullptr;
        if (!descriptor || descriptor->fileSpecs.empty())
            return false;
        const auto& type = descriptor->fileSpecs[0]->GetType();
        return type == Kolm::FileStream::TypePiano || type == Kolm::FileStream::TypeSound;
    }

    wxString Extension() const { return Kolm::Product::GetCurrentProduct()->GetBackupExtension(); }

    std::string ArchivePath(const std::string& name = "mine") const
    {
        return m_tmp + "/" + name + "." + Extension().ToStdString();
    }

    // A backup through the save box; "update" answers the update question.
    int BackupTo(const std::string& path, bool update = false)
    {
        m_question.files.push_back({wxString(path)});
        if (update)
            m_question.buttons.push_back(SQuestion::ButtonOK);
        return m_manager->Backup();
    }

    // Runs a whole backup and checks that it completed.
    void BackupOk(const std::string& path, bool update = false)
    {
        const int from = int(m_log.lines.size());
        ASSERT_EQ(BackupTo(path, update), 0) << Joined(from);
        ASSERT_TRUE(WaitStatus({"Backup completed", "Backup not", "Backup failed", "Unable", "Backup/"}, from));
        ASSERT_EQ(m_log.Find("status0:Backup completed successfully.", from) >= 0, true) << Joined(from);
    }

    int RestoreFrom(const std::string& path)
    {
        m_question.files.push_back({wxString(path)});
        return m_manager->Restore();
    }

    bool WaitRestoreEnd(int from)
    {
        return WaitStatus({"Restore completed", "Restore not", "Restore failed", "Unable", "Backup/"}, from);
    }

    // Files of the backed-up partitions, as the file manager lists them.
    std::vector<SListed> Listing()
    {
        std::vector<SListed> files;
        Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        for (int i = 0; i < m_manager->GetPartitionCount(); ++i) {
            CPartition* record = m_manager->GetPartition(i);
            const auto* descriptor = product ? product->GetPartitionByIndex(unsigned(i)) : nullptr;
            if (!record || !descriptor || !descriptor->InBackup || !Included(record))
                continue;
            for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
                files.push_back({it->first.partition, it->first.bank, it->first.location,
                                 it->second->GetName().ToStdString(), it->second->GetSize()});
        }
        std::sort(files.begin(), files.end(), [](const SListed& a, const SListed& b) {
            return std::tie(a.partition, a.bank, a.location) < std::tie(b.partition, b.bank, b.location);
        });
        return files;
    }

    // The first compared partition with at least two files.
    CPartition* ComparedPartition()
    {
        Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        for (int i = 0; i < m_manager->GetPartitionCount(); ++i) {
            CPartition* record = m_manager->GetPartition(i);
            const auto* descriptor = product ? product->GetPartitionByIndex(unsigned(i)) : nullptr;
            if (record && descriptor && descriptor->InBackup && Included(record) &&
                !Kolm::FileManager::Feature::IsWholeBackupPartition(*record) && record->GetFileCount() >= 3)
                return record;
        }
        return nullptr;
    }

    // A free location of the bank, or -1.
    static int FreeLocation(const CPartition& record, int bank)
    {
        for (int location = 0; location < record.GetBankLocationCount(bank); ++location) {
            CPartition::CFile* file = nullptr;
            if (record.GetFile(SFileId(record.GetIndex(), bank, location), &file) != 0)
                return location;
        }
        return -1;
    }

    // In the first compared partition: swaps two files, moves a third to a
    // free place, deletes a fourth and gives a fifth a name no archive knows.
    // A restore then deletes, swaps, moves and downloads.
    void ChangeComparedPartition()
    {
        CPartition* record = ComparedPartition();
        ASSERT_NE(record, nullptr);
        const int p = record->GetIndex();
        std::vector<SFileId> ids;
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
            ids.push_back(it->first);
        ASSERT_GE(ids.size(), 5u);
        ASSERT_TRUE(RunIdle(m_manager->SwapAsync({ids[0]}, {ids[1]})));
        const int free = FreeLocation(*m_manager->GetPartition(p), ids[2].bank);
        ASSERT_GE(free, 0);
        ASSERT_TRUE(RunIdle(m_manager->MoveAsync({ids[2]}, {SFileId(p, ids[2].bank, free)})));
        ASSERT_TRUE(RunIdle(m_manager->DeleteAsync({ids[3]})));
        wxArrayString newNames;
        newNames.Add(wxT("Not Backed Up"));
        ASSERT_TRUE(RunIdle(m_manager->SetFilePropsAsync(1, {ids[4]}, newNames, {})));
    }

    bool RunIdle(int result)
    {
        EXPECT_EQ(result, 0);
        return result == 0 && PumpUntil([&] { return m_manager->GetState() == CManager::StateIdle; }, kWaitMs);
    }

    // What the instrument reports of every file of the backed-up partitions,
    // its lists read again.
    ManagerTest::FileSnapshot Snapshot()
    {
        EXPECT_TRUE(RunIdle(m_manager->GetPartitionStatesAndFileListsAsync()));
        Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        return ManagerTest::SnapshotFiles(*m_manager, [&](const CPartition& record) {
            const auto* descriptor = product ? product->GetPartitionByIndex(unsigned(record.GetIndex())) : nullptr;
            return descriptor && descriptor->InBackup && Included(&record);
        });
    }

    // Unplugs the running instrument, lets edit change its store through the
    // store's own operations and plugs it in again.
    void EditAndReplug(const std::string& store, const std::function<bool(Sim::CStore&)>& edit)
    {
        int from = int(m_log.lines.size());
        m_sims.back()->Command("unplug");
        ASSERT_TRUE(PumpUntil([&] { return m_log.Find("disconnected", from) >= 0; }, kWaitMs)) << Joined(from);
        m_sims.back()->Stop();
        Sim::CStore opened;
        std::string error;
        ASSERT_TRUE(opened.Open(m_tmp + "/" + store, error)) << error;
        ASSERT_TRUE(edit(opened)) << opened.LastError();
        from = int(m_log.lines.size());
        Plug({}, store);
        ASSERT_TRUE(PumpUntil([&] { return m_log.Find("idle:", from) >= 0 && Feature() != nullptr; }, kWaitMs))
            << Joined(from);
    }

    // Every entry but meta.xml with where it belongs, its size and the
    // checksum of its payload (the container header also records the
    // version the transfer reported).
    std::map<std::string, std::string> ArchiveContents(const std::string& archive)
    {
        std::map<std::string, std::string> contents;
        const std::string folder = m_tmp + "/contents";
        OrvanneTest::ShellOutput("rm -rf " + OrvanneTest::ShellQuoted(folder) + " && mkdir -p " +
                                 OrvanneTest::ShellQuoted(folder) + " && unzip -q " +
                                 OrvanneTest::ShellQuoted(archive) + " -d " + OrvanneTest::ShellQuoted(folder));
        for (const std::string& entry : ZipEntries(archive)) {
            if (entry == "meta.xml")
                continue;
            auto file = Kolm::FileManager::CLocalFile::Create(wxString(folder + "/" + entry));
            int status = -1;
            const auto* meta = file->GetMetaData(&status);
            uint32_t crc = 0;
            const int crcStatus = file->ComputeCRC(&crc);
            std::ostringstream line;
            line << status << " " << crcStatus << " " << crc;
            if (meta)
                line << " " << meta->GetBank() << "/" << meta->GetLocation() << " " << meta->GetSize();
            contents[entry] = line.str();
        }
        return contents;
    }

    std::vector<std::string> ZipEntries(const std::string& archive)
    {
        return OrvanneTest::NonEmptyLines(OrvanneTest::ShellOutput("unzip -Z1 " + OrvanneTest::ShellQuoted(archive)));
    }

    // A backup of the instrument at ArchivePath(), and the folder it is
    // unpacked into, for archives crafted from it.
    std::string GenuineBackupUnpacked()
    {
        BackupOk(ArchivePath());
        const std::string folder = m_tmp + "/genuine";
        OrvanneTest::ShellOutput("mkdir -p " + OrvanneTest::ShellQuoted(folder) + " && unzip -q " +
                                 OrvanneTest::ShellQuoted(ArchivePath()) + " -d " + OrvanneTest::ShellQuoted(folder));
        return folder;
    }

    UsbTest::CDeviceDir m_dir;
    std::string m_tmp;
    std::string m_trace;
    CWindowLog m_log;
    CCancellingProgress m_progress{m_log};
    TestSupport::CScriptedQuestion m_question;
    CTestDialogs m_dialogs;
    std::vector<std::unique_ptr<TestSupport::CSimProcess>> m_sims;
    // The feature works through m_command (made at connection) when set.
    bool m_refusing = false;
    // The restore lets the window repaint before each file it compares or plans.
    bool m_repaintAtEveryFile = false;
    std::unique_ptr<CRefusingCommand> m_command;
    std::unique_ptr<CManager> m_manager;
    bool m_onlyCompared = false;
    bool m_withPiano = false;
    // When valid, the backup is made as on a connection of that day, which
    // a save box that took today's date would miss.
    wxDateTime m_connectionDay;
    bool m_fileCache = false;
};

TEST_F(BackupSimTest, BackupWritesAStoredArchiveOfEveryBackedUpPartition)
{
    m_connectionDay = wxDateTime(3, wxDateTime::Feb, 2001);
    Start(false, true);
    Connect();
    const std::vector<SListed> listed = Listing();
    ASSERT_FALSE(listed.empty());

    const int from = int(m_log.lines.size());
    BackupOk(ArchivePath());

    // The save box proposes the connection day's name.
    ASSERT_EQ(m_question.fileChoices.size(), 1u);
    EXPECT_TRUE(m_question.fileChoices[0].save);
    EXPECT_EQ(m_question.fileChoices[0].message, wxT("Backup"));
    EXPECT_EQ(m_question.fileChoices[0].file, wxT("Backup 2001-02-03.") + Extension());

    // The status texts in order.
    const std::vector<std::string> statuses = Statuses(from);
    std::vector<std::string> expected = {"Synchronizing...", "Building file list...", "Backing up...",
                                         "Finishing backup...", "Backup completed successfully."};
    size_t at = 0;
    for (const std::string& s : statuses)
        if (at < expected.size() && s == expected[at])
            ++at;
    EXPECT_EQ(at, expected.size()) << Joined(from);
    EXPECT_GT(m_log.Find("status0:Backing up Program partition..."), 0) << Joined(from);

    // The archive: sound, every entry stored, meta.xml and one entry per file.
    int status = -1;
    OrvanneTest::ShellOutput("unzip -tq " + OrvanneTest::ShellQuoted(ArchivePath()) + " >/dev/null", &status);
    EXPECT_EQ(status, 0);
    for (const std::string& line : OrvanneTest::NonEmptyLines(
             OrvanneTest::ShellOutput("zipinfo -s " + OrvanneTest::ShellQuoted(ArchivePath()) + " | grep '^-'"))) {
        std::istringstream words(line);
        std::string perms, version, os, size, kind, method;
        words >> perms >> version >> os >> size >> kind >> method;
        EXPECT_EQ(method, "stor") << line;
    }
    const std::vector<std::string> entries = ZipEntries(ArchivePath());
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "meta.xml"), 1);
    EXPECT_EQ(entries.size(), listed.size() + 1)
        << OrvanneTest::ShellOutput("unzip -Z1 " + OrvanneTest::ShellQuoted(ArchivePath()));
    for (const std::string& entry : entries) {
        if (entry == "meta.xml")
            continue;
        EXPECT_EQ(std::count(entry.begin(), entry.end(), '/'), 2) << entry;
        EXPECT_NE(entry.back(), '/') << entry;
    }

    // meta.xml against the schema.
    const std::string folder = m_tmp + "/x";
    OrvanneTest::ShellOutput("mkdir -p " + OrvanneTest::ShellQuoted(folder) + " && unzip -q " +
                             OrvanneTest::ShellQuoted(ArchivePath()) + " meta.xml -d " +
                             OrvanneTest::ShellQuoted(folder));
    OrvanneTest::ShellOutput(
        "xmllint --noout --schema " +
            OrvanneTest::ShellQuoted(ORVANNE_TEST_DATA "/framework/filemanager/feature/backup-meta.xsd") + " " +
            OrvanneTest::ShellQuoted(folder + "/meta.xml") + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << ReadAll(folder + "/meta.xml");
    const std::string meta = ReadAll(folder + "/meta.xml");
    EXPECT_NE(meta.find("manager_version=\"782\""), std::string::npos) << meta;
    EXPECT_EQ(Feature()->GetPhase(), CBackup::PhaseIdle);
}

// The success text does not wait for the removal of the backup's copy of the
// files: with the removal held, the text is told and the loop runs while the
// copy is still whole; the copy is gone once the removal ends, and at once
// when the program quits right after.
TEST_F(BackupSimTest, SuccessIsToldBeforeTheCopyIsRemovedAndTheCopyThenGoes)
{
    Start(false, true);
    Connect();
    const wxString copy = Feature()->GetRoot();
    ASSERT_FALSE(copy.empty());
    {
        Kolm::FileSystem::CBackgroundRemovalHold hold;
        BackupOk(ArchivePath());
        wxArrayString files;
        wxDir::GetAllFiles(copy, &files);
        EXPECT_FALSE(files.empty());
        // The next backup has a new empty folder.
        EXPECT_NE(Feature()->GetRoot(), copy);
        EXPECT_TRUE(wxDir(Feature()->GetRoot()).IsOpened());
        EXPECT_FALSE(wxDir(Feature()->GetRoot()).HasFiles());
        EXPECT_FALSE(wxDir(Feature()->GetRoot()).HasSubDirs());
    }
    EXPECT_TRUE(PumpUntil([&] { return !wxFileName::DirExists(copy); }, kWaitMs));

    // Quitting right after the text: the program's exit waits for the
    // removal (the wait its exit hook runs), and no copy is left behind.
    const wxString second = Feature()->GetRoot();
    {
        Kolm::FileSystem::CBackgroundRemovalHold hold;
        BackupOk(ArchivePath("second"));
        EXPECT_TRUE(wxFileName::DirExists(second));
    }
    Kolm::FileSystem::WaitForBackgroundRemovals();
    EXPECT_FALSE(wxFileName::DirExists(second));
}

TEST_F(BackupSimTest, UpdateUploadsOnlyWhatChangedInComparedPartitions)
{
    Start();
    Connect();
    BackupOk(ArchivePath());
    CPartition* record = ComparedPartition();
    ASSERT_NE(record, nullptr);
    const int p = record->GetIndex();

    // Rename one file and move another within its bank.
    auto it = record->FilesBegin();
    const SFileId renamed = it->first;
    const std::string oldName = it->second->GetName().ToStdString();
    ++it;
    const SFileId moved = it->first;
    const std::string movedName = it->second->GetName().ToStdString();
    const int free = FreeLocation(*record, moved.bank);
    ASSERT_GE(free, 0);
    wxArrayString newNames;
    newNames.Add(wxT("Renamed One"));
    ASSERT_TRUE(RunIdle(m_manager->SetFilePropsAsync(1, {renamed}, newNames, {})));
    ASSERT_TRUE(RunIdle(m_manager->MoveAsync({moved}, {SFileId(p, moved.bank, free)})));
    record = m_manager->GetPartition(p);

    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const int from = int(m_log.lines.size());
    BackupOk(ArchivePath(), true);
    EXPECT_GE(m_log.Find("status0:Verifying backup archive...", from), 0);

    // The compared partition sent one file; the whole ones every file.
    const std::string partitionStatus = "status0:Backing up " + record->GetName().ToStdString() + " partition";
    int comparedUploads = 0;
    for (size_t i = size_t(from); i < m_log.lines.size(); ++i)
        comparedUploads += m_log.lines[i].rfind(partitionStatus, 0) == 0 ? 1 : 0;
    EXPECT_EQ(comparedUploads, 1) << Joined(from);
    int wholeFiles = 0;
    for (const SListed& f : Listing())
        wholeFiles += Kolm::FileManager::Feature::IsWholeBackupPartition(*m_manager->GetPartition(f.partition)) ? 1 : 0;
    const std::vector<std::string> names = TestSupport::TraceNames(m_trace);
    EXPECT_LE(CountOf(names, "CReqFileOpen", traceFrom), wholeFiles + 1);

    // The archive holds the new name, not the old, and the moved copy
    // carries its new location.
    const std::vector<std::string> entries = ZipEntries(ArchivePath());
    EXPECT_EQ(entries.size(), Listing().size() + 1);
    bool hasNew = false;
    std::string movedEntry;
    for (const std::string& e : entries) {
        hasNew = hasNew || e.find("/Renamed One.") != std::string::npos;
        EXPECT_EQ(e.find("/" + oldName + "."), std::string::npos) << e;
        if (e.find("/" + movedName + ".") != std::string::npos)
            movedEntry = e;
    }
    EXPECT_TRUE(hasNew);
    ASSERT_FALSE(movedEntry.empty());
    const std::string folder = m_tmp + "/x";
    OrvanneTest::ShellOutput("mkdir -p " + OrvanneTest::ShellQuoted(folder) + " && unzip -q " +
                             OrvanneTest::ShellQuoted(ArchivePath()) + " -d " + OrvanneTest::ShellQuoted(folder));
    auto copy = Kolm::FileManager::CLocalFile::Create(wxString(folder + "/" + movedEntry));
    int status = -1;
    const auto* meta = copy->GetMetaData(&status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->GetBank(), moved.bank);
    EXPECT_EQ(meta->GetLocation(), free);
}

TEST_F(BackupSimTest, UpdateWithNothingNewStillWritesTheArchive)
{
    Start(true);
    Connect();
    BackupOk(ArchivePath());
    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const auto stamp = wxFileName(ArchivePath()).GetModificationTime();
    wxSleep(1);
    BackupOk(ArchivePath(), true);
    EXPECT_EQ(CountOf(TestSupport::TraceNames(m_trace), "CReqFileOpen", traceFrom), 0);
    EXPECT_TRUE(wxFileName(ArchivePath()).GetModificationTime().IsLaterThan(stamp));
    EXPECT_EQ(ZipEntries(ArchivePath()).size(), Listing().size() + 1);
}

// An older archive that lacks one copy: the update uploads that file again,
// and the file cache (filled by the first backup) serves it.
TEST_F(BackupSimTest, UpdateTakesWhatTheOldArchiveLacksFromTheFileCache)
{
    m_fileCache = true;
    Start(true);
    Connect();
    BackupOk(ArchivePath());
    CPartition* record = ComparedPartition();
    ASSERT_NE(record, nullptr);
    const std::string partition = record->GetName().ToStdString();
    std::string dropped;
    for (const std::string& entry : ZipEntries(ArchivePath()))
        if (entry.rfind(partition + "/", 0) == 0)
            dropped = entry;
    ASSERT_FALSE(dropped.empty());
    int status = -1;
    OrvanneTest::ShellOutput(
        "zip -q -nw -d " + OrvanneTest::ShellQuoted(ArchivePath()) + " " + OrvanneTest::ShellQuoted(dropped), &status);
    ASSERT_EQ(status, 0);

    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const int from = int(m_log.lines.size());
    BackupOk(ArchivePath(), true);
    const std::vector<std::string> statuses = Statuses(from);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Backing up " + partition + " partition (cached)..."), 1)
        << Joined(from);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Backing up " + partition + " partition..."), 0);
    EXPECT_EQ(CountOf(TestSupport::TraceNames(m_trace), "CReqFileOpen", traceFrom), 0);
    const std::vector<std::string> entries = ZipEntries(ArchivePath());
    EXPECT_EQ(std::count(entries.begin(), entries.end(), dropped), 1);
    EXPECT_EQ(entries.size(), Listing().size() + 1);
}

// A request the backup makes is refused at once: the backup ends with the
// refusal's text and writes nothing.
TEST_F(BackupSimTest, RefusedRequestsEndTheBackupWithTheirTexts)
{
    m_refusing = true;
    Start(true);
    Connect();
    ASSERT_NE(m_command, nullptr);
    using Kolm::FileManager::ICommand;
    const struct
    {
        const char* name;
        bool busy;   // the manager is still running a batch: the synchronisation is refused
        int refused; // a command type the file manager refuses
        int started;
        std::string status;
    } cases[] = {
        {"synchronisation", true, -1, BackupRefused,
         "Unable to sync: " + m_manager->ErrorText(ICommand::NotReady).ToStdString()},
        {"upload", false, Kolm::FileManager::CommandUpload, 0,
         "Unable to start backup: " + m_manager->ErrorText(ICommand::NotAllowed).ToStdString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_command->refused = c.refused;
        m_command->refusal = ICommand::NotAllowed;
        const int from = int(m_log.lines.size());
        if (c.busy) {
            ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
        }
        EXPECT_EQ(m_manager->GetFeatureHandler()->Backup(wxString(ArchivePath()), 0), c.started);
        ASSERT_TRUE(WaitStatus({c.status}, from)) << Joined(from);
        const std::vector<std::string> statuses = Statuses(from);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), c.status), 1) << Joined(from);
        EXPECT_LT(m_log.Find("status0:Finishing backup...", from), 0) << Joined(from);
        EXPECT_EQ(Feature()->GetPhase(), CBackup::PhaseIdle);
        EXPECT_FALSE(wxFileName::Exists(wxString(ArchivePath())));
    }
}

// A folder where the archive should go can never be replaced by it, not even
// by root (whom a write-protected file would not stop): the backup is
// refused before anything is asked of the instrument.
TEST_F(BackupSimTest, AnArchivePathThatNamesAFolderIsRefused)
{
    Start(true);
    Connect();
    const std::string folder = ArchivePath();
    ASSERT_TRUE(wxFileName::Mkdir(wxString(folder)));
    const int from = int(m_log.lines.size());
    EXPECT_EQ(BackupTo(folder), 8);
    EXPECT_EQ(Statuses(from), std::vector<std::string>{"Unable to remove " + folder}) << Joined(from);
    EXPECT_TRUE(m_question.asked.empty()) << "a folder is no archive to update";
    EXPECT_EQ(m_manager->GetState(), CManager::StateIdle);
    EXPECT_EQ(Feature()->GetPhase(), CBackup::PhaseIdle);
    EXPECT_TRUE(wxFileName::DirExists(wxString(folder)));
}

// A full disk or a folder that cannot be written: the backup says which
// folder and why, finds it before reading the instrument where it can, and
// keeps the older archive. The folder's own refusals are made by the test
// (it runs as root, and a full disk needs a mount); a folder below a plain
// file is refused by the file system itself.
TEST_F(BackupSimTest, AFullOrUnwritableFolderIsNamedWithItsCause)
{
    Start();
    Connect();
    const std::string dest = m_tmp + "/dest";
    ASSERT_TRUE(wxFileName::Mkdir(wxString(dest)));
    {
        std::ofstream blocker(m_tmp + "/blocker");
        blocker << "a file, not a folder";
    }
    const std::string failed = "Backup not completed: Unable to create backup archive. ";
    using Kolm::Zip::SWriteFault;
    struct SCell
    {
        const char* label;
        std::string folder;
        SWriteFault fault;
        std::string cause;
        bool readsInstrument;
    } const cells[] = {
        {"folder below a file", m_tmp + "/blocker", {}, "Not a directory", false},
        {"folder may not be written", dest, {EACCES, 0, 0}, "Permission denied", false},
        {"disk full", dest, {0, ENOSPC, 0}, "No space left on device", false},
        {"disk fills while the archive is written", dest, {0, ENOSPC, 65536}, "No space left on device", true},
    };
    for (const SCell& c : cells) {
        SCOPED_TRACE(c.label);
        const std::string archive = c.folder + "/mine." + Extension().ToStdString();
        if (c.folder == dest) {
            std::ofstream out(archive, std::ios::binary);
            out << "an older archive";
        }
        Kolm::Zip::SetWriteFaultForTest(c.fault);
        const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
        const int from = int(m_log.lines.size());
        const int started = m_manager->GetFeatureHandler()->Backup(wxString(archive), 0);
        if (c.readsInstrument) {
            ASSERT_EQ(started, 0) << Joined(from);
            ASSERT_TRUE(WaitStatus({"Backup completed", "Backup not"}, from)) << Joined(from);
            EXPECT_GT(CountOf(TestSupport::TraceNames(m_trace), "CReqFileRead", traceFrom), 0);
            EXPECT_EQ(Statuses(from).back(), failed + c.folder + ": " + c.cause) << Joined(from);
        } else {
            EXPECT_NE(started, 0);
            EXPECT_EQ(Statuses(from), std::vector<std::string>{failed + c.folder + ": " + c.cause}) << Joined(from);
            EXPECT_EQ(CountOf(TestSupport::TraceNames(m_trace), "CReqFileOpen", traceFrom), 0);
        }
        Kolm::Zip::SetWriteFaultForTest(SWriteFault());
        EXPECT_EQ(m_manager->GetState(), CManager::StateIdle);
        EXPECT_EQ(Feature()->GetPhase(), CBackup::PhaseIdle);
        if (c.folder == dest) {
            EXPECT_EQ(ReadAll(archive), "an older archive");
            wxArrayString left;
            wxDir::GetAllFiles(wxString(dest), &left);
            EXPECT_EQ(left.size(), 1u) << "no temporary file beside the archive";
        }
    }
}

// A disk that cannot hold the archive is found from the instrument's list,
// before any file is read, and the box names the folder. The free space is
// the file system's as the seam reports it, so the test does not depend on
// this machine's disks.
TEST_F(BackupSimTest, ADiskTooSmallForTheArchiveIsRefusedBeforeReading)
{
    Start();
    Connect();
    const std::string dest = m_tmp + "/small";
    ASSERT_TRUE(wxFileName::Mkdir(wxString(dest)));
    const std::string archive = dest + "/mine." + Extension().ToStdString();
    {
        std::ofstream out(archive, std::ios::binary);
        out << "an older archive";
    }
    Kolm::FileSystem::SetFreeSpaceForTest(100000);
    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const int from = int(m_log.lines.size());
    const int started = m_manager->GetFeatureHandler()->Backup(wxString(archive), 0);
    const bool ended = started == 0 && WaitStatus({"Backup completed", "Backup not"}, from);
    Kolm::FileSystem::SetFreeSpaceForTest(-1);
    ASSERT_TRUE(ended) << Joined(from);

    const std::string text = "Backup not completed: " + dest + ": not enough free space (";
    const std::vector<std::string> statuses = Statuses(from);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().rfind(text, 0), 0u) << Joined(from);
    const std::vector<std::string> boxes = Boxes(from);
    ASSERT_EQ(boxes.size(), 1u) << Joined(from);
    EXPECT_EQ(boxes[0], "Backup / Restore Failed:" + statuses.back());
    EXPECT_NE(boxes[0].find(" KB needed, 100 KB free)"), std::string::npos) << boxes[0];
    for (const char* request : {"CReqFileOpen", "CReqFileRead"})
        EXPECT_EQ(CountOf(TestSupport::TraceNames(m_trace), request, traceFrom), 0) << request;
    EXPECT_EQ(ReadAll(archive), "an older archive");
    wxArrayString left;
    wxDir::GetAllFiles(wxString(dest), &left);
    EXPECT_EQ(left.size(), 1u);
    EXPECT_EQ(m_manager->GetState(), CManager::StateIdle);
    EXPECT_EQ(Feature()->GetPhase(), CBackup::PhaseIdle);
}

TEST_F(BackupSimTest, CancelDuringTheUploadKeepsTheOldArchive)
{
    Start();
    Connect({"--link-rate", "200"});
    {
        std::ofstream out(ArchivePath(), std::ios::binary);
        out << "an older archive";
    }
    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Backup(wxString(ArchivePath()), 0), 0);
    // A second backup while one runs is refused.
    EXPECT_EQ(m_manager->GetFeatureHandler()->Backup(wxString(ArchivePath()), 0), BackupBusy);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("status0:Backing up ", from) >= 0; }, kWaitMs)) << Joined(from);
    m_progress.cancelAnswer = true;
    ASSERT_TRUE(WaitStatus({"Backup completed", "Backup not"}, from)) << Joined(from);
    m_progress.cancelAnswer = false;
    const std::vector<std::string> statuses = Statuses(from);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Backup not completed: Cancelled"), 1) << Joined(from);
    EXPECT_LT(m_log.Find("status0:Backup completed", from), 0);
    EXPECT_EQ(ReadAll(ArchivePath()), "an older archive");
    EXPECT_EQ(Feature()->GetPhase(), CBackup::PhaseIdle);
}

TEST_F(BackupSimTest, UnplugDuringTheUploadEndsTheBackupWithoutAnArchive)
{
    Start();
    Connect({"--fault", "unplug-after:20000"});
    const int from = int(m_log.lines.size());
    ASSERT_EQ(BackupTo(ArchivePath()), 0);
    // The transfer that was cut off meets the gone device, which ends the
    // connection as the unplug does: the backup ends once, on the
    // disconnection, with its one box, and nothing tries to recover against
    // the gone device.
    std::vector<std::string> endings;
    const auto ended = [&] {
        endings.clear();
        for (const std::string& status : Statuses(from))
            if (status.rfind("Backup", 0) == 0 && status.find("not completed") != std::string::npos)
                endings.push_back(status);
        return m_log.Find("disconnected", from) >= 0 && !endings.empty();
    };
    ASSERT_TRUE(PumpUntil(ended, kWaitMs)) << Joined(from);
    // Both the failure and the removal have come; what they queued runs.
    UsbTest::HandleQueued();
    ended();
    ASSERT_EQ(endings.size(), 1u) << Joined(from);
    EXPECT_EQ(endings[0], "Backup/restore not completed: Instrument disconnected.") << Joined(from);
    EXPECT_EQ(m_log.CountPrefix("progress-box:"), 1) << Joined(from);
    EXPECT_GE(m_log.Find("progress-box:Backup / Restore Failed:Instrument disconnected.", from), 0) << Joined(from);
    EXPECT_EQ(m_log.CountPrefix("box:"), 0) << Joined(from);
    EXPECT_EQ(m_log.Count("disconnected"), 1) << Joined(from);
    EXPECT_LT(m_log.Find("status0:Backup completed", from), 0);
    EXPECT_FALSE(wxFileName::FileExists(wxString(ArchivePath())));
    EXPECT_EQ(Feature(), nullptr);
}

TEST_F(BackupSimTest, DisconnectStatusDuringTheUploadShowsTheFailureBoxAtOnce)
{
    Start();
    Connect({"--link-rate", "200"});
    const int from = int(m_log.lines.size());
    ASSERT_EQ(BackupTo(ArchivePath()), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("status0:Backing up ", from) >= 0; }, kWaitMs)) << Joined(from);
    // As the file manager reports an instrument that went away.
    Feature()->OnStatus(Kolm::FileManager::kAllPartitions, Kolm::FileManager::StatusDisconnected,
                        wxT("Instrument disconnected."));
    EXPECT_EQ(Feature()->GetPhase(), CBackup::PhaseIdle);
    EXPECT_GE(m_log.Find("progress-box:Backup / Restore Failed:Instrument disconnected.", from), 0) << Joined(from);
    EXPECT_GE(m_log.Find("status0:Backup/restore not completed: Instrument disconnected.", from), 0);
    // The upload batch still ends; nothing more happens then.
    ASSERT_TRUE(PumpUntil([&] { return m_manager->GetState() == CManager::StateIdle; }, kWaitMs));
    EXPECT_LT(m_log.Find("status0:Finishing backup...", from), 0);
    EXPECT_FALSE(wxFileName::FileExists(wxString(ArchivePath())));
}

// --- restore ----------------------------------------------------------------------

// Only the compared partitions: the file manager runs a batch partition by
// partition, so their operations are the whole trace.
TEST_F(BackupSimTest, RestorePutsBackSwapsMovesDeletesAndRenamesInOneBatch)
{
    Start(true);
    Connect();
    BackupOk(ArchivePath());
    const std::vector<SListed> backedUp = Listing();
    ASSERT_NO_FATAL_FAILURE(ChangeComparedPartition());
    ASSERT_NE(Listing(), backedUp);

    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const int from = int(m_log.lines.size());
    ASSERT_EQ(RestoreFrom(ArchivePath()), 0) << Joined(from);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    const std::string restoring = "Restoring " + ComparedPartition()->GetName().ToStdString() + " partition...";
    EXPECT_GE(m_log.Find("status0:" + restoring, from), 0) << Joined(from);
    EXPECT_GE(m_log.Find("status0:Restore completed successfully.", from), 0) << Joined(from);
    EXPECT_EQ(m_dialogs.shown, 1);
    EXPECT_EQ(m_question.fileChoices.back().message, wxT("Restore"));
    EXPECT_EQ(m_question.fileChoices.back().file, wxT("Backup.") + Extension());

    // The renamed file is deleted, then the swap, then the move, then the
    // two missing files come back.
    const std::vector<std::string> names = TestSupport::TraceNames(m_trace);
    const int lastDelete = LastOf(names, "CReqFileDelete", traceFrom);
    const int swap = FirstOf(names, "CReqFileSwap", traceFrom);
    const int move = FirstOf(names, "CReqFileMove", traceFrom);
    const int create = FirstOf(names, "CReqFileCreate", traceFrom);
    EXPECT_EQ(CountOf(names, "CReqFileDelete", traceFrom), 1);
    EXPECT_EQ(CountOf(names, "CReqFileSwap", traceFrom), 1);
    EXPECT_EQ(CountOf(names, "CReqFileMove", traceFrom), 1);
    EXPECT_EQ(CountOf(names, "CReqFileCreate", traceFrom), 2);
    EXPECT_LT(lastDelete, swap);
    EXPECT_LT(swap, move);
    EXPECT_LT(move, create);
    // In one batch: the panel is held (UI begin) before the first operation
    // and not let go until the last one.
    const int first = FirstOf(names, "CReqFileDelete", traceFrom);
    const std::vector<std::string> batch(names.begin() + first,
                                         names.begin() + LastOf(names, "CReqFileCreate", traceFrom) + 1);
    EXPECT_GE(CountOf(std::vector<std::string>(names.begin() + long(traceFrom), names.begin() + first), "UI.CReqBegin"),
              1);
    EXPECT_EQ(CountOf(batch, "UI.CReqEnd"), 0);
    EXPECT_EQ(CountOf(batch, "UI.CReqBegin"), 0);

    // The instrument as it was, after a fresh listing; the contents too.
    ASSERT_TRUE(RunIdle(m_manager->GetPartitionStatesAndFileListsAsync()));
    EXPECT_EQ(Listing(), backedUp);
    const std::string again = ArchivePath("again");
    BackupOk(again);
    EXPECT_EQ(ArchiveContents(again), ArchiveContents(ArchivePath()));

    // Restoring once more finds nothing to do.
    const size_t secondFrom = TestSupport::TraceNames(m_trace).size();
    const int second = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0);
    ASSERT_TRUE(WaitRestoreEnd(second)) << Joined(second);
    EXPECT_GE(m_log.Find("status0:Restore completed: Instrument is up to date.", second), 0) << Joined(second);
    const std::vector<std::string> after = TestSupport::TraceNames(m_trace);
    for (const char* request : {"CReqFileDelete", "CReqFileSwap", "CReqFileMove", "CReqFileCreate"})
        EXPECT_EQ(CountOf(after, request, secondFrom), 0) << request;
}

// The file manager refuses one of the operations as the restore queues it:
// the queued ones are dropped with the lock, and the queue serves the next
// operation.
TEST_F(BackupSimTest, RefusalWhileQueueingShowsTheFailureBoxesAndUnlocksTheQueue)
{
    m_refusing = true;
    Start(true);
    Connect();
    ASSERT_NE(m_command, nullptr);
    BackupOk(ArchivePath());
    const std::vector<SListed> backedUp = Listing();
    ASSERT_NO_FATAL_FAILURE(ChangeComparedPartition());
    const std::vector<SListed> changed = Listing();

    // A refused download has no operation box of its own: only the failure box.
    const struct
    {
        int type;
        int refusal;
        std::string suffix; // of the operation box; empty: no such box
        bool post;          // everything is queued, but the post is refused
    } cases[] = {
        {Kolm::FileManager::CommandDelete, Kolm::FileManager::ICommand::NotReady, " (Delete)", false},
        {Kolm::FileManager::CommandSwap, Kolm::FileManager::ICommand::NotAllowed, " (Swap)", false},
        {Kolm::FileManager::CommandMove, Kolm::FileManager::ICommand::NotAllowed, " (Move)", false},
        {Kolm::FileManager::CommandDownload, Kolm::FileManager::ICommand::FileSystemFull, "", false},
        {-1, 0, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.post ? std::string("post") : Kolm::FileManager::CommandTypeName(c.type).ToStdString());
        m_command->refused = c.type;
        m_command->refusal = c.refusal;
        m_command->refusePost = c.post;
        m_command->detail = wxT("Refused while queueing.");
        const std::string reason =
            c.post ? std::string("Unable to start processing.") : m_manager->ErrorText(c.refusal).ToStdString();
        const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
        const int from = int(m_log.lines.size());
        ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0);
        ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);

        const int error = m_log.Find("progress-box:Restore Error:", from);
        const int failed = m_log.Find("progress-box:Restore Failed:", from);
        if (c.suffix.empty()) {
            EXPECT_LT(error, 0) << Joined(from);
            ASSERT_GE(failed, 0) << Joined(from);
        } else {
            ASSERT_GE(error, 0) << Joined(from);
            EXPECT_EQ(m_log.lines[size_t(error)],
                      "progress-box:Restore Error:Unable to restore: " + reason + "\n\nRefused while queueing." +
                          c.suffix);
            ASSERT_GT(failed, error) << Joined(from);
        }
        EXPECT_EQ(m_log.lines[size_t(failed)], "progress-box:Restore Failed:" + reason);
        EXPECT_GE(m_log.Find("status0:Unable to restore: " + reason, from), 0) << Joined(from);
        EXPECT_LT(m_log.Find("status0:Restore completed", from), 0);
        EXPECT_EQ(Feature()->GetPhase(), CBackup::PhaseIdle);
        EXPECT_FALSE(m_manager->IsQueueLocked());
        // What was queued before the refusal went with the lock.
        const std::vector<std::string> names = TestSupport::TraceNames(m_trace);
        for (const char* request : {"CReqFileDelete", "CReqFileSwap", "CReqFileMove", "CReqFileCreate"})
            EXPECT_EQ(CountOf(names, request, traceFrom), 0) << request;
        ASSERT_TRUE(RunIdle(m_manager->GetPartitionStatesAndFileListsAsync()));
        EXPECT_EQ(Listing(), changed);
    }

    // Nothing refused: the same restore runs through the unlocked queue.
    m_command->refused = -1;
    m_command->refusePost = false;
    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    EXPECT_GE(m_log.Find("status0:Restore completed successfully.", from), 0) << Joined(from);
    ASSERT_TRUE(RunIdle(m_manager->GetPartitionStatesAndFileListsAsync()));
    EXPECT_EQ(Listing(), backedUp);
}

// A whole partition is downloaded completely, a compared one only where it
// differs from the archive.
TEST_F(BackupSimTest, RestoreDownloadsWholePartitionsCompletelyAndComparedOnesByDifference)
{
    m_refusing = true;
    // The repaints within a partition's comparison and planning change none
    // of the decisions.
    m_repaintAtEveryFile = true;
    Start();
    Connect();
    ASSERT_NE(m_command, nullptr);
    BackupOk(ArchivePath());
    const std::vector<SListed> backedUp = Listing();
    ASSERT_NO_FATAL_FAILURE(ChangeComparedPartition());
    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    EXPECT_GE(m_log.Find("status0:Restore completed successfully.", from), 0) << Joined(from);
    std::set<int> modes;
    for (const auto& [partition, calls] : m_command->downloadModes) {
        const bool whole = Kolm::FileManager::Feature::IsWholeBackupPartition(*m_manager->GetPartition(partition));
        const int compared = Kolm::FileManager::Util::ReplaceUnlessSame;
        EXPECT_EQ(calls, std::vector<int>{whole ? 0 : compared}) << "partition " << partition;
        modes.insert(calls.begin(), calls.end());
    }
    EXPECT_EQ(modes, (std::set<int>{0, Kolm::FileManager::Util::ReplaceUnlessSame}));
    ASSERT_TRUE(RunIdle(m_manager->GetPartitionStatesAndFileListsAsync()));
    EXPECT_EQ(Listing(), backedUp);
}

// Files the instrument holds under the archive's names but with other
// content: a piano (its partition keeps dates, but pianos are not compared
// by date) and a sample whose date is the archive's to the second. Before,
// the restore kept both and said it had completed successfully.
const struct SChangedFile
{
    const char* kind;
    const char* name;
    const char* contentOf;
    uint32_t later; // seconds
} kChangedFiles[] = {
    {"piano", "Concert Grand", "Studio Grand", 0},
    {"sample", "Strings Lush", "Warm Pad", 0},
};

TEST_F(BackupSimTest, RestoreReplacesFilesOfTheArchivesNamesThatAreNotTheSame)
{
    Start(false, true);
    Connect();
    const ManagerTest::FileSnapshot before = Snapshot();
    const std::string archive = ArchivePath();
    BackupOk(archive);
    ASSERT_NO_FATAL_FAILURE(EditAndReplug("store", [](Sim::CStore& store) {
        for (const SChangedFile& row : kChangedFiles)
            if (!GiveContentOf(store, row.kind, row.name, row.contentOf, row.later))
                return false;
        return true;
    }));
    const std::string changed = ManagerTest::SnapshotDifferences(before, Snapshot());
    for (const SChangedFile& row : kChangedFiles)
        ASSERT_NE(changed.find(row.name), std::string::npos) << changed;

    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(archive)), 0) << Joined(from);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    EXPECT_GE(m_log.Find("status0:Restore completed successfully.", from), 0) << Joined(from);
    EXPECT_EQ(ManagerTest::SnapshotDifferences(before, Snapshot()), "");
}

// A snapshot without the files' dates.
ManagerTest::FileSnapshot Undated(ManagerTest::FileSnapshot files)
{
    for (auto& [key, line] : files) {
        const size_t date = line.find(" date ");
        const size_t end = line.find(' ', date + 6);
        if (date != std::string::npos)
            line.erase(date, end == std::string::npos ? std::string::npos : end - date);
    }
    return files;
}

// A new store's archive restored into a store of the same model made with
// other files: the pianos bear the same names with other content. Before,
// every piano stayed the instrument's own. (A file the instrument already
// holds the same, size and checksum, stays with its own date.)
TEST_F(BackupSimTest, RestoreIntoAnotherStoreOfTheModelBringsBackTheArchivesFiles)
{
    Start(false, true);
    Connect({}, "source");
    const ManagerTest::FileSnapshot source = Snapshot();
    const std::string archive = ArchivePath();
    BackupOk(archive);
    int from = int(m_log.lines.size());
    m_sims.back()->Command("unplug");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("disconnected", from) >= 0; }, kWaitMs));
    from = int(m_log.lines.size());
    Plug({"--files", "60"}, "other");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("idle:", from) >= 0 && Feature() != nullptr; }, kWaitMs))
        << Joined(from);
    const std::string before = ManagerTest::SnapshotDifferences(source, Snapshot());
    ASSERT_NE(before.find("Concert Grand"), std::string::npos) << before;

    from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(archive)), 0) << Joined(from);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    EXPECT_GE(m_log.Find("status0:Restore completed successfully.", from), 0) << Joined(from);
    EXPECT_EQ(ManagerTest::SnapshotDifferences(Undated(source), Undated(Snapshot())), "");
}

// An archive updated after the instrument's files changed under their names
// (a piano newer, a sample of the same date) holds what a new backup holds.
// Before, the update kept the archive's old copies.
TEST_F(BackupSimTest, UpdateReadsAgainFilesTheInstrumentChangedUnderTheirNames)
{
    Start(false, true);
    Connect();
    const std::string archive = ArchivePath();
    BackupOk(archive);
    ASSERT_NO_FATAL_FAILURE(EditAndReplug("store", [](Sim::CStore& store) {
        return GiveContentOf(store, "piano", "Concert Grand", "Studio Grand", 86400) &&
            GiveContentOf(store, "sample", "Strings Lush", "Warm Pad", 0);
    }));
    BackupOk(archive, true);
    const auto updated = ArchiveContents(archive);
    const std::string fresh = ArchivePath("fresh");
    BackupOk(fresh);
    EXPECT_EQ(updated, ArchiveContents(fresh));
}

TEST_F(BackupSimTest, RestoringAnUnchangedInstrumentIsUpToDate)
{
    Start(true);
    Connect();
    BackupOk(ArchivePath());
    const std::vector<SListed> backedUp = Listing();
    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    EXPECT_GE(m_log.Find("status0:Restore completed: Instrument is up to date.", from), 0) << Joined(from);
    const std::vector<std::string> names = TestSupport::TraceNames(m_trace);
    for (const char* request : {"CReqFileDelete", "CReqFileSwap", "CReqFileMove", "CReqFileCreate"})
        EXPECT_EQ(CountOf(names, request, traceFrom), 0) << request;
    EXPECT_EQ(Listing(), backedUp);
    EXPECT_FALSE(m_manager->IsQueueLocked());
}

// The same backup packed again the way archivers that pack "." name their
// entries ("./", "./Program/", "./Program/...") is the same archive.
TEST_F(BackupSimTest, AnArchiveRepackedWithDotNamesRestoresAsTheOriginal)
{
    Start(true);
    Connect();
    BackupOk(ArchivePath());
    const std::vector<SListed> backedUp = Listing();
    const std::string folder = m_tmp + "/genuine";
    OrvanneTest::ShellOutput("mkdir -p " + OrvanneTest::ShellQuoted(folder) + " && unzip -q " +
                             OrvanneTest::ShellQuoted(ArchivePath()) + " -d " + OrvanneTest::ShellQuoted(folder));
    CRawZip zip;
    zip.Add("./", "");
    std::set<std::string> folders;
    for (const std::string& name : ZipEntries(ArchivePath())) {
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            if (folders.insert(name.substr(0, slash + 1)).second)
                zip.Add("./" + name.substr(0, slash + 1), "");
        // The zip date as unzip left it on the file, odd second marked.
        struct stat st;
        ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0) << name;
        struct tm t;
        localtime_r(&st.st_mtime, &t);
        CRawZip::SEntry entry{"./" + name, ReadAll(folder + "/" + name), (t.tm_sec & 1) ? "1" : "0"};
        entry.dosTime = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
        entry.dosDate = uint16_t(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
        zip.Add(entry);
    }
    const std::string repacked = ArchivePath("dotted");
    ASSERT_TRUE(zip.WriteTo(repacked));

    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(repacked)), 0);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    EXPECT_EQ(Statuses(from).back(), "Restore completed: Instrument is up to date.") << Joined(from);
    const std::vector<std::string> names = TestSupport::TraceNames(m_trace);
    for (const char* request : {"CReqFileDelete", "CReqFileSwap", "CReqFileMove", "CReqFileCreate"})
        EXPECT_EQ(CountOf(names, request, traceFrom), 0) << request;
    EXPECT_EQ(Listing(), backedUp);
}

TEST_F(BackupSimTest, CancelledContentsWindowLeavesTheInstrumentAlone)
{
    Start();
    Connect();
    BackupOk(ArchivePath());
    ASSERT_TRUE(RunIdle(m_manager->DeleteAsync({m_manager->GetPartition(0)->FilesBegin()->first})));
    const std::vector<SListed> changed = Listing();
    m_dialogs.accept = false;
    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    EXPECT_GE(m_log.Find("status0:Restore not completed: Cancelled", from), 0) << Joined(from);
    EXPECT_EQ(m_dialogs.archive, wxString(ArchivePath()));
    const std::vector<std::string> names = TestSupport::TraceNames(m_trace);
    for (const char* request : {"CReqFileDelete", "CReqFileSwap", "CReqFileMove", "CReqFileCreate"})
        EXPECT_EQ(CountOf(names, request, traceFrom), 0) << request;
    EXPECT_EQ(Listing(), changed);
    EXPECT_FALSE(m_manager->IsQueueLocked());
}

// Cancel is answered at the extraction's first progress report, so the
// archive is never fully extracted and nothing is planned.
TEST_F(BackupSimTest, CancelDuringTheExtractionQueuesNothing)
{
    Start();
    Connect();
    BackupOk(ArchivePath());
    ASSERT_TRUE(RunIdle(m_manager->DeleteAsync({m_manager->GetPartition(0)->FilesBegin()->first})));
    const std::vector<SListed> changed = Listing();
    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const int from = int(m_log.lines.size());
    int asked = 0;
    m_progress.cancelWhen = [&] {
        if (asked > 0 || m_log.Find("status0:Verifying backup archive...", from) < 0)
            return false;
        ++asked;
        return true;
    };
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    m_progress.cancelWhen = nullptr;
    EXPECT_EQ(asked, 1);
    EXPECT_GE(m_log.Find("status0:Restore not completed: Cancelled", from), 0) << Joined(from);
    EXPECT_LT(m_log.Find("status0:Preparing restore...", from), 0) << Joined(from);
    EXPECT_EQ(m_dialogs.shown, 0);
    EXPECT_EQ(Feature()->GetPhase(), CBackup::PhaseIdle);
    const std::vector<std::string> names = TestSupport::TraceNames(m_trace);
    for (const char* request : {"CReqFileDelete", "CReqFileSwap", "CReqFileMove", "CReqFileCreate"})
        EXPECT_EQ(CountOf(names, request, traceFrom), 0) << request;
    EXPECT_FALSE(m_manager->IsQueueLocked());
    ASSERT_TRUE(RunIdle(m_manager->GetPartitionStatesAndFileListsAsync()));
    EXPECT_EQ(Listing(), changed);
}

TEST_F(BackupSimTest, UnplugInsideTheContentsWindowEndsTheRestoreSafely)
{
    Start();
    TestSupport::CSimProcess& sim = Plug();
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("idle:") >= 0 && Feature() != nullptr; }, kWaitMs));
    BackupOk(ArchivePath());
    const int from = int(m_log.lines.size());
    m_dialogs.whileOpen = [&] {
        sim.Command("unplug");
        PumpUntil([&] { return m_log.Find("disconnected", from) >= 0; }, kWaitMs);
        UsbTest::HandleQueued();
    };
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("status0:Restore not completed: ", from) >= 0; }, kWaitMs))
        << Joined(from);
    EXPECT_TRUE(m_dialogs.closedByFeature);
    EXPECT_LT(m_log.Find("status0:Restore completed", from), 0);
    EXPECT_EQ(Feature(), nullptr);
}

// Archives that the restore refuses: each is a genuine backup changed in one
// way. Nothing may be queued for any of them.
TEST_F(BackupSimTest, RefusedArchivesQueueNothing)
{
    Start();
    Connect();
    const std::string folder = GenuineBackupUnpacked();
    std::vector<std::string> files = ZipEntries(ArchivePath());
    const std::string meta = ReadAll(folder + "/meta.xml");
    CPartition* compared = ComparedPartition();
    ASSERT_NE(compared, nullptr);
    std::string comparedEntry;
    for (const std::string& f : files)
        if (f.rfind(compared->GetName().ToStdString() + "/", 0) == 0)
            comparedEntry = f;
    ASSERT_FALSE(comparedEntry.empty());

    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = meta;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    struct SCase
    {
        std::string name;
        std::string metaText;
        std::vector<std::pair<std::string, std::string>> extra; // entries added
        std::string extension;                                  // empty: the product's
        std::string box;                                        // caption of the expected box, or empty
        std::string status;                                     // expected status
        std::string reason = {};                                // follows the status, and a box tells both
    };
    const std::string ext = Extension().ToStdString();
    std::string upper = ext;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const std::string extraction = "Restore failed: Archive extraction error";
    std::string nested;
    for (int i = 0; i < 200000; ++i)
        nested += "<n>";
    for (int i = 0; i < 200000; ++i)
        nested += "</n>";
    const std::string bankOther = comparedEntry.substr(0, comparedEntry.find('/')) + "/Other/" +
        comparedEntry.substr(comparedEntry.rfind('/') + 1);
    const std::string unreadable = "\"meta.xml\": meta data not readable (not well-formed, larger or deeper than "
                                   "such a file may be, or a value missing or of another version)";
    const std::string unsafe = ": unsafe name (absolute, with \"..\" or a control character)";
    const std::string withNul = comparedEntry.substr(0, comparedEntry.rfind('/') + 1) + std::string("a\0b", 3);
    const std::string shownNul = comparedEntry.substr(0, comparedEntry.rfind('/') + 1) + "a\\x00b";
    const std::vector<SCase> cases = {
        {"extension", meta, {}, upper, "Restore", ""},
        {"missing attribute", replaced(" manager_build=", " x_build="), {}, "", "", extraction, unreadable},
        {"file version 2", replaced("file_version=\"1\"", "file_version=\"2\""), {}, "", "", extraction, unreadable},
        {"format version 2",
         replaced("backup_format_version=\"1\"", "backup_format_version=\"2\""),
         {},
         "",
         "",
         extraction,
         "\"meta.xml\": backup format version 2, where this Orvanne reads version 1"},
        {"escaping entry",
         meta,
         {{"../orvanne-backup-escape", "outside"}},
         "",
         "",
         extraction,
         "\"../orvanne-backup-escape\"" + unsafe},
        // A NUL would cut the name short on its way to a file: refused
        // before the contents window asks anything.
        {"NUL inside a name", meta, {{withNul, "x"}}, "", "", extraction, "\"" + shownNul + "\"" + unsafe},
        // Freeing a tree this deep overflowed the stack; it never becomes one.
        {"meta nested 200,000 deep", replaced("/>", ">" + nested + "</backup>"), {}, "", "", extraction, unreadable},
        {"duplicate names",
         meta,
         {{bankOther, ReadAll(folder + "/" + comparedEntry)}},
         "",
         "Backup Archive Not Valid",
         ""},
        // The product takes archives of its own content version only.
        {"content version",
         replaced("product_content_version=\"0\"", "product_content_version=\"7\""),
         {},
         "",
         "Archive Error",
         extraction},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRawZip zip;
        zip.Add("meta.xml", c.metaText);
        for (const std::string& f : files)
            if (f != "meta.xml")
                zip.Add(f, ReadAll(folder + "/" + f));
        for (const auto& [name, data] : c.extra)
            zip.Add(name, data);
        const std::string dir = m_tmp + "/crafted";
        OrvanneTest::ShellOutput("mkdir -p " + OrvanneTest::ShellQuoted(dir + "/in"));
        const std::string path = dir + "/in/crafted." + (c.extension.empty() ? ext : c.extension);
        ASSERT_TRUE(zip.WriteTo(path));

        const size_t asked = m_question.asked.size();
        const int shown = m_dialogs.shown;
        const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
        const int from = int(m_log.lines.size());
        const int started = m_manager->GetFeatureHandler()->Restore(wxString(path));
        if (c.extension.empty()) {
            ASSERT_EQ(started, 0);
            ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
        } else {
            EXPECT_EQ(started, 5);
        }
        if (!c.status.empty()) {
            const std::vector<std::string> statuses = Statuses(from);
            ASSERT_FALSE(statuses.empty());
            EXPECT_EQ(statuses.back(), c.reason.empty() ? c.status : c.status + ": " + c.reason) << Joined(from);
            EXPECT_EQ(m_dialogs.shown, shown) << "refused before the contents window";
        }
        if (!c.box.empty()) {
            ASSERT_GT(m_question.asked.size(), asked);
            EXPECT_EQ(m_question.asked.back().caption, wxString(c.box));
        }
        if (!c.reason.empty()) {
            const std::vector<std::string> boxes = Boxes(from);
            ASSERT_EQ(boxes.size(), 1u) << Joined(from);
            EXPECT_EQ(boxes[0], "Restore Failed:" + c.status + "\n\n" + c.reason);
        }
        EXPECT_LT(m_log.Find("status0:Restore completed", from), 0) << Joined(from);
        const std::vector<std::string> names = TestSupport::TraceNames(m_trace);
        for (const char* request : {"CReqFileDelete", "CReqFileSwap", "CReqFileMove", "CReqFileCreate"})
            EXPECT_EQ(CountOf(names, request, traceFrom), 0) << request;
        EXPECT_FALSE(wxFileName::Exists(wxString(Feature()->GetRoot() + "/../orvanne-backup-escape")));
        EXPECT_FALSE(m_manager->IsQueueLocked());
        OrvanneTest::ShellOutput("rm -rf " + OrvanneTest::ShellQuoted(dir));
    }
    EXPECT_EQ(m_question.asked.front().text,
              wxString::Format(wxT("The extension of the backup archive %s is unknown.\nPlease select an archive with "
                                   "the extension \".%s\"."),
                               wxString("crafted." + upper), Extension()));
}

// A sound of another partition's type under the compared partition's
// extension passes the archive's checks and the planning: the download's
// check refuses it with its own text, and nothing reaches the instrument.
TEST_F(BackupSimTest, AnArchivedFileOfAnotherTypeIsRefusedByTheDownloadCheck)
{
    Start();
    Connect();
    const std::string folder = GenuineBackupUnpacked();
    const std::vector<std::string> files = ZipEntries(ArchivePath());
    CPartition* compared = ComparedPartition();
    ASSERT_NE(compared, nullptr);
    const std::string part = compared->GetName().ToStdString() + "/";
    const auto extension = [](const std::string& f) { return f.substr(f.rfind('.') + 1); };
    std::string comparedEntry;
    for (const std::string& f : files)
        if (f.rfind(part, 0) == 0)
            comparedEntry = f;
    ASSERT_FALSE(comparedEntry.empty());
    std::string other;
    for (const std::string& f : files) {
        const std::string top = f.substr(0, f.find('/'));
        if (f.find('/') != std::string::npos && f.rfind(part, 0) != 0 && !IsNoiseSoundPartition(top) &&
            extension(f) != extension(comparedEntry))
            other = f;
    }
    ASSERT_FALSE(other.empty());
    CRawZip zip;
    for (const std::string& f : files)
        zip.Add(f, ReadAll(folder + "/" + f));
    zip.Add(comparedEntry.substr(0, comparedEntry.rfind('/') + 1) + "Intruder." + extension(comparedEntry),
            ReadAll(folder + "/" + other));
    const std::string path = m_tmp + "/intruder." + Extension().ToStdString();
    ASSERT_TRUE(zip.WriteTo(path));

    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(path)), 0);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    const std::string reason = m_manager->ErrorText(Kolm::FileManager::ICommand::WrongFileType).ToStdString();
    const std::vector<std::string> statuses = Statuses(from);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "Unable to restore: " + reason) << Joined(from);
    EXPECT_EQ(Boxes(from), std::vector<std::string>{"Restore Failed:" + reason}) << Joined(from);
    EXPECT_TRUE(m_manager->GetLastErrorText().StartsWith(wxT("File type for \"Intruder\" (")))
        << m_manager->GetLastErrorText();
    const std::vector<std::string> names = TestSupport::TraceNames(m_trace);
    for (const char* request : {"CReqFileDelete", "CReqFileSwap", "CReqFileMove", "CReqFileCreate"})
        EXPECT_EQ(CountOf(names, request, traceFrom), 0) << request;
    EXPECT_FALSE(m_manager->IsQueueLocked());
}

// A backup of an instrument whose sample partition holds more than the
// same model's usual partition can take (24 MiB), restored into such an
// instrument.
// --- a restore cut off midway --------------------------------------------------

// What a restore that failed or was cut off told the user: its last status
// line beginning with "Restore not" or "Backup/restore not".
std::string RestoreEnding(const CWindowLog& log, int from)
{
    std::string ending;
    for (size_t i = size_t(from); i < log.lines.size(); ++i)
        if (log.lines[i].rfind("status0:Restore not", 0) == 0 ||
            log.lines[i].rfind("status0:Backup/restore not", 0) == 0)
            ending = log.lines[i].substr(8);
    return ending;
}

// The counts of files back that `told` gives for the partition `name`: one,
// or two when a file was on its way as the link went; none when it is not
// named.
std::vector<int> ToldCounts(const std::string& told, const std::string& name)
{
    std::vector<int> counts;
    const size_t at = told.find(name + " (");
    if (at == std::string::npos)
        return counts;
    std::istringstream in(told.substr(at + name.size() + 2));
    std::string word;
    int n = 0;
    while (in >> n) {
        counts.push_back(n);
        if (!(in >> word) || word != "or")
            break;
    }
    return counts;
}

struct SRestoreFault
{
    const char* label;
    // A simulator fault; "unplug" (the simulator's own unplug),
    // "end-instrument" (its process killed), "cancel" (the user's Cancel) or
    // "kill-program" (the restoring program killed, its ending told by the
    // next start).
    const char* fault;
    // The fault is set before the restore starts, so that it comes while
    // the first partition is emptied; otherwise once files are back.
    bool whileEmptying = false;
    // How long the program waits for a reply once the fault is set; 0 keeps
    // its own wait. Only a fault that leaves a request unanswered wants a
    // short one: anywhere else a loaded machine's slow reply would time out,
    // and then arrive as an unexpected one, ending the restore another way.
    int replyWaitMs = 0;
};

const SRestoreFault kRestoreFaults[] = {
    {"ErrorStatusOnWrite", "fail:CReqFileWrite=18"},
    {"BadCrcOnWrite", "bad-crc:CReqFileWrite"},
    {"UnexpectedReplyOnCreate", "unexpected:CReqFileCreate"},
    {"SilenceOnClose", "silence:CReqFileClose", false, 2000},
    {"Unplug", "unplug"},
    {"EndInstrumentProcess", "end-instrument"},
    {"Cancel", "cancel"},
    {"KillProgram", "kill-program"},
    {"UnplugBeforeACloseIsAnswered", "unplug-on:CReqFileClose"},
    {"UnplugBeforeADeleteIsAnswered", "unplug-on:CReqFileDelete", true},
};

// The restore probe, with a home of its own.
class CRestoreProbe : public TestSupport::CChildProbe
{
public:
    CRestoreProbe(const std::vector<std::string>& args, const std::string& home)
        : CChildProbe(
              ORVANNE_RESTORE_PROBE, args,
              {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CONFIG_HOME=" + home + "/.config"})
    {}
};

// How many of the archive's files of the partition are at their place on
// the instrument, with their name and size.
int FilesBack(const std::vector<SListed>& now, const std::vector<SListed>& archive, int partition)
{
    int back = 0;
    for (const SListed& wanted : archive)
        if (wanted.partition == partition && std::find(now.begin(), now.end(), wanted) != now.end())
            ++back;
    return back;
}

// The fault, and whether the restore empties and refills whole partitions
// (false) or partly rewrites a compared one (true).
class RestoreCutOffTest : public BackupSimTest, public ::testing::WithParamInterface<std::tuple<SRestoreFault, bool>>
{
protected:
    // This program lets go of the instrument and plugs it in again, its
    // store kept.
    void Replug(const std::vector<std::string>& extra)
    {
        m_manager.reset();
        m_sims.clear();
        m_log.lines.clear();
        Start(m_onlyCompared);
        ASSERT_NO_FATAL_FAILURE(Connect(extra));
    }

    // Besides the swap, move, delete and rename, deletes more of the
    // compared partition's files, so that several go back.
    void RewriteComparedPartition()
    {
        ASSERT_NO_FATAL_FAILURE(ChangeComparedPartition());
        CPartition* record = ComparedPartition();
        ASSERT_NE(record, nullptr);
        FileIdList ids;
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
            ids.push_back(it->first);
        ASSERT_GE(ids.size(), 10u);
        ASSERT_TRUE(RunIdle(m_manager->DeleteAsync(FileIdList(ids.begin() + 5, ids.begin() + 9))));
    }

    // Waits until the instrument has closed `closes` written files since
    // the trace's line `from`.
    bool WaitCloses(size_t from, int closes)
    {
        return PumpUntil([&] { return CountOf(TestSupport::TraceNames(m_trace), "CReqFileClose", from) >= closes; },
                         kWaitMs);
    }

    // Restores in this program, cuts the restore off and returns the ending
    // the user was told: the status line, which is also the box's text when
    // a box was shown.
    std::string RestoreAndCut(const SRestoreFault& fault, int closes)
    {
        const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
        const int from = int(m_log.lines.size());
        const std::string name = fault.fault;
        const std::string command = name == "unplug" ? name : "fault " + name;
        const auto shortenReplyWait = [&] {
            if (fault.replyWaitMs > 0)
                m_manager->GetFileManager()->GetTransferHandler().SetReplyTimeoutForTest(fault.replyWaitMs);
        };
        if (fault.whileEmptying) {
            shortenReplyWait();
            m_sims.back()->Command(command);
        }
        EXPECT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0) << Joined(from);
        if (!fault.whileEmptying) {
            EXPECT_TRUE(WaitCloses(traceFrom, closes)) << Joined(from);
            if (name == "end-instrument")
                m_sims.back()->Stop(SIGKILL);
            else if (name == "cancel")
                m_progress.cancelAnswer = true;
            else {
                shortenReplyWait();
                m_sims.back()->Command(command);
            }
        }
        EXPECT_TRUE(PumpUntil(
            [&] {
                return !RestoreEnding(m_log, from).empty() &&
                    (m_log.Find("disconnected", from) >= 0 || m_manager->GetState() == CManager::StateIdle);
            },
            kWaitMs))
            << Joined(from);
        m_progress.cancelAnswer = false;
        UsbTest::HandleQueued();
        const std::string told = RestoreEnding(m_log, from);
        // The status field is cut at its width: a partition left incomplete
        // is told whole in a box.
        if (told.find("Left incomplete: ") != std::string::npos) {
            bool boxed = false;
            for (size_t i = size_t(from); i < m_log.lines.size(); ++i) {
                const std::string& line = m_log.lines[i];
                boxed = boxed ||
                    ((line.rfind("box:", 0) == 0 || line.rfind("progress-box:", 0) == 0) &&
                     line.find(told.substr(told.find("Left incomplete: "))) != std::string::npos);
            }
            EXPECT_TRUE(boxed) << Joined(from);
        }
        return told;
    }

    // The program restores in a child process that is killed midway; returns
    // what the next start told.
    std::string RestoreInAKilledProgram(int closes)
    {
        // The instrument goes to the probe, on a slow link.
        m_manager.reset();
        m_sims.clear();
        Plug({"--link-rate", "128"});
        const std::string home = m_tmp + "/home";
        {
            CRestoreProbe probe({"restore", ArchivePath()}, home);
            std::string line;
            for (line = probe.Line(); !line.empty() && line != "RESTORING"; line = probe.Line()) {}
            EXPECT_EQ(line, "RESTORING");
            // The probe's own reading of the instrument is over by now. The
            // instrument answers each close and then holds, so the probe is
            // killed after exactly `closes` files, however slow this
            // machine is to see them.
            const int holds = TestSupport::TraceHolds(m_trace);
            for (int i = 1; i <= closes; ++i) {
                EXPECT_EQ(m_sims.back()->Command("fault hold-on:CReqFileClose"), "fault set");
                if (i > 1) {
                    EXPECT_EQ(m_sims.back()->Command("release"), "released");
                }
                EXPECT_TRUE(PumpUntil([&] { return TestSupport::TraceHolds(m_trace) >= holds + i; }, kWaitMs))
                    << "close " << i;
            }
            probe.Kill();
            // What the dead program had sent goes in; the instrument finds
            // the program gone.
            EXPECT_EQ(m_sims.back()->Command("release"), "released");
        }
        std::vector<std::string> first = CRestoreProbe({"start"}, home).Rest();
        EXPECT_FALSE(first.empty());
        if (first.empty() || first.back() != "STARTED")
            return std::string();
        first.pop_back();
        EXPECT_EQ(first.size(), 1u);
        const std::string prefix = "CUT A restore from " + ArchivePath() + " was cut off when Orvanne last ran. ";
        if (first.size() != 1 || first[0].rfind(prefix, 0) != 0)
            return first.empty() ? std::string() : first[0];
        return first[0].substr(prefix.size());
    }
};

// A fault while the archive's files go back leaves partitions with files
// other than the archive's: the ending names each of them with how many of
// the archive's files it holds again, as the instrument then shows, and the
// same archive restored again completes them.
TEST_P(RestoreCutOffTest, NamesThePartitionsLeftIncompleteAndTheSameArchiveCompletesThem)
{
    const SRestoreFault& param = std::get<0>(GetParam());
    const bool partly = std::get<1>(GetParam());
    const std::string fault = param.fault;
    Start(partly);
    Connect();
    BackupOk(ArchivePath());
    const std::vector<SListed> backedUp = Listing();
    if (partly) {
        ASSERT_NO_FATAL_FAILURE(RewriteComparedPartition());
    }
    // A slow link, so that the fault comes while the files go back: once
    // three of the whole partitions' files are, or the first of the
    // rewritten partition's.
    const int closes = partly ? 1 : 3;
    std::string told;
    if (fault == "kill-program") {
        told = RestoreInAKilledProgram(closes);
    } else {
        ASSERT_NO_FATAL_FAILURE(Replug({"--link-rate", "128"}));
        told = RestoreAndCut(param, closes);
    }
    std::cout << "[   TOLD   ] " << fault << (partly ? " (partly rewritten)" : " (emptied)") << ": " << told
              << std::endl;

    ASSERT_NO_FATAL_FAILURE(Replug({}));
    const std::vector<SListed> after = Listing();
    int incomplete = 0;
    for (int i = 0; i < m_manager->GetPartitionCount(); ++i) {
        const CPartition* record = m_manager->GetPartition(i);
        const std::string name = record->GetName().ToStdString();
        const int total = FilesBack(backedUp, backedUp, i);
        if (!Included(record) || total == 0)
            continue;
        const int now = FilesBack(after, backedUp, i);
        const std::vector<int> counts = ToldCounts(told, name);
        const bool stated = std::find(counts.begin(), counts.end(), now) != counts.end();
        std::cout << "[  STORE   ] " << name << ": " << now << " of " << total << " files back" << std::endl;
        if (now < total) {
            ++incomplete;
            if (param.whileEmptying && !partly) {
                // Files went and none of the archive's came back.
                EXPECT_EQ(counts, std::vector<int>{0}) << name << " holds " << now << "\n" << told;
            } else {
                EXPECT_TRUE(stated) << name << " holds " << now << "\n" << told;
            }
            EXPECT_NE(told.find(name + " (" + std::to_string(counts.empty() ? -1 : counts[0])), std::string::npos);
            EXPECT_NE(told.find(" of " + std::to_string(total) + " files back"), std::string::npos) << told;
        } else {
            EXPECT_TRUE(counts.empty() || (counts.size() == 2 && stated)) << name << " is whole\n" << told;
        }
        if (counts.size() == 2) {
            // Only a lost link or program leaves the count open; otherwise
            // the list is read again.
            EXPECT_TRUE(fault.find("unplug") != std::string::npos || fault == "end-instrument" ||
                        fault == "kill-program")
                << told;
            EXPECT_EQ(counts[1], counts[0] + 1) << told;
        }
        if (fault == "unplug-on:CReqFileClose" && !counts.empty()) {
            // The file closed without an answer is on the instrument: the
            // count says it may be.
            EXPECT_EQ(counts.size(), 2u) << told;
            EXPECT_EQ(counts.back(), now) << told;
        }
    }
    EXPECT_GE(incomplete, 1) << "the fault came after the restore";
    EXPECT_NE(told.find("Restore with the same archive completes them."), std::string::npos) << told;

    const int again = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0);
    ASSERT_TRUE(WaitRestoreEnd(again)) << Joined(again);
    EXPECT_GE(m_log.Find("status0:Restore completed successfully.", again), 0) << Joined(again);
    ASSERT_TRUE(RunIdle(m_manager->GetPartitionStatesAndFileListsAsync()));
    EXPECT_EQ(Listing(), backedUp);
}

INSTANTIATE_TEST_SUITE_P(Faults, RestoreCutOffTest,
                         ::testing::Combine(::testing::ValuesIn(kRestoreFaults), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                 (std::get<1>(info.param) ? "_PartlyRewritten" : "_Emptied");
                         });

// The program is killed while it restores: the next start says so once,
// naming the archive; the start after that says nothing.
TEST_F(BackupSimTest, ARestoreWhoseProgramWasKilledIsReportedOnceAtTheNextStart)
{
    Start();
    Connect();
    BackupOk(ArchivePath());
    // The instrument goes to the probe, on a slow link.
    m_manager.reset();
    m_sims.clear();
    Plug({"--link-rate", "128"});
    const size_t traceFrom = 0;
    const std::string home = m_tmp + "/home";
    {
        CRestoreProbe probe({"restore", ArchivePath()}, home);
        std::string line;
        for (line = probe.Line(); !line.empty() && line != "RESTORING"; line = probe.Line()) {}
        ASSERT_EQ(line, "RESTORING");
        ASSERT_TRUE(PumpUntil(
            [&] { return CountOf(TestSupport::TraceNames(m_trace), "CReqFileClose", traceFrom) >= 2; }, kWaitMs));
        probe.Kill();
    }
    std::vector<std::string> first = CRestoreProbe({"start"}, home).Rest();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), "STARTED");
    first.pop_back();
    // Which partitions it left incomplete is the restore cut-off table's.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].rfind("CUT A restore from " + ArchivePath() + " was cut off when Orvanne last ran. ", 0), 0u)
        << first[0];
    EXPECT_EQ(CRestoreProbe({"start"}, home).Rest(), std::vector<std::string>{"STARTED"});
}

TEST_F(BackupSimTest, ArchiveLargerThanThePartitionIsRefusedWithTheCapacityBox)
{
    Start();
    TestSupport::CSimProcess& big = Plug({"--fill-mb", "32"}, "big");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Has("idle:") && Feature() != nullptr; }, kWaitMs)) << Joined();
    BackupOk(ArchivePath());
    int from = int(m_log.lines.size());
    big.Command("unplug");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("disconnected", from) >= 0; }, kWaitMs));

    from = int(m_log.lines.size());
    Plug({}, "usual");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("idle:", from) >= 0 && Feature() != nullptr; }, kWaitMs))
        << Joined(from);
    const std::vector<SListed> before = Listing();
    const size_t traceFrom = TestSupport::TraceNames(m_trace).size();
    const size_t asked = m_question.asked.size();
    from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(ArchivePath())), 0);
    ASSERT_TRUE(PumpUntil([&] { return Feature()->GetPhase() == CBackup::PhaseIdle; }, kWaitMs)) << Joined(from);
    ASSERT_TRUE(PumpUntil([&] { return m_manager->GetState() == CManager::StateIdle; }, kWaitMs));
    ASSERT_EQ(m_question.asked.size(), asked + 1) << Joined(from);
    const SQuestion& box = m_question.asked.back();
    EXPECT_EQ(box.caption, wxT("Backup"));
    EXPECT_EQ(box.text,
              wxT("The contents of the backup archive exceeds the size of the connected instruments Samp Lib "
                  "partition."));
    EXPECT_EQ(m_dialogs.shown, 1);
    EXPECT_LT(m_log.Find("status0:Restore completed", from), 0) << Joined(from);
    const std::vector<std::string> names = TestSupport::TraceNames(m_trace);
    for (const char* request : {"CReqFileDelete", "CReqFileSwap", "CReqFileMove", "CReqFileCreate"})
        EXPECT_EQ(CountOf(names, request, traceFrom), 0) << request;
    EXPECT_FALSE(m_manager->IsQueueLocked());
    EXPECT_EQ(Listing(), before);
}

class BackupEveryModelTest : public BackupSimTest, public ::testing::WithParamInterface<int>
{};

// Every model: a backup of the seeded store restores into another instrument
// of the same model holding the seeded content, whole partitions included
// (deleted and downloaded again).
TEST_P(BackupEveryModelTest, RestoresItsOwnBackupIntoAnotherInstrument)
{
    const int model = GetParam();
    const std::vector<std::string> identity = ManagerTest::ModelIdentity(model);
    ASSERT_FALSE(identity.empty()) << "no variant of the model is taken";
    Start();
    TestSupport::CSimProcess& first = Plug(identity, "source");
    ASSERT_TRUE(
        PumpUntil([&] { return (m_log.Has("idle:") && Feature() != nullptr) || m_log.Has("disconnected"); }, kWaitMs))
        << Joined();
    ASSERT_NE(Feature(), nullptr) << Joined();
    // The instrument as seeded, kept for the restore: seeding draws
    // locations at random, so a second seeding may put files elsewhere.
    OrvanneTest::ShellOutput("cp -r " + OrvanneTest::ShellQuoted(m_tmp + "/source") + " " +
                             OrvanneTest::ShellQuoted(m_tmp + "/fresh"));
    const std::string archive = ArchivePath();
    BackupOk(archive);
    const std::vector<SListed> backedUp = Listing();
    const auto contents = ArchiveContents(archive);
    // Every copy reads back with the place it came from, or it could not be
    // downloaded into the instrument again.
    for (const auto& [entry, summary] : contents)
        EXPECT_EQ(summary.find("/-1 "), std::string::npos) << entry << ": " << summary;
    int from = int(m_log.lines.size());
    first.Command("unplug");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("disconnected", from) >= 0; }, kWaitMs));

    from = int(m_log.lines.size());
    Plug(identity, "fresh");
    ASSERT_TRUE(PumpUntil([&] { return m_log.Find("idle:", from) >= 0 && Feature() != nullptr; }, kWaitMs))
        << Joined(from);
    from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(archive)), 0) << Joined(from);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    EXPECT_TRUE(m_log.Find("status0:Restore completed successfully.", from) >= 0 ||
                m_log.Find("status0:Restore completed: Instrument is up to date.", from) >= 0)
        << Joined(from);
    ASSERT_TRUE(RunIdle(m_manager->GetPartitionStatesAndFileListsAsync()));
    EXPECT_EQ(Listing(), backedUp);
    const std::string again = ArchivePath("again");
    BackupOk(again);
    EXPECT_EQ(ArchiveContents(again), contents);
}

INSTANTIATE_TEST_SUITE_P(Models, BackupEveryModelTest, ::testing::ValuesIn(Sim::KnownModels()));

// The models whose products have a partition whose files use other files.
std::vector<int> ModelsWithLinks()
{
    std::vector<int> models;
    for (int model : Sim::KnownModels()) {
        const std::unique_ptr<Kolm::Product::CProductBase> product(Kolm::Product::CreateProductForModel(model));
        bool links = false;
        for (const auto& entry : product ? product->GetPartitionMap() : Kolm::Product::CProductBase::PartitionMap())
            links = links || (entry.second && entry.second->GetDependencyLayout().sectionCount > 0);
        if (links)
            models.push_back(model);
    }
    return models;
}

class RestoreRoundTripTest : public BackupSimTest, public ::testing::WithParamInterface<int>
{
protected:
    // The first backed-up partition with at least `count` files whose files
    // use others (links) or not.
    CPartition* PartitionWith(bool links, size_t count)
    {
        Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        for (int i = 0; i < m_manager->GetPartitionCount(); ++i) {
            CPartition* record = m_manager->GetPartition(i);
            const auto* descriptor = product ? product->GetPartitionByIndex(unsigned(i)) : nullptr;
            if (record && descriptor && descriptor->InBackup && Included(record) &&
                record->GetFlag(Kolm::FileManager::PartFlagDependencies) == links && record->GetFileCount() >= count)
                return record;
        }
        return nullptr;
    }

    static std::vector<SFileId> Ids(const CPartition& record)
    {
        std::vector<SFileId> ids;
        for (auto it = record.FilesBegin(); it != record.FilesEnd(); ++it)
            ids.push_back(it->first);
        return ids;
    }

    void Rename(const SFileId& id, const char* name)
    {
        wxArrayString names;
        names.Add(wxString(name));
        ASSERT_TRUE(RunIdle(m_manager->SetFilePropsAsync(1, {id}, names, {})));
    }

    // A program that uses something now uses another file of that partition.
    void Relink(const CPartition& programs)
    {
        for (auto it = programs.FilesBegin(); it != programs.FilesEnd(); ++it) {
            for (const auto& dep : it->second->GetDependencies()) {
                CPartition* used = m_manager->GetPartition(dep.partition);
                if (!used || used->GetFileCount() < 2)
                    continue;
                for (auto other = used->FilesBegin(); other != used->FilesEnd(); ++other) {
                    if (other->second->GetName() == wxString(dep.name))
                        continue;
                    ASSERT_TRUE(RunIdle(m_manager->SetDependencyAsync(
                        it->first, {Pryd::Protocol::FileTransfer::SDepSpec(other->first)})));
                    return;
                }
            }
        }
        FAIL() << "no program uses a partition of two files";
    }
};

// A backup; then files deleted, renamed, moved and relinked; then Restore:
// the instrument reports every backed-up file as it was, with its links, its
// version and its date. (Before, every restored program had lost its links
// and every restored file read version 1.00.)
TEST_P(RestoreRoundTripTest, BringsBackEveryFileWithItsLinksVersionAndDate)
{
    const std::vector<std::string> identity = ManagerTest::ModelIdentity(GetParam());
    ASSERT_FALSE(identity.empty()) << "no variant of the model is taken";
    Start(false, true);
    Plug(identity);
    ASSERT_TRUE(
        PumpUntil([&] { return (m_log.Has("idle:") && Feature() != nullptr) || m_log.Has("disconnected"); }, kWaitMs))
        << Joined();
    ASSERT_NE(Feature(), nullptr) << Joined();
    const ManagerTest::FileSnapshot before = Snapshot();
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const auto& file) {
        return file.second.find(" | link ") != std::string::npos;
    })) << "the store holds no links";
    const std::string archive = ArchivePath();
    BackupOk(archive);

    CPartition* programs = PartitionWith(true, 3);
    ASSERT_NE(programs, nullptr);
    const std::vector<SFileId> p = Ids(*programs);
    ASSERT_NO_FATAL_FAILURE(Relink(*programs));
    ASSERT_TRUE(RunIdle(m_manager->DeleteAsync({p[0]})));
    ASSERT_NO_FATAL_FAILURE(Rename(p[1], "Renamed Program"));
    if (CPartition* sounds = PartitionWith(false, 3);
        sounds && !Kolm::FileManager::Feature::IsWholeBackupPartition(*sounds)) {
        const std::vector<SFileId> s = Ids(*sounds);
        const int free = FreeLocation(*sounds, s[0].bank);
        ASSERT_GE(free, 0);
        ASSERT_TRUE(RunIdle(m_manager->MoveAsync({s[0]}, {SFileId(s[0].partition, s[0].bank, free)})));
        ASSERT_TRUE(RunIdle(m_manager->DeleteAsync({s[1]})));
        ASSERT_NO_FATAL_FAILURE(Rename(s[2], "Renamed Sound"));
    }
    ASSERT_NE(ManagerTest::SnapshotDifferences(before, Snapshot()), "");

    const int from = int(m_log.lines.size());
    ASSERT_EQ(m_manager->GetFeatureHandler()->Restore(wxString(archive)), 0) << Joined(from);
    ASSERT_TRUE(WaitRestoreEnd(from)) << Joined(from);
    EXPECT_GE(m_log.Find("status0:Restore completed successfully.", from), 0) << Joined(from);
    EXPECT_EQ(ManagerTest::SnapshotDifferences(before, Snapshot()), "");
}

INSTANTIATE_TEST_SUITE_P(Models, RestoreRoundTripTest, ::testing::ValuesIn(ModelsWithLinks()));

} // namespace
