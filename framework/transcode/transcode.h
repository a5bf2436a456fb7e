#pragma once

#include <memory>

#include <wx/string.h>

#include "framework/codec/decoderunner.h"
#include "framework/codec/encoderunner.h"
#include "framework/transcode/itranscode.h"

namespace Kolm::Transcode {

// Converts one sample file: decodes it completely into a model, then
// encodes the model again for the target format. Reports once to its owner
// through OnDone (result 0, 2 decode failed, 3 encode failed).
//
// Threads: GUI thread only; the runners' callbacks arrive there. Deleting a
// converter stops its conversion without any callback; the runners keep
// what their jobs still use alive themselves.
class CTranscode final : public Codec::Util::IProgress,
                         public Codec::Util::INotifyEncode,
                         public Codec::Util::INotifyDecode
{
public:
    CTranscode(const SConversionSettings& settings, const wxString& source, const wxString& destination,
               ITranscode* owner);
    ~CTranscode() override;

    // Starts the decode: 0, or a decode result (the error text is set).
    int StartDecode();

    const wxString& GetErrorText() const { return m_errorText; }
    // Caps the worker threads of both runners (0 = processor count).
    void SetMaxThreads(int n) { m_maxThreads = n; }

    // The encoder's progress and status go nowhere.
    void ReportProgress(int) override {}
    void ReportStatus(const std::string&) override {}

    void OnDecodeDone(int result) override;
    void OnEncodeDone(int result) override;

private:
    SConversionSettings m_settings;
    wxString m_source;
    wxString m_destination;
    ITranscode* m_owner;
    std::unique_ptr<Codec::Util::CEncodeBundle> m_encoder;
    std::unique_ptr<Codec::Util::CDecodeBundle> m_decoder;
    wxString m_errorText = "Unknown";
    Codec::Util::SEncodeStatistics m_statistics;
    Codec::SSmpData m_model;
    Codec::Util::DecodedStrokeList m_items;
    int m_maxThreads = 0;
};

} // namespace Kolm::Transcode
