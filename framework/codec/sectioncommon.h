#pragma once

#include <string>

#include "framework/codec/layerregistry.h"
#include "framework/codec/sectionbase.h"

namespace Kolm::Codec::VM1 {

// "hdr": header numbers, three names and flags. Types 1 and 2 take names or
// a version from the sample's file name, and type 1 keeps its zone mode in
// the layer registry.
class CSectionCommon final : public CSectionGBase
{
public:
    CSectionCommon(SSmpData& data, const std::string& baseName = std::string(), CLayerRegistry* registry = nullptr)
        : CSectionGBase(data), m_baseName(baseName), m_registry(registry)
    {}
    int Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;
    void Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) override;

private:
    std::string m_baseName;
    CLayerRegistry* m_registry;
};

} // namespace Kolm::Codec::VM1
