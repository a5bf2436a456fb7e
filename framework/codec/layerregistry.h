#pragma once

#include <cstdint>
#include <vector>

#include "framework/codec/smpdata.h"

namespace Kolm::Codec {

// Format types 1 and 2 store no zones: each layer entry carries its zone's top
// key and mode, and the zones are rebuilt when the decode finishes. Each
// decoder and encoder owns its own registry, so two files never share one.
// Threads: filled on one thread; during stroke decoding each stroke thread
// changes only the entry of its own stroke id (the list does not change).
class CLayerRegistry
{
public:
    struct SEntry
    {
        SSmpZone zone;
        int32_t strokeId = 0;
    };

    void Open();
    void Close();
    bool IsOpen() const { return m_open; }

    void SetZoneMode(int32_t mode) { m_zoneMode = mode; }
    void AddType1(int32_t strokeId, int32_t topKey);
    void AddType2(int32_t strokeId, int32_t topKey, int32_t mode);
    void SetRootKey(int32_t strokeId, int32_t rootKey);
    // Gives every entry a bottom key and appends one zone per entry.
    void CompleteZones(SSmpData& model);

    const std::vector<SEntry>& Entries() const { return m_entries; }

private:
    bool m_open = false;
    int32_t m_zoneMode = 0;
    std::vector<SEntry> m_entries;
};

// The zone-mode byte of the type 1 "hdr": 1 when the first zone whose mode is
// not 2 has mode 1, otherwise 0.
int32_t ZoneModeByte(const SSmpMap& map);

} // namespace Kolm::Codec
