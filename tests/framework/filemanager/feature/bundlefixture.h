#pragma once

// The stand-in instrument the bundle tests run against, and partitions of
// the two kinds it has, for hand-made partition records.

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "framework/filemodel/partition.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/protocol/filetransfer/partinfo.h"
#include "support/product.h"

namespace FeatureTest {

// Makes the stand-in instrument the current product; 0 when it is taken.
inline int SelectStandInProduct()
{
    return OrvanneTest::UseProduct(OrvanneTest::Caps(46, 90));
}

// A partition counted in locations (files compared by checksum), its banks
// labelled A, B, ... holding the given numbers of locations.
inline Kolm::Protocol::FileTransfer::SPartInfo LocationPartition(int index, const wxString& name,
                                                                 const std::vector<int>& bankSizes)
{
    Kolm::Protocol::FileTransfer::SPartInfo info;
    info.index = index;
    info.name = name;
    info.bankCount = int(bankSizes.size());
    for (size_t i = 0; i < bankSizes.size(); ++i) {
        info.banks[i].number = bankSizes[i];
        info.banks[i].SetLabel(wxString(wxChar('A' + i)));
    }
    Kolm::FileManager::SetPartInfoFlag(info, Kolm::FileManager::PartFlagChecksumCompare, true);
    return info;
}

// A partition counted in erase units of unitSize bytes.
inline Kolm::Protocol::FileTransfer::SPartInfo UnitPartition(int index, const wxString& name, uint32_t unitSize,
                                                             uint32_t freeUnits, uint32_t usedUnits = 0,
                                                             uint32_t deletedUnits = 0)
{
    Kolm::Protocol::FileTransfer::SPartInfo info;
    info.index = index;
    info.name = name;
    info.eraseUnitSize = unitSize;
    info.state[Kolm::Protocol::FileTransfer::StateFreeUnits] = freeUnits;
    info.state[Kolm::Protocol::FileTransfer::StateUsedUnits] = usedUnits;
    info.state[Kolm::Protocol::FileTransfer::StateDeletedUnits] = deletedUnits;
    return info;
}

} // namespace FeatureTest
