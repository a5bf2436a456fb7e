#include "framework/transcode/transcode.h"

namespace Kolm::Transcode {

ITranscode::~ITranscode() = default;

CTranscode::CTranscode(const SConversionSettings& settings, const wxString& source, const wxString& destination,
                       ITranscode* owner)
    : m_settings(settings), m_source(source), m_destination(destination), m_owner(owner)
{}

CTranscode::~CTranscode()
{
    // Encode runner first, then the decode runner, then the strokes and the
    // model they were made from.
    m_encoder.reset();
    m_decoder.reset();
    m_items.clear();
}

int CTranscode::StartDecode()
{
    m_decoder = std::make_unique<Codec::Util::CDecodeBundle>(m_source, this);
    m_decoder->SetMaxThreads(m_maxThreads);
    const int r = m_decoder->Start(m_model, m_items);
    if (r != 0)
        m_errorText = Codec::Util::DecodeErrorText(r);
    return r;
}

void CTranscode::OnDecodeDone(int result)
{
    if (result != 0) {
        m_errorText = Codec::Util::DecodeErrorText(result);
        m_owner->OnDone(2, m_statistics);
        return;
    }
    // The converted file records the converting application; a non-zero code
    // also keeps the encoder from normalising.
    m_model.SetNoNormaliseAndNumber3(m_settings.appCode, m_settings.buildNumber);
    m_encoder = std::make_unique<Codec::Util::CEncodeBundle>(m_settings.target, m_destination, this, this);
    m_encoder->SetMaxThreads(m_maxThreads);
    const int s = m_encoder->Start(m_model, m_items);
    if (s != 0) {
        m_errorText = Codec::Util::EncodeResultText(s);
        m_owner->OnDone(3, m_statistics);
    }
}

void CTranscode::OnEncodeDone(int result)
{
    m_statistics = m_encoder->EncodeStatistics();
    int r = 0;
    if (result != 0) {
        m_errorText = Codec::Util::EncodeResultText(result);
        r = 3;
    }
    m_owner->OnDone(r, m_statistics);
}

} // namespace Kolm::Transcode
