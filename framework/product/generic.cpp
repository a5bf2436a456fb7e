/*
 * Builds a stand-by product with a single visible partition that is returned for whatever name or
 * index is asked.
 */
#include "framework/product/generic.h"

#include "framework/filestream/filetype.h"
#include "framework/product/categoryname.h"
#include "framework/product/partitionkinds.h"

namespace Kolm::Product {

CGeneric::CGeneric(const SCaps& caps) : CProductBase(wxString(Kolm::FileStream::NameGeneric), caps)
{
    SetOSRange(0, 0, static_cast<int>(0xEFFFFFFF));
    SetBackup(wxT("vbackup"), wxT("Vesk Generic Backup"));

    SPartition* partition = new SPartitionNative(wxT("Generic"));
    partition->InBackup = true;
    partition->Hidden = false;
    partition->DualView = true;
    // The shared name table ends at 46, so ids 47 to 52 are registered as "Undefined".
    for (int id = 0; id <= 52; ++id)
        partition->AddCategory(id, GetCategoryName(id));
    m_generic = AddPartition(partition);
}

SPartition* CGeneric::GetPartitionByName(const wxString&) const
{
    return m_generic;
}

// Ignoring the index means even -1, cast to unsigned by PartitionDescriptor, gets this partition
// and not the null one.
SPartition* CGeneric::GetPartitionByIndex(unsigned) const
{
    return m_generic;
}

} // namespace Kolm::Product
