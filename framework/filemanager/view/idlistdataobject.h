#pragma once

#include <vector>

#include <wx/dataobj.h>

#include "shared/protocol/filetransfer/fileid.h"

namespace Kolm::FileManager::View {

using IDList = std::vector<Pryd::Protocol::FileTransfer::SFileId>;

// Rows dragged out of a file list, in the program's own "IDListFormat":
// big-endian 32-bit words, the source partition, the row count N, then bank
// and location of each row (8 + 8N bytes).
class IDListDataObject : public wxDataObjectSimple
{
public:
    // The empty receiver of a drop target.
    IDListDataObject();
    // A drag source's data for rows of that partition.
    explicit IDListDataObject(int sourcePartition);

    static const wxDataFormat& GetFormat();

    void Add(int bank, int location);
    const IDList& GetIDList() const { return m_rows; }
    int GetSourcePartition() const { return m_sourcePartition; }
    // True once after each accepted SetData.
    bool TakeReceived();

    using wxDataObjectSimple::GetDataHere;
    using wxDataObjectSimple::GetDataSize;
    using wxDataObjectSimple::SetData;
    size_t GetDataSize() const override;
    bool GetDataHere(void* buf) const override;
    // Refuses a buffer shorter than 8 bytes or whose row count does not match
    // its length (up to 7 trailing bytes are ignored); a refused buffer leaves
    // the row list empty.
    bool SetData(size_t len, const void* buf) override;

private:
    int m_sourcePartition;
    IDList m_rows;
    bool m_received = false;
};

} // namespace Kolm::FileManager::View
