#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "framework/codec/smpdata.h"
#include "framework/codec/smpstream.h"

namespace Kolm::Codec::Util {

// The owner of a decode run; called once per started run, on the GUI thread.
class INotifyDecode
{
public:
    virtual ~INotifyDecode();
    virtual void OnDecodeDone(int result) = 0;
};

// The owner of an encode run; called once per started run, on the GUI thread.
class INotifyEncode
{
public:
    virtual ~INotifyEncode();
    virtual void OnEncodeDone(int result) = 0;
};

// Progress owner of an encode run. ReportProgress comes on the GUI thread,
// ReportStatus from the stroke threads (one call at a time).
class IProgress
{
public:
    virtual ~IProgress();
    virtual void ReportProgress(int percent) = 0;
    virtual void ReportStatus(const std::string& text) = 0;
};

// One decoded stroke: its record and its samples. Shared so that a job that
// still runs after its owner gave up keeps what it works on alive.
struct SDecodedStroke
{
    std::shared_ptr<SSmpStroke> stroke;
    std::shared_ptr<CSmpStream> samples;
    bool owned = true;
};
using DecodedStrokeList = std::vector<SDecodedStroke>;

// The statistics of one encode.
struct SEncodeStatistics
{
    uint32_t rawBytes = 0;
    uint32_t codedBytes = 0;
    double codedPercent = 0.0;
    double lowestRatio = 0.0;
    double highestRatio = 0.0;
    int orderCount = 0;
    double orderShare[16] = {};
    int widthCount = 0;
    double widthShare[16] = {}; // widths 1 to 15 at index width - 1
};

// Decode results (0 success, 1 failed, 2 cannot open, 3 not recognised,
// 10 to 15 head sections, other values unknown) and their texts.
int DecodeExceptionToResult(int exception);
wxString DecodeErrorText(int result);
// Encode results and their texts.
int EncodeExceptionToResult(int exception);
wxString EncodeResultText(int result);

} // namespace Kolm::Codec::Util
