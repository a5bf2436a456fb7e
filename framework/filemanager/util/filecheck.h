#pragma once

#include <functional>

#include <cstdint>

#include <wx/string.h>

#include "framework/filemodel/command.h"
#include "framework/filestream/filetype.h"

namespace Kolm::Product {
struct SPartition;
}

namespace Kolm::FileManager {
class CLocalFileCollection;
class CPartition;
class ICommandEx;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {

// Decides, before anything is queued, whether local files may go into a
// partition (and into a bank of it), and whether instrument files may change
// bank. Every refusal comes with a text for the user; the text is written
// only on a refusal. The checker reads the connected product and the
// partition records of the command interface it was given, and keeps no
// state of its own.
//
// The bank-lock flag is the partition descriptor's AnyBank: files of such a
// partition stay in the bank their meta data names.
//
// GUI thread only.
class CFileCheck
{
public:
    // The command interface is not owned and must outlive the checker.
    explicit CFileCheck(ICommandEx& command) : m_command(command) {}

    // Bank -2 becomes -1. Without a location, a bank-lock partition takes no
    // bank either (the file's own bank decides). Any other partition forgets
    // a bank it does not have.
    SLocation NormalizeLocation(const SLocation& target) const;
    // True when the partition accepts the extension of every file (an empty
    // collection included). False for a partition index out of range.
    bool CanDownloadTo(int partition, const CLocalFileCollection& files, wxString* text) const;
    // 0, or the first refusal in collection order: 5 (no such partition or
    // bank), 7, 8, 9, 11 or 18. Each file is opened once and closed again,
    // except in a collection just read (IsJustRead), where a file whose
    // reading succeeded keeps that reading's result.
    int CheckDownload(const SLocation& target, const CLocalFileCollection& files, wxString* text) const;
    // False when a file of a bank-lock partition would change bank, or when
    // the lists do not pair up.
    bool CheckMove(const FileIdList& sources, const FileIdList& targets, wxString* text) const;
    // Copies are not restricted here.
    bool CheckCopy(const FileIdList& sources, const FileIdList& targets, wxString* text) const;
    // True when some partition of the product has bundles of this extension
    // and the instrument has a partition of that name; *partition (when
    // given) becomes its index.
    bool FindPartitionByName(const wxString& extension, int* partition) const;

private:
    CPartition* Record(int partition) const;
    bool ValidPartition(int partition) const;
    bool IsBankLock(int partition) const;
    wxString BankLabel(int partition, int bank) const;
    // The first shown partition whose descriptor takes a file, or -1.
    int HomePartition(const std::function<bool(const Kolm::Product::SPartition&)>& takes) const;
    wxString ExtensionMessage(int partition, const wxString& extension, const wxString& name) const;
    wxString TypeMessage(int partition, const Kolm::FileStream::SFileType& type, const wxString& name) const;
    wxString VersionMessage(int partition, const wxString& extension, const Kolm::FileStream::SFileType& type,
                            int32_t version, const wxString& name) const;

    ICommandEx& m_command;
};

} // namespace Kolm::FileManager::Util
