#pragma once

#include "framework/codec/layerregistry.h"
#include "framework/codec/sectionbase.h"

namespace Kolm::Codec::VM1 {

// "map": global and per-key level and tune, zones and layers. Types 1 and 2
// store layers only; their zones come back through the layer registry.
class CSectionMap final : public CSectionGBase
{
public:
    explicit CSectionMap(SSmpData& data, CLayerRegistry* registry = nullptr) : CSectionGBase(data), m_registry(registry)
    {}
    // Types 3 and 4 count their zones in one byte.
    static constexpr size_t kMaxZones = 255;
    // False when the format cannot store the map's zones; writing such a map
    // would lose zones without a trace.
    static bool Fits(const SampleFormat& format, const SSmpMap& map);
    // Types 3 and 4 count each zone's layers in two bytes.
    static constexpr size_t kMaxZoneLayers = 65535;
    // False when a zone holds more layers than the format counts; the
    // layers beyond the count would be read as the next zones.
    static bool LayersFit(const SampleFormat& format, const SSmpMap& map);

    int Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
    void Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;

private:
    int ReadOld(const SampleFormat& format, SectionReader& reader);
    int ReadNew(int version, SectionReader& reader);
    void WriteOld(const SampleFormat& format, ROroStream& stream);
    void WriteNew(int version, ROroStream& stream);

    CLayerRegistry* m_registry;
};

} // namespace Kolm::Codec::VM1
