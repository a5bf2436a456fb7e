#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "framework/codec/samplefile.h"
#include "framework/codec/sampleformat.h"
#include "framework/codec/smpdata.h"
#include "framework/codec/smpdecode.h"

namespace Kolm::Codec::Util {

// The first step of every decode of a sample file: the whole payload read
// into memory, the format detected, the decoder made and the head sections
// read into a model. Shared by the multi-threaded decoder and the peek; it
// needs no event loop, so a peek works anywhere.
//
// Threads: one thread (the GUI thread for the runners).
class CDecodeHead
{
public:
    // Payloads above this are not read into memory.
    static constexpr int64_t kMaxPayload = int64_t{1} << 31;

    CDecodeHead(const wxString& path, bool lazyCheck);
    virtual ~CDecodeHead();
    CDecodeHead(const CDecodeHead&) = delete;
    CDecodeHead& operator=(const CDecodeHead&) = delete;

    // The format that Open detected (type 0 before, or when none).
    SampleFormat GetFormat() const { return m_format; }
    const wxString& GetPath() const { return m_path; }

protected:
    // 0 when the head sections were read; 2 no payload, 3 no known format,
    // else OpenResult of the head step's result (the decoder and payload
    // are freed then).
    int Open(SSmpData& model);
    // Reads the head sections: 0 or a decode result.
    virtual int DecodeHeads(SSmpData& model);
    // The result Open reports for a failed head step.
    virtual int OpenResult(int result) { return result; }
    void FreeDecode();

    wxString m_path;
    bool m_lazyCheck;
    std::string m_baseName;
    SampleFormat m_format;
    // Shared with the stroke jobs, which may outlive the runner.
    std::shared_ptr<CSmpDecode> m_decoder;
    std::shared_ptr<const CPayloadBytes> m_payload;
};

} // namespace Kolm::Codec::Util
