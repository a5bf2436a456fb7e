/*
 * Decides which local files go to the instrument and which are left out. CmpFilesWith passes each
 * file to CmpFileIn, which has FindFileIn compare it with the partition's records and then turns
 * the resulting flags into an action. A file without Found is new and is downloaded, one with
 * Found and no difference bit is left out, and one with a difference bit is replaced or put to the
 * user. The partition's own flags choose whether dates or checksums are compared, so the same pair
 * of files can be judged differently in two partitions.
 */
#include "framework/filemanager/util/cmpfiles.h"

#include <wx/filefn.h>
#include <wx/filename.h>

#include "framework/filesystem/listedfiles.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/filemanager/util/cmpfilesex.h"
#include "framework/filemanager/util/turnpacer.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Util {

using Kolm::Protocol::FileTransfer::CFile;

namespace {

// Whole seconds since the epoch; -1 for a time before it or beyond 32 bits.
int64_t Seconds(const wxDateTime& time)
{
    if (!time.IsValid())
        return -1;
    // The division drops the milliseconds, so 5999 and 5000 both give 5 and times within one
    // second compare as equal.
    const int64_t seconds = time.GetValue().GetValue() / 1000;
    if (seconds < 0 || seconds >= 0x7FFFFFFF)
        return -1;
    return seconds;
}

wxString NounOfIndex(int partition)
{
    return Kolm::Product::PartitionDescriptor(partition).GetNoun();
}

// Without a current product, or with a name the product does not know, the noun comes from the
// null descriptor, so the summary can still be worded.
wxString NounOfName(const wxString& name)
{
    const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    const Kolm::Product::SPartition* descriptor = product ? product->GetPartitionByName(name) : nullptr;
    return (descriptor ? descriptor : Kolm::Product::GetNullPartitionByName())->GetNoun();
}

bool ComparesDates(int partition)
{
    const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    // The sign is tested before the cast: as unsigned, an index of -1 would turn into a huge one.
    return product && partition >= 0 && product->GetPartitionByIndex(unsigned(partition))->CompareDates;
}

} // namespace

bool GetLocalCRC(const CLocalFilePtr& file, uint32_t* crc, SFindRes& res)
{
    int status = 0;
    Kolm::FileStream::CMetaData* meta = file->GetMetaData(&status);
    if (status != 0 || !meta) {
        res.error = file->GetOpenErrorMessage();
        return false;
    }
    const uint32_t value = meta->GetCRC();
    // Working the checksum out reads the whole file, which may fail too.
    if (file->GetStatus() != 0) {
        res.error = file->GetOpenErrorMessage();
        return false;
    }
    // Written only once both status checks have passed, so after a failure the caller's variable
    // keeps its old value. A null pointer asks only whether the file can be read.
    if (crc)
        *crc = value;
    return true;
}

namespace {

// Where names are not indexed: the first file of the name that `matches`
// accepts is the match.
template <typename Matches>
void MatchAmongNamesakes(const CPartition& partition, const wxString& name, const Matches& matches, SFindRes& res)
{
    // A walk over the whole partition in the worst case. When no record fits, res is not touched,
    // so Found is clear afterwards only if it was clear on entry.
    for (auto it = partition.FilesBegin(); it != partition.FilesEnd(); ++it) {
        if (it->second->GetName() == name && matches(*it->second)) {
            res.flags |= SFindRes::Found;
            res.id = it->first;
            return;
        }
    }
}

// The file of the name in the partition's name index, or null.
CFile* MatchByName(const CPartition& partition, const wxString& name, SFindRes& res)
{
    CFile* found = nullptr;
    if (partition.GetFile(name, &found, false) != 0 || !found) {
        res.flags &= ~SFindRes::Found;
        return nullptr;
    }
    res.flags |= SFindRes::Found;
    res.id = found->GetFileId();
    return found;
}

// The instrument file that is the local one: the same name, size and
// checksum. Dates decide nothing: two files of one name and one second may
// hold different sounds, and a piano's name says nothing of its content.
bool FindSameFile(const CPartition& partition, const CLocalFilePtr& file, SFindRes& res)
{
    const bool checksums = partition.GetFlag(PartFlagFileCache);
    uint32_t crc = 0;
    int size = -1;
    // The local checksum costs a read of the whole file, so it is skipped where the records have
    // none to compare with. The test below then refuses every candidate, and a file found by name
    // ends up with Content set.
    if (checksums) {
        if (!GetLocalCRC(file, &crc, res))
            return false;
        // The metadata is used without a null check because GetLocalCRC has just succeeded on the
        // same file.
        size = file->GetMetaData()->GetSize();
    }
    const auto same = [&](CFile& candidate) {
        return checksums && candidate.GetCRC() == crc && candidate.GetSize() == size;
    };
    // A namesake with other content is not reported as differing here. The file simply stays not
    // found, and CmpFileIn then downloads it as new, without Replace and without a question.
    if (partition.GetFlag(PartFlagNamesNotUnique)) {
        MatchAmongNamesakes(partition, file->GetName(), same, res);
        return true;
    }
    CFile* found = MatchByName(partition, file->GetName(), res);
    if (found && !same(*found))
        res.flags |= SFindRes::Content;
    return true;
}

// FindFile, the file's existence told by `listed` when given.
bool FindFileIn(const CPartition& partition, const CLocalFilePtr& file, SFindRes& res, EMatch match,
                Kolm::FileSystem::CListedFiles* listed)
{
    if (!(listed ? listed->Exists(file->GetFileName()) : wxFileExists(file->GetFullPath()))) {
        res.error = wxT("Local file does not exist");
        return false;
    }
    if (match == EMatch::Same)
        return FindSameFile(partition, file, res);
    // Checksums alone decide only where the records hold them, the partition asks for them and
    // dates are not compared. Where dates are compared, the checksum waits until the dates turn
    // out to differ, which spares reading files with equal dates.
    const bool byChecksum = partition.GetFlag(PartFlagFileCache) && !partition.GetFlag(PartFlagDateCompare) &&
        partition.GetFlag(PartFlagChecksumCompare);
    uint32_t crc = 0;
    if (byChecksum && !GetLocalCRC(file, &crc, res))
        return false;
    // Without a checksum to tell namesakes apart nothing is searched, and the file counts as new
    // even if its name is already there.
    if (partition.GetFlag(PartFlagNamesNotUnique)) {
        if (byChecksum)
            MatchAmongNamesakes(
                partition, file->GetName(), [crc](CFile& c) { return c.GetCRC() == crc; }, res);
        return true;
    }

    CFile* found = MatchByName(partition, file->GetName(), res);
    if (!found)
        return true;

    int dateBit = 0;
    if (partition.GetFlag(PartFlagDateCompare) && ComparesDates(partition.GetIndex())) {
        // An unusable time is -1 and so lies below every usable one: a local time of 100 against
        // an unusable remote date gives Newer. Two unusable times are equal and set no bit.
        const int64_t local = Seconds(wxFileName(file->GetFullPath()).GetModificationTime());
        const int64_t remote = Seconds(found->GetDate());
        if (local > remote)
            dateBit = SFindRes::Newer;
        else if (local < remote)
            dateBit = SFindRes::Older;
        res.flags |= dateBit;
    }
    // A differing date is only a hint where checksums exist. A newer local file has flags 0x9 at
    // this point; equal checksums take them back to 0x1, which means unchanged, and different ones
    // raise them to 0xB.
    if (dateBit != 0 && partition.GetFlag(PartFlagFileCache)) {
        uint32_t local = 0;
        if (!GetLocalCRC(file, &local, res))
            return false;
        if (local != found->GetCRC())
            res.flags |= SFindRes::Content;
        else
            res.flags &= ~dateBit; // the same content with another date
    }
    // byChecksum excludes date comparison, so this and the date check above never both judge one
    // file.
    if (byChecksum && crc != found->GetCRC())
        res.flags |= SFindRes::Content;
    return true;
}

// CmpFile, the file's existence told by `listed` when given.
int CmpFileIn(const CPartition& partition, const CLocalFilePtr& file, const wxString& caption, int replace,
              SCmpFileRes& res, IQuestion& question, int* asked, EMatch match, Kolm::FileSystem::CListedFiles* listed)
{
    SFindRes found;
    const bool ok = FindFileIn(partition, file, found, match, listed);
    // Copied before the result is looked at, so the caller gets the error text and the flags on
    // failure too.
    res.findFlags = found.flags;
    res.id = found.id;
    res.error = found.error;
    if (!ok)
        return ICommand::LocalFileError;
    if (!(found.flags & SFindRes::Found)) {
        res.action = SCmpFileRes::Download;
        return ICommand::Success;
    }
    // An unchanged file is left out whatever `replace` says; the option matters only for files
    // that differ.
    if (!(found.flags & SFindRes::Differs)) {
        res.action = 0;
        return ICommand::Success;
    }
    if (replace != AskReplace) {
        res.action = SCmpFileRes::Download | SCmpFileRes::Replace;
        return ICommand::Success;
    }

    const wxString lead = wxT("The ") + NounOfIndex(partition.GetIndex()) + wxT(" ") + file->GetName();
    SQuestion box;
    // With both a content and a date bit set, such as 0xB, the user is told about the content. The
    // date wording is for partitions where no checksum could confirm the difference.
    if (found.flags & SFindRes::Content)
        box.text = lead + wxT(" does already exist in instrument, but its content differs.\n\n");
    else
        box.text = lead + wxT(" does already exist in instrument. The file you are downloading is ") +
            ((found.flags & SFindRes::Older) ? wxT("older") : wxT("newer")) +
            wxT(" than the one in the instrument.\n\n");
    box.text += wxT("Do you want to replace this file?");
    box.caption = caption;
    box.buttons = SQuestion::ButtonYes | SQuestion::ButtonNo | SQuestion::ButtonCancel;
    box.icon = SQuestion::IconQuestion;
    // Counted before the question is shown, so a cancelled one counts as well. CmpFilesWith also
    // relies on the count to stop using its folder listing.
    if (asked)
        ++*asked;
    switch (question.Ask(box)) {
    case SQuestion::ButtonYes: res.action = SCmpFileRes::Download | SCmpFileRes::Replace; return ICommand::Success;
    // Declining clears the action but leaves the difference bits in findFlags, so CmpFilesWith
    // still lists the file as differing.
    case SQuestion::ButtonNo: res.action = 0; return ICommand::UpToDate;
    default: return ICommand::Cancelled;
    }
}

} // namespace

bool FindFile(const CPartition& partition, const CLocalFilePtr& file, SFindRes& res, EMatch match)
{
    return FindFileIn(partition, file, res, match, nullptr);
}

int CmpFile(const CPartition& partition, const CLocalFilePtr& file, const wxString& caption, int replace,
            SCmpFileRes& res, IQuestion& question, int* asked, EMatch match)
{
    return CmpFileIn(partition, file, caption, replace, res, question, asked, match, nullptr);
}

int CmpFilesWith(ICmpFilesEx& comparator, const CPartition& partition, const CLocalFileCollection& files,
                 CLocalFileCollection& toDownload, CLocalFileCollection& differing, int replace, SCmpRes& res,
                 IQuestion& question)
{
    res.asked = false;
    res.summary.clear();
    int asked = 0;
    size_t added = 0;
    // Only how many were left out and the first of them are told.
    size_t left = 0;
    CLocalFilePtr firstLeft;
    const EMatch match = replace == ReplaceUnlessSame ? EMatch::Same : EMatch::Usual;
    // A large collection is mostly a few folders of files: each is read once
    // rather than a stat per file. Until a question's own loop lets the
    // files change; from there each file is looked at on its own.
    Kolm::FileSystem::CListedFiles listing;
    for (auto it = files.Begin(); it != files.End(); ++it) {
        CTurnPacer::Pace();
        const CLocalFilePtr file = *it;
        SCmpFileRes one;
        const int result = CmpFileIn(partition, file, wxT("Download"), replace, one, question, &asked, match,
                                     asked == 0 ? &listing : nullptr);
        // An early end leaves the summary empty, as it was cleared at the start.
        if (result != ICommand::Success && result != ICommand::UpToDate) {
            res.asked = asked > 0;
            return result;
        }
        if (!comparator.Counts(one.id)) {
            toDownload.Add(file);
            ++added;
            continue;
        }
        if (one.action & SCmpFileRes::Download) {
            toDownload.Add(file);
            ++added;
        } else if (left++ == 0) {
            firstLeft = file;
        }
        // Independent of the branch above: a file to be replaced lands in both collections, a
        // declined one only in differing.
        if (one.findFlags & SFindRes::Differs)
            differing.Add(file);
    }
    res.asked = asked > 0;
    // Only this run's files count: the output collections may hold others.
    const wxString noun = NounOfName(partition.GetName());
    // The plural is the noun with an "s" added: three files left out with the noun "piano" give "3
    // pianos already exist in instrument".
    if (left == 1)
        res.summary = wxString::Format(wxT("The %s \"%s\" already exists in instrument and will not be downloaded."),
                                       noun, firstLeft->GetName());
    else if (left > 1)
        res.summary =
            wxString::Format(wxT("%d %ss already exist in instrument and will not be downloaded."), int(left), noun);
    return added == 0 ? ICommand::UpToDate : ICommand::Success;
}

int CmpFiles(const CPartition& partition, const CLocalFileCollection& files, CLocalFileCollection& toDownload,
             CLocalFileCollection& differing, int replace, SCmpRes& res, IQuestion& question)
{
    CCmpFilesEx comparator;
    return CmpFilesWith(comparator, partition, files, toDownload, differing, replace, res, question);
}

} // namespace Kolm::FileManager::Util
