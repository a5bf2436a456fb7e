// The commands a librarian panel carries out on its list's selection.

#include <algorithm>
#include <set>

#include <wx/choice.h>
#include <wx/msgdlg.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filemanager/util/selectfiles.h"
#include "framework/filemanager/view/dlgrename.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/lookup.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/windowapi/windowprogress.h"
#include "framework/widget/dlgmsg.h"

namespace Kolm::FileManager::View {

using Kolm::Protocol::FileTransfer::FileMapFind;

// Turns the list's selection into requests to m_command and tells the user through m_progress how
// they went. A command collects the selected ids, asks or searches for whatever else it needs, and
// then makes one asynchronous call. A nonzero return from that call is reported at once; later
// outcomes come back through OnStatus, OnResult and OnPartitionUpdated. The records in m_files are
// only read here, so a delete, copy or rename shows in the list when the file manager reports it,
// not when the command returns.
wxString CLibrarianCtrl::ErrorText(int result) const
{
    return m_command ? m_command->ErrorText(result) : Kolm::FileManager::ErrorText(result);
}

// Empty without a command object. ShowMessage drops empty texts, so callers can pass this result
// on without testing it.
wxString CLibrarianCtrl::LastErrorText() const
{
    return m_command ? m_command->GetLastErrorText() : wxString();
}

void CLibrarianCtrl::ShowMessage(const wxString& text, const wxString& caption)
{
    // Both parts are required: a failure for which the command has no detailed text leaves just
    // the status line, not an empty message.
    if (m_progress && !text.empty() && !caption.empty())
        m_progress->ShowMessage(text, caption);
}

// --- delete -------------------------------------------------------------------

bool CLibrarianCtrl::CheckInUse(const std::vector<SFileId>& ids, wxString& text)
{
    // The caller's text is empty whenever the result is false, except for nothing else being
    // written to it before the sentence is built below.
    text.clear();
    if (!m_commandEx)
        return false;
    const Util::CDepWalker walker(m_commandEx);
    int usedFiles = 0;
    int users = 0;
    for (const SFileId& id : ids) {
        std::vector<SFileId> found;
        // A file whose users cannot be read (nonzero result) counts as not in use, so a failed
        // walk does not by itself bring up the warning.
        if (walker.GetUsers(id, found) == 0 && !found.empty()) {
            ++usedFiles;
            users += int(found.size());
        }
    }
    if (usedFiles == 0)
        return false;
    const wxString& noun = m_viewInfo.noun;
    const size_t n = ids.size();
    // Three wordings: a single file, some of the selection, or the whole of it. With 3 programs
    // selected and 2 in use the text speaks of 2 of these programs; with all 3 in use it says that
    // these programs are.
    if (n == 1)
        text = wxT("This ") + noun + wxT(" is in use.");
    else if (size_t(usedFiles) < n)
        text = wxString::Format(wxT(" %d of these %ss are in use."), usedFiles, noun);
    else
        text = wxT("These ") + noun + wxT("s are in use.");
    // Singular or plural follows the number of files in use, not the number selected: with 1 used
    // file out of 3 the sentence ends in "this" and the bare noun.
    text += wxString::Format(wxT(" If you proceed, the %d %s using th%s %s%s will be incomplete."), users,
                             m_viewInfo.linkNounPlural, usedFiles < 2 ? wxT("is") : wxT("ese"), noun,
                             usedFiles < 2 ? wxT("") : wxT("s"));
    return true;
}

void CLibrarianCtrl::Delete()
{
    const std::vector<SFileId> ids = m_list->GetSelectedFileIds();
    if (ids.empty() || !m_command)
        return;

    // Stays true only in a queue list where no selected record is in another state than queued. An
    // id without a record does not change it. It affects the wording of the question, not what is
    // deleted.
    bool allQueued = false;
    if (m_list->IsQueueList()) {
        allQueued = true;
        for (const SFileId& id : ids) {
            const CFile* file = FileMapFind(m_files, id);
            if (file && file->GetTransferState() != Kolm::Protocol::FileTransfer::TransferQueued)
                allQueued = false;
        }
    }

    wxString usage;
    // The walk over the dependencies is made only for partitions whose files can have users;
    // otherwise usage stays empty and the question carries no warning.
    const bool inUse = m_viewInfo.hasUsers && CheckInUse(ids, usage);

    const wxString& noun = m_viewInfo.noun;
    wxString subject;
    if (ids.size() > 1) {
        subject = wxString::Format(wxT("these %lu %ss"), (unsigned long)ids.size(), noun);
    } else {
        const CFile* file = FileMapFind(m_files, ids.front());
        subject = file ? wxString::Format(wxT("the %s \"%s\""), noun, file->GetName()) : wxString(wxT("this file"));
    }
    const wxString suffix = m_list->IsQueueList() && allQueued ? wxT(" from download queue") : wxT("");
    wxString question = wxString::Format(wxT("Are you sure you want to delete %s%s?"), subject, suffix);
    if (inUse)
        question += wxT("\n\n") + usage +
            wxString::Format(wxT("\n\nTip: If you want to replace a %s with another, and relink the %s using "
                                 "the old %s to use the new %s, please use the \"Substitute\" command from "
                                 "the toolbar."),
                             noun, m_viewInfo.linkNounPlural, noun, noun);

    // The program's own box: GTK's message box draws no question icon.
    Kolm::CDlgMsg ask(this, question, wxT("Delete"),
                      wxYES_NO | wxNO_DEFAULT | (inUse ? wxICON_EXCLAMATION : wxICON_QUESTION));
    // Any answer but Yes, closing the box included, cancels. No is the default button, so a stray
    // Enter deletes nothing.
    if (ask.ShowModal() != wxID_YES) {
        SetStatusText(wxT("Delete cancelled."));
        return;
    }
    // Zero means only that the request was accepted. The end of the delete arrives in OnResult,
    // which then announces a changed selection.
    const int r = m_command->DeleteAsync(ids);
    if (r != 0) {
        SetStatusText(wxString::Format(wxT("Delete failed: %s"), ErrorText(r)));
        ShowMessage(LastErrorText(), wxT("Delete Failed"));
    }
}

// --- downloads ------------------------------------------------------------------

int CLibrarianCtrl::Download(const Kolm::FileManager::SLocation& target,
                             const Kolm::FileManager::CLocalFileCollection& files, int replaceMode)
{
    // Tested before the command object, so a partition without download support gives its own
    // message and result code even when no command is set.
    if (!GetPartInfoFlag(m_partInfo, PartFlagDownload)) {
        SetStatusText(wxT("Download is not supported by this file system."));
        return kDownloadNotSupported;
    }
    if (!m_command)
        return Kolm::FileManager::ICommand::NotReady;
    const int r = m_command->DownloadAutoAsync(target, files, replaceMode);
    // Up to date and cancelled are ordinary endings and get a status line only; any other nonzero
    // result also shows the command's detailed error text. The caller receives the code unchanged
    // in each case.
    switch (r) {
    case Kolm::FileManager::ICommand::Success: break;
    case Kolm::FileManager::ICommand::UpToDate: SetStatusText(wxT("All files already downloaded.")); break;
    case Kolm::FileManager::ICommand::Cancelled: SetStatusText(wxT("Download cancelled.")); break;
    default:
        SetStatusText(wxString::Format(wxT("Download failed: %s"), ErrorText(r)));
        ShowMessage(LastErrorText(), wxT("Download Failed"));
        break;
    }
    return r;
}

void CLibrarianCtrl::BrowseAndDownload()
{
    // -1 leaves a part of the target open: the location at first, and the bank too where the
    // partition has a single one.
    Kolm::FileManager::SLocation target(m_partitionIndex, HasSingleBank() ? -1 : GetSelectedBank(), -1);
    // In organize mode locations can be selected in the list themselves, and the first of them
    // replaces both the bank and the location set above.
    if (m_organize) {
        const std::vector<SFileId> free = m_list->GetSelectedLocations();
        if (!free.empty()) {
            target.bank = free.front().bank;
            target.location = free.front().location;
        }
    }
    Kolm::FileManager::CLocalFileCollection files;
    // ChooseDownloadFiles also answers wxID_CANCEL when it cannot ask, so nothing is downloaded
    // then.
    if (ChooseDownloadFiles(SFileId(target.partition, target.bank, target.location), files) == wxID_OK)
        Download(target, files, 3);
}

// --- duplicate --------------------------------------------------------------------

void CLibrarianCtrl::Duplicate()
{
    const std::vector<SFileId> ids = m_list->GetSelectedFileIds();
    const size_t k = ids.size();
    if (k == 0 || !m_command)
        return;

    // Locations taken by files, the three follow-on locations of a file that
    // takes four included.
    std::set<std::pair<int, int>> occupied;
    for (const auto& entry : m_files) {
        const CFile& file = *entry.second;
        const int span = m_viewInfo.multiLocation && file.GetExtent() == 4 ? 4 : 1;
        for (int i = 0; i < span; ++i)
            occupied.insert({file.GetBank(), file.GetLocation() + i});
    }
    // A copy needs as much room as its source. A source without a record is taken to need one
    // location.
    const auto spanOf = [&](const SFileId& id) {
        const CFile* file = FileMapFind(m_files, id);
        return m_viewInfo.multiLocation && file && file->GetExtent() == 4 ? 4 : 1;
    };
    const auto isFree = [&](int bank, int location, int span) {
        // The whole span must lie inside one bank. In a bank of 64 locations a file of four fits
        // at 60 (60 + 4 = 64) but not at 61.
        if (location < 0 || location + span > LocationCount(bank))
            return false;
        for (int i = 0; i < span; ++i)
            if (occupied.count({bank, location + i}))
                return false;
        return true;
    };

    // One pass over the partition's locations from the last selected file on,
    // wrapping after the last bank; banks without locations are passed over.
    std::vector<SFileId> targets;
    const int banks = BankCount();
    // A total of 0 keeps the search loop from running at all. Without that, the modulo would
    // divide by zero when there are no banks, and the inner loop would never end when all banks
    // are empty.
    long total = 0;
    for (int bank = 0; bank < banks; ++bank)
        total += LocationCount(bank);
    const SFileId& start = ids.back();
    // The inner max keeps the upper bound from falling below the lower one when there are no
    // banks, which std::clamp does not allow.
    int bank = std::clamp(start.bank, 0, std::max(0, banks - 1));
    // If the bank had to be clamped, the old location means nothing there and the search begins at
    // 0.
    int location = start.bank == bank ? std::max(0, start.location) : 0;
    // Each round looks at one location, so total rounds cover the partition once. With two banks
    // of 3 and a start at bank 1, location 2, the order is 1/2, 0/0, 0/1, 0/2, 1/0, 1/1.
    for (long visited = 0; visited < total && targets.size() < k; ++visited) {
        while (location >= LocationCount(bank)) {
            bank = (bank + 1) % banks;
            location = 0;
        }
        // targets[i] belongs to ids[i], so the number of targets found so far is also the index of
        // the source to place next.
        const int span = spanOf(ids[targets.size()]);
        if (isFree(bank, location, span)) {
            targets.push_back(SFileId(m_partitionIndex, bank, location));
            // Marks the new copy's room as taken before the next source is placed. After a file of
            // four put at 10, locations 11 to 13 are refused and 14 is the next candidate.
            for (int i = 0; i < span; ++i)
                occupied.insert({bank, location + i});
        }
        ++location;
    }

    // All or nothing: if even one source found no room, no copy is requested.
    if (targets.size() < k) {
        SetStatusText(wxT("Duplicate failed: ") + m_partInfo.name +
                      wxT(" partition does not contain enough empty locations"));
        ShowMessage(wxString::Format(wxT("Duplicate failed since %s partition does not contain enough empty "
                                         "locations."),
                                     m_partInfo.name),
                    wxT("Duplicate Failed"));
        return;
    }
    const int r = m_command->CopyAsync(ids, targets);
    if (r != 0) {
        const wxString text = wxT("Duplicate failed: ") + ErrorText(r);
        SetStatusText(text);
        ShowMessage(text, wxT("Duplicate Failed"));
        return;
    }
    // AddPendingSelection ignores files outside the bank shown, so copies placed in another bank
    // would not be selected when they arrive. The last entry, "All", is chosen instead.
    // SetSelection sends no event, hence the direct call of OnBankChoice.
    if (!IsAllBanks()) {
        for (size_t i = 0; i < k; ++i) {
            if (targets[i].bank != ids[i].bank) {
                m_bankChoice->SetSelection(int(m_bankChoice->GetCount()) - 1);
                m_currentBank = m_partInfo.bankCount;
                OnBankChoice();
                break;
            }
        }
    }
}

// --- rename -------------------------------------------------------------------------

void CLibrarianCtrl::BuildCategoryLists(std::vector<int32_t>& ids, wxArrayString& names) const
{
    Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    const Kolm::Product::SPartition* descriptor =
        product && m_partitionIndex >= 0 ? product->GetPartitionByIndex(unsigned(m_partitionIndex)) : nullptr;
    // Without a product or a valid partition index there is no descriptor, and the list is made
    // from the files alone.
    if (descriptor) {
        for (const auto& entry : descriptor->GetCategories()) {
            ids.push_back(entry.id);
            names.push_back(entry.name);
        }
    }
    // Adds categories that files carry but the descriptor does not list, so that every file's
    // present category can be offered. Each id is added once, and ids and names stay parallel.
    for (const auto& entry : m_files) {
        const int id = entry.second->GetCategory();
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            continue;
        ids.push_back(id);
        names.push_back(descriptor ? descriptor->FormatCategory(id) : wxString(wxT("Undefined")));
    }
}

void CLibrarianCtrl::Rename()
{
    if (!m_command)
        return;
    // The setup holds pointers to this lookup and to the two category lists, so all three must
    // live until the last dialog has closed.
    CLookup lookup(m_commandEx, m_partitionIndex);
    const std::vector<SFileId> ids = m_list->GetSelectedFileIds();
    if (ids.empty())
        return;
    SRenameSetup setup(&lookup, 1, GetMaxNameLength());
    std::vector<int32_t> categoryIds;
    wxArrayString categoryNames;
    if (m_viewInfo.editCategory) {
        BuildCategoryLists(categoryIds, categoryNames);
        setup.categoryIds = &categoryIds;
        setup.categoryNames = &categoryNames;
        setup.flags |= SRenameSetup::ShowCategory;
    }
    if (!m_viewInfo.duplicateNames)
        setup.flags |= SRenameSetup::CheckNames;

    // Answers are only collected while the dialogs run, one per file. Cancelling any of them
    // discards the earlier answers too, and nothing is sent.
    Kolm::FileManager::FileIdList answerIds;
    wxArrayString answerNames;
    std::vector<int> answerCategories;
    bool cancelled = false;
    for (const SFileId& id : ids) {
        // Looked up afresh for each dialog and not used after ShowModal: the dialog runs the event
        // loop, in which a new listing may replace the records.
        const CFile* file = FileMapFind(m_files, id);
        if (!file) {
            cancelled = true;
            break;
        }
        CDlgRename dialog(setup, id, file->GetName(), file->GetCategory());
        if (dialog.ShowModal() != wxID_OK) {
            cancelled = true;
            break;
        }
        answerIds.push_back(id);
        answerNames.push_back(dialog.GetName());
        // The 0 where categories are not edited keeps the three answer lists at the same length,
        // entry for entry.
        answerCategories.push_back(m_viewInfo.editCategory ? dialog.GetCategory() : 0);
        // Hands the accepted name to the lookup shared by the remaining dialogs, since m_files
        // still holds the old one.
        lookup.Rename(id, dialog.GetName());
    }
    if (cancelled) {
        SetStatusText(wxT("Rename cancelled."));
        return;
    }
    const int r =
        m_command->SetFilePropsAsync(m_viewInfo.editCategory ? 3 : 1, answerIds, answerNames, answerCategories);
    if (r != 0)
        SetStatusText(wxString::Format(wxT("SetCategory failed: %s"), ErrorText(r)));
}

// --- upload, dependencies, focus ---------------------------------------------------

void CLibrarianCtrl::Upload()
{
    if (!m_command)
        return;
    const std::vector<SFileId> ids = m_list->GetSelectedFileIds();
    const int r = m_command->UploadAsync(ids, Kolm::FileManager::FolderModeFlat, wxString());
    // Cancelling is the user's own choice and gets no error message.
    if (r != 0 && r != Kolm::FileManager::ICommand::Cancelled)
        SetStatusText(wxString::Format(wxT("Upload failed: %s"), ErrorText(r)));
}

// Only asks for the dependencies of the selected files; a message appears here just when the
// request itself is refused.
void CLibrarianCtrl::RequestDependencies()
{
    const std::vector<SFileId> ids = m_list->GetSelectedFileIds();
    if (ids.empty() || !m_command)
        return;
    const int r = m_command->GetDependencyAsync(ids);
    if (r != 0)
        SetStatusText(wxT("Unable get dependencies: ") + ErrorText(r));
}

// Focus goes to one file, so a selection of none or of several is ignored without a message.
void CLibrarianCtrl::SelectInInstrument()
{
    const std::vector<SFileId> ids = m_list->GetSelectedFileIds();
    if (ids.size() != 1 || !m_command)
        return;
    const int r = m_command->SetFocusAsync(ids.front());
    if (r != 0)
        SetStatusText(wxString::Format(wxT("Focus failed: %s"), ErrorText(r)));
}

// --- sample conversion ----------------------------------------------------------------

void CLibrarianCtrl::OnConversionDone(int failed, const Kolm::FileManager::CLocalFileCollection& files)
{
    // A drop disabled the panel while its samples were converted.
    Enable(true);
    // Copied and cleared before the failure check, so that a failed drop does not make a later
    // conversion look like a drop.
    const bool drop = m_dropConverting;
    m_dropConverting = false;
    if (failed != 0) {
        SetStatusText(wxT("An error occured: File convert failed!"));
        return;
    }
    // Only a drop goes on to a download here, at the target remembered in m_pendingDropTarget.
    if (drop)
        DropDownload(m_pendingDropTarget, files, wxDragNone);
}

void CLibrarianCtrl::ShowStatus(const wxString& text)
{
    SetStatusText(text);
}

void CLibrarianCtrl::OnConversionProgress(int percent)
{
    if (!m_progress)
        return;
    Kolm::WindowApi::SProgressRecord report;
    report.percent = double(percent);
    m_progress->ShowProgress(report); // the converter cannot be cancelled from here
}

int CLibrarianCtrl::ChooseDownloadFiles(const SFileId& target, Kolm::FileManager::CLocalFileCollection& files)
{
    // Both pointers are dereferenced in the call below, so either one missing counts as the user
    // cancelling.
    if (!m_commandEx || !m_question)
        return wxID_CANCEL;
    return Util::SelectFilesForDownload(*m_commandEx,
                                        Kolm::FileManager::SLocation(target.partition, target.bank, target.location),
                                        files, false, true, *m_question);
}

} // namespace Kolm::FileManager::View
