/*
 * Formats progress numbers for the status bar and the gauge; the functions share no state.
 */
#include "src/progresstext.h"

#include <cfloat>
#include <cmath>

wxString ProgressTimeText(double secondsLeft, double rateKBps, bool showRate)
{
    wxString text;
    if (secondsLeft > 60.0) {
        // Rounds by the whole seconds left over: 150 seconds gives 2 minutes because 30 is not
        // above 30, 151 gives 3.
        int minutes = static_cast<int>(secondsLeft / 60.0);
        if (static_cast<long long>(secondsLeft) % 60 > 30)
            ++minutes;
        text = wxString::Format("About %d minute%s", minutes, minutes > 1 ? "s" : "");
    } else {
        text = "Less than one minute";
    }
    // A rate nobody measured (none yet, or no time passed) says nothing.
    const bool measured = std::isfinite(rateKBps) && rateKBps > 0.0 && rateKBps < DBL_MAX;
    if (showRate && measured)
        text = wxString::Format("%s (%.1fKB/s)", text, rateKBps);
    return text;
}

namespace {

// Digits in groups of three, as the program's English texts write counts.
wxString Grouped(size_t n)
{
    wxString digits = wxString::Format("%zu", n);
    // Works from the right: 1234567 gets commas at 4, then at 1, giving 1,234,567.
    for (int at = int(digits.length()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

} // namespace

wxString ListingProgressText(size_t read, size_t count)
{
    return wxString::FromUTF8("Reading file list\xE2\x80\xA6 ") + Grouped(read) + " of " + Grouped(count);
}

int GaugeValue(int range, double percent)
{
    // Written as a negation so that NaN also gives 0.
    if (!(percent > 0.0))
        return 0;
    const double value = range / 100.0 * percent;
    // Compared before the cast, so a huge percentage cannot overflow the int.
    if (value >= range)
        return range;
    return static_cast<int>(value);
}
