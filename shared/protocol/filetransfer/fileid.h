#pragma once

#include <cstdint>

namespace Pryd::Protocol::FileTransfer {

// Identity of one instrument file. Bank and location are the file key on
// the wire; the partition is the one begun with CReqBegin. -1 means unset.
struct SFileId
{
    SFileId() = default;
    explicit SFileId(int32_t partition_) : partition(partition_) {}
    SFileId(int32_t partition_, int32_t bank_) : partition(partition_), bank(bank_) {}
    SFileId(int32_t partition_, int32_t bank_, int32_t location_)
        : partition(partition_), bank(bank_), location(location_)
    {}

    bool operator==(const SFileId& o) const
    {
        return partition == o.partition && bank == o.bank && location == o.location;
    }
    bool operator!=(const SFileId& o) const { return !(*this == o); }
    // Word by word, each taken as unsigned, so -1 sorts after every valid value.
    bool operator<(const SFileId& o) const
    {
        const uint32_t a[3] = {uint32_t(partition), uint32_t(bank), uint32_t(location)};
        const uint32_t b[3] = {uint32_t(o.partition), uint32_t(o.bank), uint32_t(o.location)};
        for (int i = 0; i < 3; ++i)
            if (a[i] != b[i])
                return a[i] < b[i];
        return false;
    }

    int32_t partition = -1;
    int32_t bank = -1;
    int32_t location = -1;
};

} // namespace Pryd::Protocol::FileTransfer
