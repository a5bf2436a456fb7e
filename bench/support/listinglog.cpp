/*
 * Counts a reported error as a completion, so a waiting RunToCompletion ends.
 */
#include "bench/support/listinglog.h"

#include <cstdio>

namespace BenchSupport {

void CListingLog::OnError(const wxString& text, const wxString&)
{
    std::fprintf(stderr, "error: %s\n", text.ToStdString().c_str());
    Set(-1);
}

} // namespace BenchSupport
