/*
 * Copies chosen files and the files they depend on from the instrument into a working folder, then
 * has them packed into a bundle; an existing bundle is updated, with unchanged copies reused.
 * Upload sends the dependency queries and returns, and the rest runs from command results.
 * Dependency answers wait in m_deferred and may lead to further queries; m_pendingDependencies
 * reaching zero starts the transfers. m_pendingTransfers then counts those down until the archive
 * is made. m_state decides which results are accepted, and a question runs a nested loop in which
 * the upload may end, so state is checked again after it.
 */
#include <algorithm>
#include <cstdint>
#include <map>

#include <wx/filename.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/bundle.h"
#include "framework/filemanager/feature/bundledownloadcheck.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemodel/localfile.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/filesystem/pathpart.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"

namespace Kolm::FileManager::Feature {

namespace {

using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::DependenciesRead;
using Pryd::Protocol::FileTransfer::DepByLocation;
using Pryd::Protocol::FileTransfer::DepNone;

// Results of Upload other than 0, which means started. Nonzero codes from CheckIdle and
// ExtractAndVerify are passed through beside these. UploadFiles also returns UploadRefused, after
// it has already reported the failure.
enum : int {
    UploadEmpty = 7,
    UploadDeclined = 1,
    UploadRefused = 5,
};

constexpr double kMegabyte = 1048576.0;

// Adds the id unless the list has it, keeping the order of first appearance. The search is linear
// in the length of the list.
void Append(FileIdList& list, const SFileId& id)
{
    for (const SFileId& known : list) {
        if (known == id)
            return;
    }
    list.push_back(id);
}

} // namespace

// Puts a question to the user and returns the button. With no m_question set the result is
// ButtonCancel, which the callers here treat like any answer other than Yes. The scope lasts as
// long as the question, and HandleDeferred leaves waiting answers alone while IsInsideLoop holds.
// Callers must check that the upload is still alive before they use its state again.
int CBundle::Ask(const wxString& text, int buttons, int icon, int defaultButton)
{
    if (!m_question)
        return SQuestion::ButtonCancel;
    SQuestion question;
    question.text = text;
    question.caption = m_bundleName + wxT(" Upload");
    question.buttons = buttons;
    question.icon = icon;
    question.defaultButton = defaultButton;
    CLoopScope scope(*this);
    return m_question->Ask(question);
}

// Starts an upload and returns 0 once the dependency queries are accepted; the outcome comes later
// through OnUploadResult. A nonzero return means nothing was started and OnStarted was not called.
int CBundle::Upload(const FileIdList& selection, const CLocalFilePtr& bundle, int sourceBank)
{
    if (selection.empty() || !bundle.Get())
        return UploadEmpty;
    if (const int busy = CheckIdle())
        return busy;

    Reset();
    // Ids and answers of an earlier run must go: an id left in m_queried would not be asked for
    // again, and an old answer would be counted against this run.
    m_queried.clear();
    m_deferred.clear();
    m_direction = 0;
    // The first selected file stands for the whole selection: its partition gives the bundle its
    // name and tells CheckLimits which count of files to limit.
    m_target = selection[0];
    m_bundleFile = bundle;
    m_sourceBank = sourceBank;
    const wxString bundlePath = bundle->GetFullPath();
    m_command->SetLocalFolder(wxFileName(bundlePath).GetPath());
    m_bundleName = Product::PartitionDescriptor(m_target.partition).GetBundleName();

    if (FileSystem::LocalFileExists(bundlePath)) {
        // Busy while the question is up, so that a second start is refused.
        m_state = StateUploadDependencies;
        const int answer =
            Ask(wxT("A ") + m_bundleName + wxT(" with this file name already exists.\n\nDo you wish to update this ") +
                    m_bundleName + wxT("?"),
                SQuestion::ButtonYes | SQuestion::ButtonNo, SQuestion::IconQuestion, 0);
        m_state = StateIdle;
        // The connection may end while the question is up, so a Yes alone is not enough to go on.
        if (IsDisconnected() || answer != SQuestion::ButtonYes)
            return UploadDeclined;
        m_update = true;
    }

    m_state = StateUploadDependencies;
    // The steps are added in the order in which NextStep leaves them: unpacking the old bundle
    // (updates only), dependency queries, transfers, archive. A step added here without its
    // NextStep, or the reverse, would shift the progress of all that follow.
    if (m_update)
        m_stepProgress->AddStep(10);
    m_stepProgress->AddStep(2);
    m_stepProgress->AddStep(100);
    m_stepProgress->AddStep(10);
    m_contents = std::make_unique<CBundleContents>(selection, m_folder->GetPath());

    if (m_update) {
        int thrownAway = -1;
        const int extracted = ExtractAndVerify(bundlePath, m_folder->GetPath(), thrownAway, m_previousContents);
        if (extracted != 0)
            return extracted;
        m_stepProgress->NextStep();
    }

    // QueryDependencies adds to this count, so it starts from zero. Answers are handled from a
    // posted call, not on arrival, so even one that came during the queries would find the count
    // complete.
    m_pendingDependencies = 0;
    if (const int code = QueryDependencies(selection)) {
        FailWithLastError(
            wxString::Format(wxT("Unable to execute GetDependencyAsync: %s"), m_command->ErrorText(code)));
        return UploadRefused;
    }
    m_owner->OnStarted(this);
    return 0;
}

// Asks for the dependencies of those files not asked for before in this upload, and raises
// m_pendingDependencies by one per id sent. Since m_queried spans the whole upload, files that use
// each other do not cause endless queries. On failure the first nonzero code is returned, while
// queries already sent for earlier partitions stay counted. A list of known ids sends nothing and
// returns 0.
int CBundle::QueryDependencies(const FileIdList& files)
{
    // The command interface takes one partition per query.
    std::map<int, FileIdList> byPartition;
    // The map sorts by partition number; this keeps the order of first appearance. Ids from
    // partitions 4, 2, 4 give two queries: first both ids of 4, then the one of 2.
    std::vector<int> order;
    for (const SFileId& id : files) {
        if (!m_queried.insert(id).second)
            continue;
        if (byPartition.find(id.partition) == byPartition.end())
            order.push_back(id.partition);
        byPartition[id.partition].push_back(id);
    }
    for (int partition : order) {
        const FileIdList& ids = byPartition[partition];
        if (const int code = m_command->GetDependencyAsync(ids))
            return code;
        m_pendingDependencies += int(ids.size());
    }
    return 0;
}

// Returns true when the result belongs to this upload in its present state. Dependency answers are
// queued, because handling one may open a question or end the upload; transfer results are handled
// at once.
bool CBundle::OnUploadResult(const SCommandResult& result)
{
    if (result.type == CommandGetDependency) {
        if (m_state != StateUploadDependencies)
            return false;
        m_deferred.push_back(result);
        // One posted call empties the whole queue, so further answers need no call of their own.
        // The flag is cleared before the handling, so that an answer arriving meanwhile can post
        // again.
        if (!m_laterPosted) {
            m_laterPosted = true;
            m_later.CallAfter([this] {
                m_laterPosted = false;
                HandleDeferred();
            });
        }
        return true;
    }
    // An upload served from the file cache ends with its own type.
    if (result.type != CommandUpload && result.type != CommandUploadCached)
        return false;
    if (m_state != StateUploadTransfers)
        return false;
    HandleUploadResult(result);
    return true;
}

void CBundle::HandleDeferred()
{
    // While a question is up, the loop that asked it goes on once it has
    // been answered.
    while (!m_deferred.empty() && !IsInsideLoop()) {
        // Copied and removed before it is handled: handling may run a question's loop in which new
        // answers are appended, and a reference into the vector could then dangle.
        const SCommandResult next = m_deferred.front();
        m_deferred.erase(m_deferred.begin());
        // An earlier answer has ended the upload, so this one and the rest of the queue no longer
        // have anything to count towards.
        if (m_state == StateIdle)
            m_deferred.clear();
        else
            HandleUploadResult(next);
    }
}

void CBundle::HandleUploadResult(const SCommandResult& result)
{
    if (result.type == CommandGetDependency) {
        // The state was right when the answer arrived, but may have changed while it waited in the
        // queue.
        if (m_state != StateUploadDependencies)
            return;
        // Anything but ResultDone, a cancelled query included, fails the whole upload, since the
        // contents would be incomplete.
        if (result.resultClass != ResultDone)
            FailWithLastError(result.message);
        else
            OnDependencies(result.file);
        return;
    }
    // An upload served from the file cache ends with its own type.
    if (m_state != StateUploadTransfers)
        return;
    if (result.resultClass == ResultDone)
        OnUploadDone(result.file, result.extra);
    else if (result.resultClass == ResultCancelled)
        m_state = StateUploadCancelled;
    else
        FailWithLastError(result.message);
}

// Sorts the dependencies of one answered file into found and missing. CheckGoOn leaves the caller
// to record them and to call DependencyDone. CheckEnded means the answer is fully dealt with: the
// upload has ended, or the file was dropped and DependencyDone already called, so the caller must
// return without counting it again.
CBundle::ECheck CBundle::CheckSelectedFile(const SFileId& id, DepSpecList& found, DepSpecList& missing)
{
    CPartition* record = m_command->GetPartition(id.partition);
    CFile* file = nullptr;
    if (!record || record->GetFile(id, &file) != 0 || !file) {
        Fail(wxT("Unable to find file dependencies"), wxT("Unable to find file dependencies"));
        return CheckEnded;
    }
    if (file->GetDependencyState() != DependenciesRead) {
        Fail(wxT("File dependencies is invalid"), wxT("File dependencies is invalid"));
        return CheckEnded;
    }
    if (Util::CDepWalker(m_command).GetDependencies(*file, found, missing) != 0) {
        Fail(wxT("DepWalker failed. File dependencies is invalid"),
             wxT("DepWalker failed. File dependencies is invalid"));
        return CheckEnded;
    }
    // One dependency missing by location is enough to keep the file out of the bundle. Files whose
    // missing dependencies are all of other types stay in and are put to the user together in
    // StartTransfers.
    bool byLocation = false;
    for (const SDepSpec& dep : missing)
        byLocation = byLocation || dep.depType == DepByLocation;
    if (byLocation) {
        wxString message;
        const int answer = AskMissingByLocation(id, int(missing.size()), message);
        // Must come before the answer is used: the upload may have been reset while the question
        // was up, and m_contents with it.
        if (EndedWhileAsking())
            return CheckEnded;
        if (answer == SQuestion::ButtonYes) {
            // Nothing else holds item pointers across this removal.
            m_contents->RemoveSelected(id);
            DependencyDone();
        } else {
            Fail(wxT("Bundle Upload Cancelled"), message);
        }
        return CheckEnded;
    }
    if (!missing.empty())
        m_missing.push_back({id, uint32_t(missing.size())});
    return CheckGoOn;
}

// Tells the user that a file cannot be uploaded and asks whether to go on without it. On return,
// message holds the text for the caller's Fail: the full explanation if no question was put, else
// a short note of the cancellation, as the user has read the explanation by then.
int CBundle::AskMissingByLocation(const SFileId& id, int count, wxString& message)
{
    CPartition* record = m_command->GetPartition(id.partition);
    CFile* file = nullptr;
    const wxString name = record && record->GetFile(id, &file) == 0 && file ? file->GetName() : wxString();
    const Product::SPartition& descriptor = Product::PartitionDescriptor(id.partition);
    message = wxString::Format(wxT("The %s \"%s\" cannot find %d of its %s, and will not be uploaded."),
                               descriptor.GetNoun(), name, count, descriptor.GetDependencyNounPlural());
    // Counts the files still selected, so those dropped by earlier questions no longer matter.
    // With two chosen and one dropped, a problem with the second ends the upload without a
    // question.
    size_t selected = 0;
    for (const SBundleItem* item : m_contents->GetItems())
        selected += item->kind == SBundleItem::KindSelected ? 1 : 0;
    // A single file has nothing to go on with.
    if (selected < 2)
        return SQuestion::ButtonCancel;
    // The message ends in a full stop already.
    const int answer = Ask(message + wxT("\n\nDo you wish to continue with the upload?"),
                           SQuestion::ButtonYes | SQuestion::ButtonNo, SQuestion::IconInformation, SQuestion::ButtonNo);
    message = wxT("Bundle upload cancelled due to missing dependencies.");
    return answer;
}

// To be called after each question, before any member is used. True means the upload is over and
// the caller must return at once; if the connection has gone but the state is not yet idle, the
// upload is ended here.
bool CBundle::EndedWhileAsking()
{
    // A failure or the end of the connection while the question was up has
    // reset the feature or is about to delete it: nothing of it may be used.
    if (m_state == StateIdle)
        return true;
    if (!IsDisconnected())
        return false;
    EndQuietly();
    return true;
}

// Takes the answer for one file, selected or itself a dependency: turns the found entries into
// file ids, records them in m_contents and asks for the next level.
void CBundle::OnDependencies(const SFileId& id)
{
    DepSpecList found;
    DepSpecList missing;
    if (CheckSelectedFile(id, found, missing) == CheckEnded)
        return;

    FileIdList dependencies;
    FileIdList followUp;
    for (const SDepSpec& dep : found) {
        // Entries that are no files of the instrument.
        if (dep.status == DepNone)
            continue;
        CPartition* record = m_command->GetPartition(dep.partition);
        SFileId dependency(dep.partition, dep.bank, dep.location);
        // An entry by location already holds its full id. Others are looked up by name, and the
        // file's actual bank and location make the id, so that one file has the same id whichever
        // way it was referred to.
        if (dep.depType != DepByLocation) {
            CFile* file = nullptr;
            if (!record || record->GetFile(Util::CDepInfo::NameOf(dep), &file, !record->IsNameIndexed()) != 0 ||
                !file) {
                // A dependency reported as found but not obtainable by name ends the whole upload
                // instead of leaving a gap in the bundle.
                EndQuietly();
                m_owner->SetStatusText(this, wxT("Bundle upload failed."));
                return;
            }
            dependency = SFileId(dep.partition, file->GetBank(), file->GetLocation());
        }
        dependencies.push_back(dependency);
        if (record && record->GetFlag(PartFlagDependencies))
            Append(followUp, dependency);
    }

    // Recorded before the count goes down, because this may be the last answer and DependencyDone
    // then works from m_contents.
    m_contents->AddDependencies(id, dependencies, !followUp.empty());
    // Answers are counted per id sent: a follow-up asks only for the files
    // that carry dependencies of their own and that nobody asked for yet.
    if (!followUp.empty() && QueryDependencies(followUp) != 0) {
        const wxString text = m_command->GetLastErrorText();
        Fail(text, text);
        return;
    }
    // This answer is counted off after its follow-ups were added, so the count cannot reach zero
    // too early. With one file pending and two follow-ups it goes from 1 to 3, then to 2.
    DependencyDone();
}

// Fails the upload and returns true if files in the contents use each other in a circle. It needs
// the complete dependencies, so it runs after the last answer.
bool CBundle::RefuseFilesUsingEachOther()
{
    const CBundleContents::ItemList circle = m_contents->CollectOnCycles();
    if (circle.empty())
        return false;
    // A bundle lists each file after the files that use it; files that use
    // each other have no such order, and a bundle that named them could not
    // be read back. Leaving them out would make a bundle of fewer files than
    // were chosen.
    wxString names;
    wxString noun;
    for (size_t i = 0; i < circle.size(); ++i) {
        const CPartition* record = m_command->GetPartition(circle[i]->id.partition);
        CFile* file = nullptr;
        const wxString name =
            record && record->GetFile(circle[i]->id, &file) == 0 && file ? file->GetName() : wxString(wxT("?"));
        if (noun.empty())
            noun = Product::PartitionDescriptor(circle[i]->id.partition).GetNoun();
        // Three names give "A", "B" and "C"; two give "A" and "B"; a single one stands alone.
        if (i > 0)
            names += i + 1 == circle.size() ? wxT(" and ") : wxT(", ");
        names += wxT("\"") + name + wxT("\"");
    }
    Fail(wxT("Bundle Upload Failed"),
         wxString::Format(wxT("The %ss %s use each other, and a bundle cannot hold files that use each other."
                              "\n\nPlease relink them, or try again with a different selection."),
                          noun, names));
    return true;
}

// Counts off one answered id; the call that brings the count to zero checks the contents and
// starts the transfers. It must be called exactly once per id sent: one call too few and the
// upload waits forever, one too many and transfers start with dependencies unknown.
void CBundle::DependencyDone()
{
    if (--m_pendingDependencies > 0)
        return;
    if (RefuseFilesUsingEachOther())
        return;
    // Possible when the user agreed, file by file, to go on without those whose dependencies were
    // missing.
    if (m_contents->CountSelected() == 0) {
        Fail(wxT("Bundle Upload Failed"),
             wxT("No files left to upload due to missing dependencies.\n\nPlease relink the "
                 "missing dependencies, or try again with a different selection."));
        return;
    }
    StartTransfers();
}

// Moves from dependencies to transfers, once the contents are final. Old copies that are no longer
// wanted go first, then come the size check and the question about missing dependencies, and last
// the queueing.
void CBundle::StartTransfers()
{
    m_stepProgress->NextStep();
    if (m_update)
        PrunePrevious();

    // Both checks come before anything is queued, so a refusal leaves the
    // queue as it was.
    wxString limits;
    if (!CheckLimits(*m_contents, limits)) {
        Fail(wxT("Bundle upload failed: Size error"), limits);
        return;
    }
    if (!m_missing.empty()) {
        // The noun comes from the first file's partition, and the wording follows the count: one
        // file "cannot find its", several "cannot find their".
        const unsigned long n = m_missing.size();
        const Product::SPartition& descriptor = Product::PartitionDescriptor(m_missing[0].file.partition);
        const wxString text =
            wxString::Format(wxT("%lu %s%s cannot find %s used %s.\n\nDo you still wish to continue with the upload?"),
                             n, descriptor.GetNoun(), n > 1 ? wxT("s") : wxT(""), n > 1 ? wxT("their") : wxT("its"),
                             descriptor.GetDependencyNounPlural());
        const int answer = Ask(text, SQuestion::ButtonYes | SQuestion::ButtonNo, SQuestion::IconQuestion, 0);
        if (EndedWhileAsking())
            return;
        if (answer != SQuestion::ButtonYes) {
            EndCancelled(wxT("Bundle upload cancelled."));
            return;
        }
    }

    // Set before the first UploadAsync, as OnUploadResult refuses transfer results in any other
    // state.
    m_state = StateUploadTransfers;
    CBundleContents::ItemList items;
    m_contents->Collect(CBundleContents::CollectDependencies, items);
    // UploadFiles has already reported its failure, so there is nothing to add here.
    if (UploadFiles(items) != 0)
        return;
    m_contents->Collect(CBundleContents::CollectSelected, items);
    if (UploadFiles(items) != 0)
        return;
    // Everything was reused from the old bundle: no answer will come.
    if (m_pendingTransfers == 0) {
        m_stepProgress->NextStep();
        CreateBundleArchive();
    }
}

// Queues the items that have no usable copy yet and returns 0, also when nothing was left to
// queue. It runs for the dependencies and then for the selected files; items reused or queued are
// marked as handled, so the second pass does not send them again.
int CBundle::UploadFiles(const CBundleContents::ItemList& items)
{
    FileIdList ids;
    for (SBundleItem* item : items) {
        bool listed = false;
        for (const SFileId& id : ids)
            listed = listed || id == item->id;
        if (listed)
            continue;
        wxString entry;
        if (m_update && m_previousContents && BuildEntryName(item->id, entry)) {
            const wxString path = m_previousContents->GetFolder() + wxFileName::GetPathSeparator() + entry;
            CPartition* record = m_command->GetPartition(item->id.partition);
            Util::SFindRes found;
            // An old copy is reused if it lies where a new upload would go, matches a file on the
            // instrument without differences, and that file is this very item. Without the
            // comparison of ids, a match with another file of the partition would pass.
            if (record && FileSystem::LocalFileExists(path) &&
                Util::FindFile(*record, CLocalFile::Create(path), found) && (found.flags & Util::SFindRes::Found) &&
                !(found.flags & Util::SFindRes::Differs) && found.id == item->id) {
                // A reused file gets no transfer result, so its name is set here instead of in
                // OnUploadDone.
                m_contents->SetName(item, entry);
                item->handled = true;
                continue;
            }
            // The old copy is out of date: the upload takes its place, and
            // an upload keeps any other file of its name.
            if (!item->handled && FileSystem::LocalFileExists(path))
                FileSystem::DeleteLocalFile(path);
        }
        if (m_contents->FindById(item->id) && !item->handled)
            ids.push_back(item->id);
    }
    if (ids.empty())
        return 0;
    // The folder mode must be the one BuildEntryName uses, or the old copies would be looked for
    // in the wrong place.
    const int code = m_command->UploadAsync(ids, FolderModeBankName, m_folder->GetPath());
    if (code != 0) {
        Fail(wxString::Format(wxT("Unable to execute UploadAsync: %s"), m_command->ErrorText(code)),
             m_command->GetLastErrorText());
        return UploadRefused;
    }
    m_pendingTransfers += int(ids.size());
    m_contents->MarkHandled(ids);
    return 0;
}

// Works out the path, relative to the working folder, that an upload of this file would get. A
// file with an empty name becomes "Unnamed" plus its extension. On false, name is left untouched
// and UploadFiles sends the file without looking for an old copy.
bool CBundle::BuildEntryName(const SFileId& id, wxString& name) const
{
    CPartition* record = m_command->GetPartition(id.partition);
    CFile* file = nullptr;
    if (!record || record->GetFile(id, &file) != 0 || !file)
        return false;
    // The folders and the file name the file manager gives an upload into
    // per-bank folders.
    const wxString folders = m_command->GetSubFolderName(FolderModeBankName, id.partition, id.bank);
    const wxString extension = Product::PartitionDescriptor(id.partition).GetFileExtension(*file);
    wxString fileName;
    if (!FileSystem::ToSafePathPart(
            (file->GetName().empty() ? wxString(wxT("Unnamed")) : file->GetName()) + wxT(".") + extension, &fileName))
        return false;
    name = folders + wxT("/") + fileName;
    name.Replace(wxT("/"), wxString(wxFileName::GetPathSeparator()));
    return true;
}

// Deletes the unpacked files of the old bundle that the new contents do not need. A file stays if
// its partition is known, the instrument has a file of its name there, and that file is in
// m_contents. It runs before UploadFiles, which looks for copies among what is left.
void CBundle::PrunePrevious()
{
    if (!m_previousContents)
        return;
    for (const SBundleItem* item : m_previousContents->GetItems()) {
        const wxString path = m_previousContents->GetFolder() + wxFileName::GetPathSeparator() + item->name;
        // The first folder of an entry is the partition's name; an entry that matches no partition
        // is deleted.
        const wxString folder = item->name.BeforeFirst(wxFileName::GetPathSeparator());
        CPartition* record = nullptr;
        for (int i = 0; i < m_command->GetPartitionCount() && !record; ++i) {
            CPartition* candidate = m_command->GetPartition(i);
            if (candidate && candidate->GetName() == folder)
                record = candidate;
        }
        // A partition with PartFlagChecksumCompare keeps none of its old files, so UploadFiles
        // finds nothing to reuse there and sends them again.
        bool keep = record && !record->GetFlag(PartFlagChecksumCompare);
        if (keep) {
            // The name without folder and extension, since the lookup goes by the file's name on
            // the instrument.
            const wxString fileName = wxFileName(path).GetName();
            CFile* file = nullptr;
            keep = record->GetFile(fileName, &file, !record->IsNameIndexed()) == 0 && file &&
                m_contents->FindById(SFileId(record->GetIndex(), file->GetBank(), file->GetLocation()));
        }
        if (!keep)
            FileSystem::DeleteLocalFile(path);
    }
}

// Returns false if the contents exceed a limit, with one paragraph in message per partition that
// is too full. The heading is written in any case, so message has a meaning only on false.
bool CBundle::CheckLimits(const CBundleContents& contents, wxString& message) const
{
    // Per partition: a count of files where files are counted, else the
    // bytes they take on the instrument in whole blocks.
    BundleTally totals;
    TallyInstrumentFiles(contents, *m_command, totals);

    message = wxT("The ") + m_bundleName + wxT(" cannot contain all the selected sounds:\n\n");
    bool over = false;
    // Each refusal is a paragraph of its own.
    const auto append = [&](const wxString& text) {
        message += over ? wxT("\n\n") + text : text;
        over = true;
    };
    for (const auto& [name, total] : totals) {
        const CPartition& record = FindPartitionByName(*m_command, name);
        const wxString noun = Product::PartitionDescriptor(record.GetIndex()).GetNoun();
        if (IsCountedInFiles(record)) {
            // Of the partitions counted in files, only that of the first selected file is limited
            // here.
            if (record.GetIndex() != m_target.partition)
                continue;
            // The unsigned comparison catches both ends: a source bank of -1 becomes a huge
            // number, fails the test and falls back to bank 0, as does one past the last bank.
            const int bank = unsigned(m_sourceBank) < unsigned(record.GetInfo().bankCount) ? m_sourceBank : 0;
            const int limit = record.GetBankLocationCount(bank);
            if (total > uint64_t(limit))
                append(wxString::Format(wxT("You have made a selection of %d %ss.\nA %s can contain up to %d "
                                            "%ss.\n\nPlease make a smaller selection, and try again."),
                                        int(total), noun, m_bundleName, limit, noun));
            continue;
        }
        const uint32_t* sizes = record.GetSizes();
        // Widened to 64 bits before adding, so neither sum nor product wraps at 32 bits. Sizes of
        // 1000, 20 and 4 blocks of 512 bytes give 1024 * 512 = 524288 bytes, shown as 0.5 MB. A
        // total equal to the capacity still passes.
        const uint64_t capacity = (uint64_t(sizes[1]) + sizes[2] + sizes[3]) * record.GetBlockSize();
        if (total > capacity)
            append(wxString::Format(wxT("The total size of the %ss from %s partition will be %.1f MB. The maximum "
                                        "size is %.1f MB.\n\nThis should not be possible. Please contact Vesk "
                                        "Keyboards Support."),
                                    noun, name, double(total) / kMegabyte, double(capacity) / kMegabyte));
    }
    return !over;
}

// Records under which path a transferred file was stored; the last one outstanding goes on to the
// archive. The name is set before the count is checked, so the archive is made with all names
// known.
void CBundle::OnUploadDone(const SFileId& id, const wxString& localPath)
{
    m_contents->SetNameForId(id, localPath);
    if (--m_pendingTransfers > 0)
        return;
    m_stepProgress->NextStep();
    CreateBundleArchive();
}

} // namespace Kolm::FileManager::Feature
