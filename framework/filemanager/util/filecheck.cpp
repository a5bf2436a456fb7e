/*
 * Judges local files before a download and bank changes before a move, and builds the text that
 * goes with a refusal. CheckDownload runs the whole series in order: target, opening, kind, type,
 * version and then the bank rules, ending at the first refusal. CanDownloadTo is the short form
 * that goes by extension alone. Product descriptors say what a partition accepts, while the
 * partition records say which partitions and banks the instrument has. CheckDownload does not
 * normalize its target, so a caller that wants an unknown bank dropped runs NormalizeLocation
 * first.
 */
#include "framework/filemanager/util/filecheck.h"

#include <vector>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filestream/streambase.h"
#include "framework/filestream/streamresult.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Util {

using Kolm::FileStream::SFileType;
using Kolm::Product::CFileSpec;
using Kolm::Product::CProductBase;
using Kolm::Product::SPartition;

namespace {

const char kPairsMove[] = "Internal Error: Either no files to move, or different source and destination list sizes.";

wxString ProductDisplayName()
{
    // With no current product the messages still read as a sentence, since the general word stands
    // in for the name.
    const CProductBase* product = Kolm::Product::GetCurrentProduct();
    return product ? product->GetName() : wxString(wxT("instrument"));
}

bool IsSampleExtension(const wxString& extension)
{
    return extension == Kolm::FileStream::ExtSample || extension == Kolm::FileStream::ExtSample3 ||
        extension == Kolm::FileStream::ExtSample4;
}

// The advice closing a version refusal, chosen by the file's extension.
wxString VersionAdvice(const wxString& extension, const CFileSpec& accepted, int32_t version)
{
    wxString library;
    if (extension == Kolm::FileStream::ExtPiano)
        library = wxT("Piano");
    else if (IsSampleExtension(extension))
        library = wxT("Sample");
    else
        return wxT("Please find a file of correct version, and try again.");
    // The sentence is left without a full stop because both endings below continue it. With a
    // highest accepted version of 399, a file of version 412 gets the update hint with "version
    // 4.x" (412 / 100), and one of version 250 gets "and try again".
    wxString advice = wxString::Format(wxT("Please use a version %s file from the Vesk %s Library"),
                                       accepted.GetVersionLabel(), library);
    // Unsigned: an open highest version (-1) is never exceeded.
    if (uint32_t(version) > uint32_t(accepted.GetMaxVersion()))
        advice += wxString::Format(wxT(" or check the Vesk Keyboards website for a %s compatible OS update for "
                                       "your unit."),
                                   wxString::Format(wxT("version %d.x"), version / 100));
    else
        advice += wxT(", and try again.");
    return advice;
}

} // namespace

// Gives null for an index out of range as well as for a partition without a record, so callers
// need to test only the pointer.
CPartition* CFileCheck::Record(int partition) const
{
    return ValidPartition(partition) ? m_command.GetPartition(partition) : nullptr;
}

bool CFileCheck::ValidPartition(int partition) const
{
    // The range is tested first, so the command interface is never asked here for an index outside
    // its count.
    return partition >= 0 && partition < m_command.GetPartitionCount() && m_command.GetPartition(partition);
}

bool CFileCheck::IsBankLock(int partition) const
{
    return Kolm::Product::PartitionDescriptor(partition).AnyBank;
}

// A bank outside the record's slots has no label; its number stands in.
wxString CFileCheck::BankLabel(int partition, int bank) const
{
    const CPartition* record = Record(partition);
    // The limit is the number of slots, not the bankCount that the download check uses, so a slot
    // beyond the banks in use is still asked for its label.
    if (!record || bank < 0 || bank >= Kolm::Protocol::FileTransfer::kBankSlotCount)
        return wxString::Format(wxT("%d"), bank);
    return record->GetInfo().banks[bank].GetLabel();
}

SLocation CFileCheck::NormalizeLocation(const SLocation& target) const
{
    SLocation out = target;
    if (out.bank == -2)
        out.bank = -1;
    // Bank-lock partitions return from this branch and never reach the silent reset below: with a
    // location given, a wrong bank must survive so that it can be refused instead of replaced.
    if (IsBankLock(out.partition)) {
        if (out.location == -1)
            out.bank = -1;
        // A named bank that does not exist is refused by CheckDownload.
        return out;
    }
    // Without a record there is no bank count to compare with, so the bank stays as it is. With 8
    // banks, bank 7 is kept, while 8 or -3 becomes -1.
    const CPartition* record = Record(out.partition);
    if (record && out.bank != -1 && (out.bank < 0 || out.bank >= record->GetInfo().bankCount))
        out.bank = -1;
    return out;
}

bool CFileCheck::CanDownloadTo(int partition, const CLocalFileCollection& files, wxString* text) const
{
    if (!ValidPartition(partition)) {
        if (text)
            *text = wxString::Format(wxT("The instrument has no partition %d."), partition);
        return false;
    }
    const SPartition& descriptor = Kolm::Product::PartitionDescriptor(partition);
    // Such a partition has no extension to refuse, so the files are not looked at. CheckDownload
    // may still refuse them for other reasons.
    if (descriptor.AcceptsAnyType)
        return true;
    for (auto it = files.Begin(); it != files.End(); ++it) {
        const CLocalFilePtr file = *it;
        if (descriptor.CheckExtension(file->GetExt()) != Kolm::Product::LocalFileAccepted) {
            // The text may be null when the caller wants only the answer; building the message
            // searches the other partitions, so it is skipped then.
            if (text)
                *text = ExtensionMessage(partition, file->GetExt(), file->GetName());
            return false;
        }
    }
    return true;
}

int CFileCheck::CheckDownload(const SLocation& target, const CLocalFileCollection& files, wxString* text) const
{
    wxString message;
    // The checks run inside a lambda so that each of them can return at once with its code and
    // leave its words in `message`. The caller's text is then written in one place, after the null
    // test, and stays untouched on success.
    const int result = [&]() -> int {
        const CPartition* record = Record(target.partition);
        if (!record) {
            message = wxString::Format(wxT("The instrument has no partition %d."), target.partition);
            return ICommand::ArgumentError;
        }
        // For a hidden partition no file is opened and no rule applies, not even the bank rules.
        if (record->GetFlag(PartFlagHidden))
            return ICommand::Success;
        const SPartition& descriptor = Kolm::Product::PartitionDescriptor(target.partition);
        const bool bankLock = IsBankLock(target.partition);
        const int bankCount = record->GetInfo().bankCount;
        // Both -1 and -2 count as no bank chosen, so the check also works on a target that was not
        // normalized.
        const bool targetBank = target.bank != -1 && target.bank != -2;
        // Only bank-lock partitions refuse an unknown bank here; for the others NormalizeLocation
        // is what drops it.
        if (bankLock && targetBank && (target.bank < 0 || target.bank >= bankCount)) {
            message = wxString::Format(wxT("The %s partition has no bank %d."), record->GetName(), target.bank);
            return ICommand::ArgumentError;
        }
        for (auto it = files.Begin(); it != files.End(); ++it) {
            const CLocalFilePtr file = *it;
            int status = 0;
            // A file just read by the collection's maker is not opened again:
            // that reading's stream and result stand (a large restore would
            // otherwise open every file twice in one turn). Anything that
            // reading refused is opened as usual, for its own message.
            Kolm::FileStream::CVeskFileInputStreamBase* stream = nullptr;
            if (files.IsJustRead())
                stream = file->GetOpenedStream(&status);
            // Reached with a null stream for a collection that was not just read, and also after a
            // kept reading that failed. `status` is written anew, so the test below judges this
            // opening.
            if (!stream || status != 0)
                stream = file->GetStream(&status, true);
            if (status != 0 || !stream) {
                message = file->GetOpenErrorMessage();
                // Checksum and version failures keep codes of their own so that callers can tell
                // them apart; anything else, a missing stream included, counts as a local file
                // error. The words come from the file in all three cases.
                if (status == Kolm::FileStream::StreamErrChecksum)
                    return ICommand::ChecksumError;
                if (status == Kolm::FileStream::StreamErrVersion)
                    return ICommand::VersionError;
                return ICommand::LocalFileError;
            }
            // The kind has to be taken before Close, because the stream is not used after it.
            const int kind = stream->GetKind();
            // The meta data lives with the file; closing keeps it.
            const Kolm::FileStream::CMetaData& meta = *file->GetMetaData();
            file->Close();

            if (kind != Kolm::FileStream::KindContainer && kind != Kolm::FileStream::KindSound) {
                // A file the program opens but does not know (a plain file,
                // a document): the user is told which file and why.
                message = wxString::Format(wxT("The file \"%s\" is not a Vesk sound file, so it cannot be "
                                               "downloaded to the instrument."),
                                           file->GetFullName());
                return ICommand::LocalFileError;
            }
            // Checked ahead of the version, so a file of the wrong type is told where it belongs
            // instead of which version to look for.
            if (!descriptor.AcceptsAnyType &&
                descriptor.CheckType(meta.GetType()) != Kolm::Product::LocalFileAccepted) {
                message = TypeMessage(target.partition, meta.GetType(), file->GetName());
                return ICommand::WrongFileType;
            }
            // Skipping covers only the type and version switch; the type test above and the bank
            // rules below still apply. A partition that accepts any type does pass through the
            // switch, so its files can still be refused there.
            if (!Kolm::Product::SkipsFileTypeChecks()) {
                switch (descriptor.CheckTypeAndVersion(meta.GetType(), uint32_t(meta.GetVersion()))) {
                case Kolm::Product::LocalFileAccepted:
                    if (descriptor.CheckLocalFile(target.partition, file, 0) != 0) {
                        // The product's check gives no reason of its own.
                        message = ErrorText(ICommand::VersionError);
                        return ICommand::VersionError;
                    }
                    // Leaves only the switch: an accepted file goes on to the bank rules.
                    break;
                case Kolm::Product::LocalFileVersionNotSupported:
                    message = VersionMessage(target.partition, file->GetExt(), meta.GetType(), meta.GetVersion(),
                                             meta.GetName());
                    return ICommand::VersionError;
                case Kolm::Product::LocalFileTypeNotAccepted:
                    message = ExtensionMessage(target.partition, file->GetExt(), meta.GetName());
                    return ICommand::WrongFileType;
                default: message = wxT("Internal error"); return ICommand::LocalFileError;
                }
            }
            // A file that names no bank (-1) may go to any bank, and outside bank-lock partitions
            // the file's own bank is not considered.
            if (!bankLock || meta.GetBank() == -1)
                continue;
            // The file's own bank is where it must go: one the partition does
            // not have cannot be honoured.
            if (meta.GetBank() < 0 || meta.GetBank() >= bankCount) {
                message = wxString::Format(wxT("The file \"%s\" belongs in bank %d, which the %s partition does not "
                                               "have."),
                                           file->GetName(), meta.GetBank(), record->GetName());
                return ICommand::ArgumentError;
            }
            // With no bank chosen the file's own bank stands. A file of bank 3 thus passes for
            // target -1 or 3 and is refused for target 5.
            if (targetBank && meta.GetBank() != target.bank) {
                message = wxString::Format(wxT("The file \"%s\" can only be downloaded to bank \"%s\".\n\nPlease try "
                                               "again with the correct target bank."),
                                           file->GetName(), BankLabel(target.partition, meta.GetBank()));
                return ICommand::NotAllowed;
            }
        }
        return ICommand::Success;
    }();
    if (result != ICommand::Success && text)
        *text = message;
    return result;
}

bool CFileCheck::CheckMove(const FileIdList& sources, const FileIdList& targets, wxString* text) const
{
    // Surplus targets are tolerated, but each source needs a partner. The empty test also
    // guarantees that sources[0] exists below.
    if (sources.empty() || targets.size() < sources.size()) {
        if (text)
            *text = kPairsMove;
        return false;
    }
    // The first source's partition decides for the whole list, so the sources are expected to
    // share one partition.
    if (Kolm::Product::SkipsFileTypeChecks() || !IsBankLock(sources[0].partition))
        return true;
    for (size_t i = 0; i < sources.size(); ++i) {
        const SFileId& from = sources[i];
        // Only the bank counts; a new location within the same bank is free.
        if (from.bank == targets[i].bank)
            continue;
        // The name serves the message only. If the record or the file cannot be found it stays
        // empty, and the move is refused all the same.
        wxString name;
        const CPartition* record = Record(from.partition);
        if (record) {
            CPartition::CFile* file = nullptr;
            if (record->GetFile(from, &file) == 0)
                name = file->GetName();
        }
        if (text)
            *text = wxString::Format(wxT("The file \"%s\" is not allowed to be moved from bank \"%s\"."), name,
                                     BankLabel(from.partition, from.bank));
        return false;
    }
    return true;
}

// The text is never written, as there is no refusal to explain.
bool CFileCheck::CheckCopy(const FileIdList&, const FileIdList&, wxString*) const
{
    return true;
}

bool CFileCheck::FindPartitionByName(const wxString& extension, int* partition) const
{
    const CProductBase* product = Kolm::Product::GetCurrentProduct();
    // An empty extension is turned away first, since it would otherwise match any entry whose
    // bundle extension is empty too.
    if (!product || extension.empty())
        return false;
    for (const auto& entry : product->GetPartitionMap()) {
        if (!entry.second || entry.second->GetBundleExtension() != extension)
            continue;
        // Only a partition the instrument really has can take the bundle.
        for (int p = 0; p < m_command.GetPartitionCount(); ++p) {
            const CPartition* record = m_command.GetPartition(p);
            if (record && record->GetName() == entry.first) {
                if (partition)
                    *partition = p;
                return true;
            }
        }
        // The first entry with this extension settles the answer; when the instrument has no
        // partition of its name, later entries are not tried.
        return false;
    }
    return false;
}

int CFileCheck::HomePartition(const std::function<bool(const SPartition&)>& takes) const
{
    for (int p = 0; p < m_command.GetPartitionCount(); ++p) {
        const CPartition* candidate = m_command.GetPartition(p);
        // Hidden partitions are passed over so that a message never sends the user to one they are
        // not shown.
        if (!candidate || candidate->GetFlag(PartFlagHidden))
            continue;
        const SPartition& other = Kolm::Product::PartitionDescriptor(p);
        // A partition that accepts any type counts as a home without asking `takes`. As the lowest
        // index wins, it can come before a partition made for the file.
        if (other.AcceptsAnyType || takes(other))
            return p;
    }
    return -1;
}

wxString CFileCheck::ExtensionMessage(int partition, const wxString& extension, const wxString& name) const
{
    const SPartition& descriptor = Kolm::Product::PartitionDescriptor(partition);
    const CPartition* record = Record(partition);
    wxString list;
    for (const CFileSpec* accepted : descriptor.fileSpecs) {
        if (!list.empty())
            list += wxT(", ");
        list += accepted->GetExtension();
    }
    // Bundles are listed only where the partition has the dependency flag and its descriptor
    // defines a bundle type.
    if (record && record->GetFlag(PartFlagDependencies) && descriptor.GetBundleType() != 0) {
        if (!list.empty())
            list += wxT(", ");
        list += descriptor.GetBundleExtension();
    }
    const int home = HomePartition(
        [&](const SPartition& other) { return other.CheckExtension(extension) == Kolm::Product::LocalFileAccepted; });
    wxString text;
    // An index from HomePartition has a record behind it, so GetPartition(home) is used without a
    // null test; the target's own record may be missing and then leaves its name empty.
    if (home >= 0)
        text = wxT("File extension for \"") + name + wxT("\" (") + extension +
            wxT(") is not supported in this partition. ") + (record ? record->GetName() : wxString()) +
            wxT(" partition supports files of type ") + list + wxT(".\n\n") +
            wxT("The file you are trying to download belongs in the ") + m_command.GetPartition(home)->GetName() +
            wxT(" partition.\n\n");
    else
        text = wxT("File extension for \"") + name + wxT("\" (") + extension +
            wxT(") is not supported by this instrument.\n\n");
    return text + wxT("Please use a file of correct type, and try again.");
}

wxString CFileCheck::TypeMessage(int partition, const SFileType& type, const wxString& name) const
{
    const SPartition& descriptor = Kolm::Product::PartitionDescriptor(partition);
    const CPartition* record = Record(partition);
    const wxString tag = type.ToString();
    wxString list;
    for (const CFileSpec* accepted : descriptor.fileSpecs) {
        if (!list.empty())
            list += wxT(", ");
        // Lists type tags instead of extensions, to match the tag shown for the refused file;
        // bundles are not added here.
        list += accepted->GetType().ToString();
    }
    const int home = HomePartition(
        [&](const SPartition& other) { return other.CheckType(type) == Kolm::Product::LocalFileAccepted; });
    wxString text;
    if (home >= 0)
        text = wxT("File type for \"") + name + wxT("\" (") + tag + wxT(") is not supported in this partition. ") +
            (record ? record->GetName() : wxString()) + wxT(" partition supports files of type ") + list +
            wxT(".\n\n") + wxT("The file you are trying to download belongs in the ") +
            m_command.GetPartition(home)->GetName() + wxT(" partition.\n\n");
    else
        text = wxT("File type for \"") + name + wxT("\" (") + tag + wxT(") is not supported by this instrument.\n\n");
    return text + wxT("Please use a file of correct type, and try again.");
}

wxString CFileCheck::VersionMessage(int partition, const wxString& extension, const SFileType& type, int32_t version,
                                    const wxString& name) const
{
    const SPartition& descriptor = Kolm::Product::PartitionDescriptor(partition);
    // Versions are held in hundredths, so 305 reads "version 3.05"; -1 means that the file states
    // none.
    const wxString versionText =
        version == -1 ? wxString(wxT("undefined version")) : wxString::Format(wxT("version %.2f"), version / 100.0);
    // The accepted type of the file's extension explains the refusal; a
    // later one wins. A file whose extension the partition does not list (a
    // sample renamed, say) is explained by the accepted type of its tag, so
    // the refusal always has a text of its own.
    const CFileSpec* chosen = nullptr;
    for (const CFileSpec* accepted : descriptor.fileSpecs)
        if (accepted->GetExtension() == extension)
            chosen = accepted;
    // Tags are compared only when no extension matched, so an extension match is never replaced by
    // a tag match.
    if (!chosen)
        for (const CFileSpec* accepted : descriptor.fileSpecs)
            if (accepted->GetType() == type)
                chosen = accepted;
    // Neither the extension nor the tag is known to the partition, so there is no accepted version
    // to name and the text stays general.
    if (!chosen)
        return wxString::Format(wxT("The file \"%s\" has %s, which the OS currently installed in your %s does not "
                                    "support.\n\nPlease find a file of correct version, and try again."),
                                name, versionText, ProductDisplayName());
    // The "%ss" adds a plural s to the descriptor's noun, so the noun has to be a singular that
    // takes one.
    return wxString::Format(wxT("The file \"%s\" has %s. The OS currently installed in your %s only supports %ss of "
                                "version %s.\n\n%s"),
                            name, versionText, ProductDisplayName(), descriptor.GetNoun(), chosen->GetVersionLabel(),
                            VersionAdvice(extension, *chosen, version));
}

} // namespace Kolm::FileManager::Util
