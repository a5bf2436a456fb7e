/*
 * Builds and queries the model of a sample: key tables, zones, layers and optional parts made on
 * request. Layers lie in one flat list and a zone keeps only a count, so which zone owns a layer
 * follows from the order of the AddZone and AddLayer calls.
 */
#include "framework/codec/smpdata.h"

#include <cstring>

namespace Kolm::Codec {

SSmpMap::SSmpMap()
{
    for (int k = 0; k < kKeys; ++k) {
        keyA[static_cast<size_t>(k)] = k;
        keyB[static_cast<size_t>(k)] = k;
        keyC[static_cast<size_t>(k)] = k;
        keyD[static_cast<size_t>(k)] = k;
    }
    for (int v = 10; v <= 13; ++v)
        GlobalValue(v) = 2;
}

void SSmpMap::AddLayer(const SSmpLayer& layer)
{
    if (!zones.empty())
        ++zones.back().layerCount;
    layers.push_back(layer);
}

SSmpZone SSmpMap::ZoneOfLayer(size_t i) const
{
    // With layer counts 2 and 3, the running sum is 2, then 5: layers 0 and 1 find the first zone,
    // 2 to 4 the second.
    uint64_t sum = 0;
    for (const SSmpZone& z : zones) {
        if (z.layerCount > 0)
            sum += static_cast<uint64_t>(z.layerCount);
        if (sum > i)
            return z;
    }
    return SSmpZone();
}

SSmpProgram::SSmpProgram()
{
    // The terminator is not copied; the zeroed rest of the array ends the text.
    std::memcpy(name.data(), "unnamed", 7);
}

SSmpCategory& SSmpData::CreateCategory()
{
    // A second call destroys the former object, so pointers from GetCategory go stale. The other
    // Create methods work alike.
    m_category = std::make_unique<SSmpCategory>();
    return *m_category;
}

SSmpProgram& SSmpData::CreateProgram()
{
    m_program = std::make_unique<SSmpProgram>();
    return *m_program;
}

SSmpPreset& SSmpData::CreatePreset()
{
    m_preset = std::make_unique<SSmpPreset>();
    InitPreset(*m_preset);
    return *m_preset;
}

SSmpMeta& SSmpData::CreateMeta()
{
    m_meta = std::make_unique<SSmpMeta>();
    return *m_meta;
}

void SSmpData::SetPresetFormat(int formatType)
{
    int bits = 0;
    if (formatType == 1)
        bits = 6;
    else if (formatType == 2)
        bits = 4;
    else if (formatType == 3)
        bits = 2;
    // Only bits 1 and 2 are replaced, so flag 0 survives; a type outside 1 to 3 clears both.
    flags = (flags & ~6) | bits;
}

} // namespace Kolm::Codec
