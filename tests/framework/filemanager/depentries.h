#pragma once

// Dependency entries as an instrument reports them, for hand-made file
// records.

#include <cstdint>

#include "framework/filemodel/partition.h"

namespace FileManagerTest {

// A dependency on a file by name, with the status the instrument gives it.
inline Kolm::Protocol::FileTransfer::SDepSpec ByName(int partition, int status, const char* name, uint32_t hash = 0)
{
    Kolm::Protocol::FileTransfer::SDepSpec dep;
    dep.depType = 0;
    dep.status = status;
    dep.partition = partition;
    dep.SetName(name);
    dep.nameHash = static_cast<int32_t>(hash);
    return dep;
}

// A dependency on a file by name that the instrument has.
inline Kolm::Protocol::FileTransfer::SDepSpec ByName(int partition, const char* name)
{
    return ByName(partition, 0, name);
}

// A dependency on a file by its place, with the status the instrument gives it.
inline Kolm::Protocol::FileTransfer::SDepSpec ByLocation(int partition, int status, int bank, int location)
{
    Kolm::Protocol::FileTransfer::SDepSpec dep;
    dep.depType = 1;
    dep.status = status;
    dep.partition = partition;
    dep.bank = bank;
    dep.location = location;
    dep.SetName("");
    return dep;
}

// A dependency on a file by its place that the instrument has.
inline Kolm::Protocol::FileTransfer::SDepSpec ByLocation(int partition, int bank, int location)
{
    return ByLocation(partition, 0, bank, location);
}

} // namespace FileManagerTest
