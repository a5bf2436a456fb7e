#pragma once

#include <cstdint>

#include <wx/string.h>

#include "framework/protocol/filetransfer/file.h"

namespace Kolm::FileManager {
class CPartition;
class ICommandEx;
} // namespace Kolm::FileManager
namespace Kolm::Product {
struct SPartition;
}

namespace Kolm::FileManager::Feature {

namespace Export {
class CExportStreamBase;
}

// Writes the sound list of one partition (a header row, then a row per file
// in key order) to a table stream. Made afresh for each list; reads the file
// manager's live records on the GUI thread.
class CSoundListTable
{
public:
    using CFile = Kolm::Protocol::FileTransfer::CFile;
    using SDepSpec = Kolm::Protocol::FileTransfer::SDepSpec;
    using SFileId = Kolm::Protocol::FileTransfer::SFileId;

    // Neither the command interface nor the descriptor is owned.
    CSoundListTable(int partition, ICommandEx* command, const Kolm::Product::SPartition* descriptor);

    // An Export::EResult; a hidden partition writes nothing and succeeds.
    int Write(Export::CExportStreamBase& stream) const;

    // The Version cell of a version times 100: empty for -1.
    static wxString VersionText(int version);
    // The Size cell: the bytes the file takes on the instrument in whole
    // blocks, in MB; empty for an unknown size (-1).
    static wxString SizeText(int size, uint32_t blockSize, uint32_t overhead);
    // The text of a file status; empty for a good file.
    static wxString StatusText(int status);

private:
    void WriteTable(Export::CExportStreamBase& stream, const CPartition& record) const;
    wxString BankText(const CPartition& record, int bank) const;
    wxString DependencyText(const SDepSpec& dep) const;
    wxString InfoText(const SFileId& id, const CFile& file) const;

    int m_partition;
    ICommandEx* m_command;
    const Kolm::Product::SPartition* m_descriptor;
};

} // namespace Kolm::FileManager::Feature
