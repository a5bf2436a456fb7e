/*
 * Replaces the toolkit's assertion handler with one that writes the failure to stderr and returns,
 * so the program runs on.
 */
#include "framework/application/assertlog.h"

#include <cstdio>

#include <wx/debug.h>
#include <wx/string.h>

namespace Kolm {

namespace {

void LogAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    // The utf8_str() buffers are temporaries that last only until this call ends.
    std::fprintf(stderr, "Toolkit assertion failed: %s:%d in %s: %s%s%s\n", static_cast<const char*>(file.utf8_str()),
                 line, static_cast<const char*>(function.utf8_str()), static_cast<const char*>(condition.utf8_str()),
                 message.empty() ? "" : ": ", static_cast<const char*>(message.utf8_str()));
    std::fflush(stderr);
}

} // namespace

void InstallAssertionLog()
{
    wxSetAssertHandler(LogAssertion);
}

} // namespace Kolm
