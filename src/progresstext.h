#pragma once

#include <wx/string.h>

// The time-left text of the status bar: "Less than one minute" up to a
// minute, then "About N minute(s)" rounded to the nearest minute; with the
// rate switch the rate follows in KB/s when it was measured.
wxString ProgressTimeText(double secondsLeft, double rateKBps, bool showRate);

// The status text while the instrument's files are listed:
// "Reading file list… 41,000 of 100,000".
wxString ListingProgressText(size_t read, size_t count);

// The gauge position for a percentage, within 0 and the gauge's range.
int GaugeValue(int range, double percent);
