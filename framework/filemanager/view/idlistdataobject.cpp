/*
 * Carries the ids of dragged rows between a drag source and a drop target as one flat block of
 * bytes. The source adds bank and location pairs, and GetDataSize and GetDataHere lay them out
 * behind a header that holds the partition once for all rows. SetData rebuilds the same list from
 * such a block and raises a flag, which TakeReceived reads and lowers.
 */
#include "framework/filemanager/view/idlistdataobject.h"

#include <climits>

#include "shared/crc/bitstream.h"

namespace Kolm::FileManager::View {

IDListDataObject::IDListDataObject() : IDListDataObject(-1) {}

IDListDataObject::IDListDataObject(int sourcePartition)
    : wxDataObjectSimple(GetFormat()), m_sourcePartition(sourcePartition)
{}

const wxDataFormat& IDListDataObject::GetFormat()
{
    static const wxDataFormat format(wxT("IDListFormat"));
    return format;
}

void IDListDataObject::Add(int bank, int location)
{
    m_rows.emplace_back(m_sourcePartition, bank, location);
}

bool IDListDataObject::TakeReceived()
{
    const bool was = m_received;
    m_received = false;
    return was;
}

size_t IDListDataObject::GetDataSize() const
{
    return 8 + 8 * m_rows.size();
}

bool IDListDataObject::GetDataHere(void* buf) const
{
    Pryd::CBitStreamO out(static_cast<uint8_t*>(buf), int(GetDataSize() * 8));
    out.WriteU32(uint32_t(m_sourcePartition));
    out.WriteU32(uint32_t(m_rows.size()));
    for (const auto& row : m_rows) {
        out.WriteU32(uint32_t(row.bank));
        out.WriteU32(uint32_t(row.location));
    }
    return !out.IsOverflow();
}

bool IDListDataObject::SetData(size_t len, const void* buf)
{
    m_rows.clear();
    // The bit reader takes its length as an int number of bits, so len * 8 has to stay within
    // INT_MAX.
    if (len < 8 || buf == nullptr || len > size_t(INT_MAX / 8))
        return false;
    Pryd::CBitStreamI in(static_cast<const uint8_t*>(buf), int(len * 8));
    const int32_t partition = int32_t(in.ReadU32());
    const uint32_t count = in.ReadU32();
    // Compared before reserve, so the count read can't ask for more rows than the buffer holds: 24
    // bytes allow only a count of 2.
    if (count != (len - 8) / 8)
        return false;
    m_sourcePartition = partition;
    m_rows.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t bank = int32_t(in.ReadU32());
        const int32_t location = int32_t(in.ReadU32());
        m_rows.emplace_back(partition, bank, location);
    }
    m_received = true;
    return true;
}

} // namespace Kolm::FileManager::View
