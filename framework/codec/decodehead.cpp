/*
 * Takes a sample file from path to filled model: the payload is read into memory, its format is
 * peeked, a matching decoder is made and the head sections are read through it. After success the
 * decoder and payload stay held for derived classes; FreeDecode drops both.
 */
#include "framework/codec/decodehead.h"

#include <wx/filename.h>

#include "framework/codec/codecfactory.h"
#include "framework/codec/codecrunner.h"
#include "framework/codec/orostream.h"
#include "framework/codec/samplefile.h"
#include "framework/filesystem/cp1252.h"

namespace Kolm::Codec::Util {

CDecodeHead::CDecodeHead(const wxString& path, bool lazyCheck) : m_path(path), m_lazyCheck(lazyCheck) {}

CDecodeHead::~CDecodeHead() = default;

void CDecodeHead::FreeDecode()
{
    m_decoder.reset();
    m_payload.reset();
}

int CDecodeHead::Open(SSmpData& model)
{
    {
        // Filled locally and moved over only after a non-empty read, so result 2 leaves m_payload
        // as it was.
        auto bytes = std::make_shared<CPayloadBytes>();
        ROroInputVeskFile file(m_path, m_lazyCheck);
        if (!file.ReadAll(*bytes, kMaxPayload) || bytes->empty())
            return 2;
        m_payload = std::move(bytes);
    }
    ROroStreamRef view(m_payload->data(), m_payload->size(), CPayloadBytes::kSlack);
    m_format = PeekSampleFormat(view);
    if (m_format.type == 0) {
        FreeDecode();
        return 3;
    }
    m_baseName = FileSystem::ToCP1252(wxFileName(m_path).GetName());
    m_decoder = CreateDecoder(m_format, m_baseName);
    const int r = DecodeHeads(model);
    if (r != 0) {
        FreeDecode();
        return OpenResult(r);
    }
    return 0;
}

int CDecodeHead::DecodeHeads(SSmpData& model)
{
    // A view of its own keeps this read independent of where the format peek left off.
    ROroStreamRef view(m_payload->data(), m_payload->size(), CPayloadBytes::kSlack);
    try {
        m_decoder->ReadHeadSections(view, model);
    } catch (CSmpDecode::EException e) {
        return DecodeExceptionToResult(static_cast<int>(e));
    } catch (...) {
        return 1;
    }
    return 0;
}

} // namespace Kolm::Codec::Util
