/*
 * Keeps one feature object per enabled bit in m_features, indexed by bit position, and stands
 * between the callers and the protocol manager. Calls go in through the entry points, which find
 * their object with Entry and hand the arguments on; reports come back through the IFeature
 * methods and go to m_handler. OnStarted and OnFinished keep m_running, from which the running
 * feature is found. A feature removed while inside its own event loop leaves its slot for
 * m_orphans and is deleted on a later call.
 */
#include "framework/protocolmanager/featurehandler.h"

#include <utility>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/backupsetup.h"
#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/filemanager/feature/featureentries.h"
#include "framework/protocolmanager/ifeaturehandler.h"

namespace Kolm::ProtocolManager {

using Kolm::FileManager::CLocalFileCollection;
using Kolm::FileManager::CLocalFilePtr;
using Kolm::FileManager::FileIdList;
using Kolm::FileManager::ICommand;
using Kolm::FileManager::SFileId;
using Kolm::FileManager::SLocation;
using Kolm::FileManager::SProgressInfo;
using Kolm::FileManager::Feature::IBackupFeature;
using Kolm::FileManager::Feature::IBankFeature;
using Kolm::FileManager::Feature::IBundleFeature;
using Kolm::FileManager::Feature::IExportFeature;
using Kolm::FileManager::Feature::IProgramConvertFeature;
using Kolm::FileManager::Feature::IReplaceFeature;
using Kolm::FileManager::Feature::SBackupSetup;

CFeatureHandler::CFeatureHandler(uint32_t mask, IFeatureHandler* handler, FeatureMakerTable makers)
    : m_handler(handler), m_mask(mask), m_makers(std::move(makers))
{}

CFeatureHandler::~CFeatureHandler()
{
    DeleteFeatures();
    // Has to come second, because DeleteFeatures may itself move features into m_orphans.
    DeleteOrphans(true);
}

// Splits the list into features to keep and features to delete; with all set, the event loop test
// is skipped and every one goes.
void CFeatureHandler::DeleteOrphans(bool all)
{
    std::vector<CFeatureBase*> keep;
    std::vector<CFeatureBase*> doomed;
    for (CFeatureBase* feature : m_orphans)
        (all || !feature->IsInsideLoop() ? doomed : keep).push_back(feature);
    // The kept list is stored before the first delete, so a call that comes back here from a
    // destructor no longer finds the doomed pointers.
    m_orphans = std::move(keep);
    for (CFeatureBase* feature : doomed)
        delete feature;
}

// Turns a single bit into its index, so 8 gives 3 and 64 gives 6. Zero, a combination such as 6,
// and bits from 128 up give -1.
int CFeatureHandler::SlotOf(int bit)
{
    for (int slot = 0; slot < kSlots; ++slot) {
        if (bit == (1 << slot))
            return slot;
    }
    return -1;
}

int CFeatureHandler::SlotOfFeature(const CFeatureBase* feature) const
{
    // Empty slots hold null, so without this test a null feature would match the first empty slot.
    if (!feature)
        return -1;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (m_features[slot] == feature)
            return slot;
    }
    // An orphan ends here too, since its slot was emptied when it was set aside; OnStarted and
    // OnFinished then ignore it.
    return -1;
}

// Walks all seven slots. With mask 126 the bits 2 to 64 are made; bit 1 would be turned away by
// CreateFeature even if it were enabled.
void CFeatureHandler::CreateFeatures(Kolm::FileManager::ICommandEx* manager, const wxDateTime& date)
{
    DeleteOrphans(false);
    for (int slot = 0; slot < kSlots; ++slot) {
        const int bit = 1 << slot;
        if (IsFeatureEnabled(bit))
            CreateFeature(bit, manager, date);
    }
}

void CFeatureHandler::CreateFeature(int bit, Kolm::FileManager::ICommandEx* manager, const wxDateTime& date)
{
    const int slot = SlotOf(bit);
    // The test is for zero or less, which refuses both an unknown bit (-1) and slot 0, the place
    // of FeatureNone.
    if (slot <= 0 || !IsFeatureEnabled(bit))
        return;
    const SFeatureMaker* maker = nullptr;
    // The loop runs to the end, so if a bit has several rows with a callable maker, the last one
    // wins.
    for (const SFeatureMaker& row : m_makers) {
        if (row.bit == bit && row.make)
            maker = &row;
    }
    // Leaving here keeps whatever already stands in the slot, as nothing has been deleted yet.
    if (!maker)
        return;

    SFeatureArgs args;
    args.command = manager;
    args.owner = this;
    args.question = m_question;
    args.dialogs = m_dialogs;
    const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    args.hasDependencyPartitions = product && product->HasPianoOrSampLibPartition();
    // Lives on this stack frame while args only points to it, so a maker must take what it needs
    // before it returns.
    SBackupSetup setup;
    if (bit == FeatureBackup) {
        // The full setup needs both the product and the manager. If either is missing, only the
        // folder and a dated archive name are filled in, and the folder is empty without a
        // manager.
        if (product && manager) {
            setup = Kolm::FileManager::Feature::MakeBackupSetup(*manager, *product, date);
        } else {
            setup.workingFolder = manager ? manager->GetLocalFolder() : wxString();
            setup.defaultArchiveName = Kolm::FileManager::Feature::DefaultBackupArchiveName(date, wxString());
        }
        setup.managerVersion = m_managerVersion;
        setup.managerBuild = m_managerBuild;
        args.backupSetup = &setup;
    }
    // A slot is empty here (disconnecting deletes every feature); a second
    // creation replaces the old object rather than leaking it.
    delete m_features[slot];
    m_running[slot] = false;
    m_features[slot] = maker->make(args);
}

void CFeatureHandler::DeleteFeatures()
{
    // Clears away earlier orphans first; those set aside further down wait for a later call.
    DeleteOrphans(false);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!m_features[slot])
            continue;
        m_running[slot] = false;
        CFeatureBase* feature = m_features[slot];
        // The slot is emptied before the object is deleted or set aside, so from then on
        // SlotOfFeature no longer finds it and late start or finish reports are dropped.
        m_features[slot] = nullptr;
        // Deleting a feature that waits in its own dialog would pull the
        // object from under that call; it is deleted after it returns.
        if (feature->IsInsideLoop())
            m_orphans.push_back(feature);
        else
            delete feature;
    }
}

// The order matters: every feature is marked first, so the running one already counts as
// disconnected when OnDisconnected reaches it, and only then are the objects removed.
void CFeatureHandler::OnDisconnect()
{
    for (CFeatureBase* feature : m_features) {
        if (feature)
            feature->MarkDisconnected();
    }
    if (CFeatureBase* running = GetRunningFeature())
        running->OnDisconnected();
    DeleteFeatures();
}

bool CFeatureHandler::IsFeatureRunning() const
{
    return GetRunningFeature() != nullptr;
}

CFeatureHandler::CFeatureBase* CFeatureHandler::GetRunningFeature() const
{
    for (int slot = 0; slot < kSlots; ++slot) {
        // The running flag alone is not enough: the bit must be enabled and the object present. If
        // bundle (4) and bank (64) both ran, bundle would be returned.
        if (IsFeatureEnabled(1 << slot) && m_running[slot] && m_features[slot])
            return m_features[slot];
    }
    return nullptr;
}

CFeatureHandler::CFeatureBase* CFeatureHandler::GetFeature(int bit) const
{
    const int slot = SlotOf(bit);
    return slot < 0 ? nullptr : m_features[slot];
}

// Reads the slot afresh on each turn, so if one feature's handling empties the slots, the later
// ones are skipped.
void CFeatureHandler::OnQueueError(const SFailureTexts& texts)
{
    for (int slot = 0; slot < kSlots; ++slot) {
        if (IsFeatureEnabled(1 << slot) && m_running[slot] && m_features[slot])
            m_features[slot]->OnQueueError(texts.message, texts.caption, texts.detail);
    }
}

// The common way into a feature. It first deletes orphans that have left their loops, then casts;
// an unknown bit, an empty slot and an object without interface T all give null, so callers need
// just one test.
template <class T> T* CFeatureHandler::Entry(int bit)
{
    DeleteOrphans(false);
    return dynamic_cast<T*>(GetFeature(bit));
}

int CFeatureHandler::Backup(const wxString& archive, int update)
{
    IBackupFeature* feature = Entry<IBackupFeature>(FeatureBackup);
    return feature ? feature->Backup(archive, update) : int(Kolm::FileManager::Feature::BackupNotConnected);
}

int CFeatureHandler::Restore(const wxString& archive)
{
    IBackupFeature* feature = Entry<IBackupFeature>(FeatureBackup);
    return feature ? feature->Restore(archive) : int(Kolm::FileManager::Feature::BackupNotConnected);
}

wxString CFeatureHandler::GetDefaultBackupArchiveName()
{
    IBackupFeature* feature = Entry<IBackupFeature>(FeatureBackup);
    return feature ? feature->GetDefaultArchiveName() : wxString();
}

int CFeatureHandler::DownloadBundle(const CLocalFilePtr& bundle, const SFileId& target)
{
    IBundleFeature* feature = Entry<IBundleFeature>(FeatureBundle);
    return feature ? feature->Download(bundle, target) : int(ICommand::NotConnected);
}

int CFeatureHandler::UploadBundle(const FileIdList& selection, const CLocalFilePtr& bundle, int sourceBank)
{
    IBundleFeature* feature = Entry<IBundleFeature>(FeatureBundle);
    return feature ? feature->Upload(selection, bundle, sourceBank) : int(ICommand::NotConnected);
}

void CFeatureHandler::Relink(const SFileId& file)
{
    if (IReplaceFeature* feature = Entry<IReplaceFeature>(FeatureReplace))
        feature->Relink(file);
}

void CFeatureHandler::RelinkDependency(const FileIdList& files, unsigned dependency)
{
    if (IReplaceFeature* feature = Entry<IReplaceFeature>(FeatureReplace))
        feature->RelinkDependency(files, dependency);
}

void CFeatureHandler::Substitute(const SFileId& file)
{
    if (IReplaceFeature* feature = Entry<IReplaceFeature>(FeatureReplace))
        feature->Substitute(file);
}

void CFeatureHandler::SubstituteWithFile(const SFileId& file, const CLocalFilePtr& local)
{
    if (IReplaceFeature* feature = Entry<IReplaceFeature>(FeatureReplace))
        feature->SubstituteWithFile(file, local);
}

void CFeatureHandler::ExportSoundLists()
{
    if (IExportFeature* feature = Entry<IExportFeature>(FeatureExport))
        feature->Export();
}

int CFeatureHandler::ConvertPrograms(const std::vector<int>& partitions)
{
    IProgramConvertFeature* feature = Entry<IProgramConvertFeature>(FeatureProgramConvert);
    return feature ? feature->Convert(partitions) : int(ICommand::NotConnected);
}

bool CFeatureHandler::DownloadBank(const CLocalFileCollection& files, const SLocation& target)
{
    IBankFeature* feature = Entry<IBankFeature>(FeatureBank);
    // Any answer other than 1 counts as false, as does a missing feature.
    return feature && feature->DownloadBank(files, target) == 1;
}

int CFeatureHandler::GetBankDestination()
{
    IBankFeature* feature = Entry<IBankFeature>(FeatureBank);
    return feature ? feature->GetDestinationBank() : -1;
}

// The pointer is good only while the bank feature exists; DeleteFeatures, OnDisconnect or making
// the feature again ends it.
CLocalFileCollection* CFeatureHandler::GetBankFiles()
{
    IBankFeature* feature = Entry<IBankFeature>(FeatureBank);
    return feature ? &feature->GetCollection() : nullptr;
}

void CFeatureHandler::OnStarted(CFeatureBase* feature)
{
    const int slot = SlotOfFeature(feature);
    if (slot < 0)
        return;
    // The handler is told before the flag is set, so during OnFeatureStarting a newly starting
    // feature is not yet counted by IsFeatureRunning.
    if (m_handler)
        m_handler->OnFeatureStarting(1 << slot);
    // The starting call may have ended the connection and deleted the
    // feature; mark only a feature that still stands in its slot.
    if (m_features[slot] == feature)
        m_running[slot] = true;
}

void CFeatureHandler::OnFinished(CFeatureBase* feature)
{
    const int slot = SlotOfFeature(feature);
    if (slot < 0)
        return;
    // Cleared before the handler is told, so OnFeatureReady already sees this feature as stopped.
    // Nothing is touched after that call, which leaves the handler free to delete features in it.
    m_running[slot] = false;
    if (m_handler)
        m_handler->OnFeatureReady(1 << slot);
}

// This and the forwarding methods below do not look up the sender's slot, so unlike start and
// finish reports, those of an orphan still reach the handler.
void CFeatureHandler::SetStatusText(CFeatureBase*, const wxString& text)
{
    if (m_handler)
        m_handler->SetStatusText(text);
}

void CFeatureHandler::ShowMessage(CFeatureBase*, const wxString& text, const wxString& caption)
{
    if (m_handler)
        m_handler->ShowMessage(text, caption);
}

bool CFeatureHandler::ShowProgress(CFeatureBase*, const SProgressInfo& info)
{
    return m_handler && m_handler->ShowProgress(info);
}

void CFeatureHandler::EnableCancel(CFeatureBase*, bool enable)
{
    if (m_handler)
        m_handler->EndProgress(enable);
}

void CFeatureHandler::SelectFiles(CFeatureBase*, const FileIdList& files)
{
    if (m_handler)
        m_handler->SelectFiles(files);
}

} // namespace Kolm::ProtocolManager
