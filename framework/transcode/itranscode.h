#pragma once

#include <cstdint>

#include <wx/string.h>

#include "framework/codec/codecrunner.h"
#include "framework/codec/sampleformat.h"

namespace Kolm::Transcode {

// What a conversion makes: the target format, and the converting
// application's code and build number, which the converted files' header
// records.
struct SConversionSettings
{
    int32_t appCode = 0;
    int32_t buildNumber = 0;
    Codec::SampleFormat target;
};

// The owner of a conversion. Every call comes on the GUI thread.
class ITranscode
{
public:
    virtual ~ITranscode();
    // The conversion has ended with a result (see CTranscodeMulti); the
    // statistics are those of the last encode and valid during the call only.
    virtual void OnDone(int result, const Codec::Util::SEncodeStatistics& statistics) = 0;
    // Overall progress of the list in percent.
    virtual void OnProgress(int percent) = 0;
    // A message for the user; code 1: a destination folder failed.
    virtual void OnStatusText(int code, const wxString& text) = 0;
};

} // namespace Kolm::Transcode
