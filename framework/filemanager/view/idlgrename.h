#pragma once

#include <wx/string.h>

#include "shared/protocol/filetransfer/fileid.h"

namespace Kolm::FileManager::View {

// The name service of the rename dialog: is a name already taken? The caller
// owns the implementing object; nothing deletes it through this interface.
class IDlgRename
{
public:
    using SFileId = Pryd::Protocol::FileTransfer::SFileId;

    // Later questions see the file under its new name.
    virtual void Rename(const SFileId& file, const wxString& name) = 0;
    // True when a file other than `file` carries the name.
    virtual bool IsNameInUse(const SFileId& file, const wxString& name) = 0;

protected:
    ~IDlgRename() = default;
};

// The service that knows no names: nothing is ever taken.
class CDummy final : public IDlgRename
{
public:
    void Rename(const SFileId&, const wxString&) override {}
    bool IsNameInUse(const SFileId&, const wxString&) override { return false; }

    static CDummy& GetShared()
    {
        static CDummy shared;
        return shared;
    }
};

} // namespace Kolm::FileManager::View
