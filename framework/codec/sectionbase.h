#pragma once

#include <string>

#include "framework/codec/codecparamset.h"
#include "framework/codec/orostream.h"
#include "framework/codec/sampleformat.h"
#include "framework/codec/sectionio.h"
#include "framework/codec/smpdata.h"

namespace Kolm::Codec::VM1 {

// A section of a sample payload. Section objects live on the stack of the
// call that uses them and are never deleted through this base.
class CSectionBase
{
public:
    // 0 accepted and read; otherwise an ESectionResult.
    virtual int Read(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) = 0;
    // Appends the section at the stream's position.
    virtual void Write(const SampleFormat& format, const CodecParamSet& params, ROroStream& stream) = 0;

protected:
    CSectionBase() = default;
    ~CSectionBase() = default;
};

// A section that reads into and writes from the sample model.
class CSectionGBase : public CSectionBase
{
protected:
    explicit CSectionGBase(SSmpData& data) : m_data(data) {}
    ~CSectionGBase() = default;

    SSmpData& m_data;
};

// A 33-byte name field: up to 32 characters and zero bytes.
std::string ReadName33(ROroStream& stream);
// Reduced to 7-bit ASCII ("_" for anything else), cut to 32 characters.
void WriteName33(ROroStream& stream, const std::string& name);

} // namespace Kolm::Codec::VM1
