#pragma once

namespace Kolm::FileManager {

// What a listener receives with each progress report. A record made by a
// feature leaves everything but the queue percent at zero, which shows no
// time estimate.
struct SProgressInfo
{
    double jobPercent = 0.0;
    double queuePercent = 0.0;
    bool estimateValid = false;
    double secondsLeft = 0.0;
    double rate = 0.0; // KiB/s of the running job; DBL_MAX when not measured
};

} // namespace Kolm::FileManager
