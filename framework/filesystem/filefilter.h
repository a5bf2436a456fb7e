#pragma once

#include <vector>

#include <wx/string.h>

namespace Kolm::FileSystem {

// A file-dialog filter: a description and its extensions, each listed once.
// Partitions name theirs and the file dialog shows it, so it stands below
// both.
struct SFileFilter
{
    SFileFilter() = default;
    SFileFilter(const wxString& description, const wxString& extension);

    wxString description;
    std::vector<wxString> extensions; // without the dot; no two equal but for case

    // Adds the extension unless it is there already (case is ignored).
    void AddExtension(const wxString& extension);
    bool HasExtension(const wxString& extension) const;
    // The file dialog's wildcard, "description (*.a;*.b)|*.a;*.b"; empty
    // (every file) without an extension.
    wxString BuildWildcard() const;
};

} // namespace Kolm::FileSystem
