#pragma once

// Reads a simulated instrument's whole contents through the file-transfer
// protocol, as the computer's listing does: partition list, bank lists,
// and per partition its state and every file by iteration.

#include <map>
#include <string>
#include <vector>

#include "simclient.h"

namespace SimTest {

struct SFileSummary
{
    std::string name;
    uint32_t size = 0, type = 0, version = 0, crc = 0;
    int32_t category = -1;
    uint32_t depCount = 0;
    bool operator==(const SFileSummary& o) const
    {
        return name == o.name && size == o.size && type == o.type && version == o.version && crc == o.crc &&
            category == o.category && depCount == o.depCount;
    }
};

struct SPartitionSummary
{
    std::string name;
    uint32_t unitSize = 0, overhead = 0;
    bool clean = false, dependency = false;
    std::vector<std::string> banks;
    uint32_t state[5] = {0, 0, 0, 0, 0};
    std::map<std::pair<int32_t, int32_t>, SFileSummary> files;
};

// False (with the failing step in `error`) when any request fails.
bool ListAll(CClient& client, std::vector<SPartitionSummary>& out, std::string& error);
// Begins a partition; false when refused.
bool Begin(CClient& client, int partition);
// The state block of a partition (begun before).
bool State(CClient& client, int partition, uint32_t state[5]);

} // namespace SimTest
