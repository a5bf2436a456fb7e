#pragma once

// Large content for measurements: one partition of a seeded store filled
// with long sample files up to a number of megabytes.

#include <cstdint>
#include <string>

#include "simulator/store.h"

namespace Sim {

// Adds long sample files (valid files of the format type the partition's
// seeded samples have) to the first partition counted in bytes that holds
// sample files, until its files take at least `megabytes` MiB. The partition
// grows (capacity, locations) to hold them. False with a reason when the
// store has no such partition or a file cannot be written.
bool FillSamplePartition(CStore& store, uint32_t megabytes, std::string& error);

} // namespace Sim
