/*
 * Collects layer entries and turns them into key zones. Open empties the list, the Add methods
 * append to it, SetRootKey fills in a root key by stroke id, and CompleteZones derives the bottom
 * keys and appends the zones to the model. The root keys have to be set before that last step,
 * which orders the zones by them.
 */
#include "framework/codec/layerregistry.h"

namespace Kolm::Codec {

void CLayerRegistry::Open()
{
    if (!m_open) {
        m_open = true;
        m_zoneMode = 0;
    }
    m_entries.clear();
}

void CLayerRegistry::Close()
{
    m_open = false;
    m_zoneMode = 0;
    m_entries.clear();
    m_entries.shrink_to_fit();
}

void CLayerRegistry::AddType1(int32_t strokeId, int32_t topKey)
{
    SEntry e;
    e.zone.topKey = topKey;
    // The mode is fixed here, so SetZoneMode must come before the adds it is meant for.
    e.zone.mode = (m_zoneMode == 1 || m_zoneMode == 2) ? 1 : 0;
    e.strokeId = strokeId;
    m_entries.push_back(e);
}

void CLayerRegistry::AddType2(int32_t strokeId, int32_t topKey, int32_t mode)
{
    SEntry e;
    e.zone.topKey = topKey;
    e.zone.mode = mode;
    e.strokeId = strokeId;
    m_entries.push_back(e);
}

void CLayerRegistry::SetRootKey(int32_t strokeId, int32_t rootKey)
{
    for (SEntry& e : m_entries) {
        if (e.strokeId == strokeId) {
            e.zone.rootKey = rootKey;
            return;
        }
    }
}

void CLayerRegistry::CompleteZones(SSmpData& model)
{
    for (SEntry& e : m_entries) {
        if (e.zone.bottomKey != 0)
            continue;
        // The zone below has the nearest lower root key: roots 40 and 60 with top keys 50 and 127
        // get bottom keys 1 and 51.
        const SEntry* below = nullptr;
        for (const SEntry& o : m_entries) {
            if (o.zone.rootKey < e.zone.rootKey && (below == nullptr || o.zone.rootKey > below->zone.rootKey))
                below = &o;
        }
        e.zone.bottomKey = below != nullptr ? below->zone.topKey + 1 : 1;
    }
    for (const SEntry& e : m_entries) {
        SSmpZone z(e.zone.rootKey);
        z.topKey = e.zone.topKey;
        z.bottomKey = e.zone.bottomKey;
        z.mode = e.zone.mode;
        z.layerCount = 1;
        model.map.AddZone(z);
    }
}

int32_t ZoneModeByte(const SSmpMap& map)
{
    for (const SSmpZone& z : map.zones) {
        if (z.mode != 2)
            return z.mode == 1 ? 1 : 0;
    }
    return 0;
}

} // namespace Kolm::Codec
