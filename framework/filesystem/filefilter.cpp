/*
 * Collects extensions in the order added and turns them into a dialog wildcard. The constructor
 * and AddExtension both go through HasExtension, so the first spelling stays: after "wav", adding
 * "WAV" changes nothing.
 */
#include "framework/filesystem/filefilter.h"

#include <algorithm>

namespace Kolm::FileSystem {

SFileFilter::SFileFilter(const wxString& description_, const wxString& extension) : description(description_)
{
    AddExtension(extension);
}

void SFileFilter::AddExtension(const wxString& extension)
{
    if (!HasExtension(extension))
        extensions.push_back(extension);
}

bool SFileFilter::HasExtension(const wxString& extension) const
{
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const wxString& e) { return e.IsSameAs(extension, false); });
}

wxString SFileFilter::BuildWildcard() const
{
    if (extensions.empty())
        return wxString();
    wxString patterns;
    for (const wxString& e : extensions) {
        if (!patterns.empty())
            patterns += wxT(";");
        patterns += wxT("*.") + e;
    }
    wxString wildcard = description.empty() ? wxString() : description + wxT(" ");
    // The dialog shows the part before the bar and matches files by the part after it.
    return wildcard + wxT("(") + patterns + wxT(")|") + patterns;
}

} // namespace Kolm::FileSystem
