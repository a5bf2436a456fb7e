/*
 * Declares the calls through which a file list reaches its owner: drops to carry out, facts about
 * the partition and its banks, texts for the status line and for a row's links, and the command
 * interface.
 */
#pragma once

#include <cstdint>

#include <wx/arrstr.h>
#include <wx/dnd.h>
#include <wx/string.h>

#include "shared/protocol/filetransfer/fileid.h"

namespace Kolm::FileManager {
class ICommandEx;
}

namespace Kolm::FileManager::View {

class CItem;
class IDListDataObject;

// What a file list asks of the panel that owns it.
class IFileListCtrl
{
public:
    using SFileId = Pryd::Protocol::FileTransfer::SFileId;

    virtual wxDragResult OnDropFiles(const SFileId& target, const wxArrayString& files, wxDragResult def) = 0;
    virtual wxDragResult OnDropIDList(const SFileId& target, const IDListDataObject& rows, wxDragResult def) = 0;
    virtual int GetPartitionIndex() const = 0;
    virtual wxString GetPartitionName() const = 0;
    // -2 while all banks are shown.
    virtual int GetSelectedBank() const = 0;
    virtual wxString GetBankName(int bank) const = 0;
    virtual bool IsAllBanks() const = 0;
    virtual bool HasSingleBank() const = 0;
    virtual void SetStatusText(const wxString& text) = 0;
    virtual uint32_t GetSizeOnInstrument(uint32_t size) const = 0;
    // The text is the return value and `count` comes back beside it, so one call yields both.
    virtual wxString GetMissingText(CItem& row, int& count) = 0;
    virtual wxString GetUsedByText(CItem& row, int& count) = 0;
    virtual Kolm::FileManager::ICommandEx* GetCommandEx() = 0;
    // Public and virtual, unlike the destructor of IDlgRename, so an owner may be deleted through
    // this interface.
    virtual ~IFileListCtrl() = default;
};

} // namespace Kolm::FileManager::View
