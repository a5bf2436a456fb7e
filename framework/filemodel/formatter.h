#pragma once

#include <cstdint>

#include <wx/string.h>

namespace Kolm::FileManager::View {

// Turns the values of one instrument file into the texts of the list columns.
// Every operation returns a new text and changes nothing.
class IFormatter
{
public:
    virtual wxString FormatLocation(int location) const = 0;
    virtual wxString FormatCategory(int category) const = 0;
    virtual wxString FormatName(const wxString& name) const = 0;
    virtual wxString FormatInfo(const wxString& name) const = 0;
    virtual wxString FormatVersion(uint32_t version) const = 0;
    virtual wxString FormatSize(uint32_t size) const = 0;
    virtual ~IFormatter() = default;
};

} // namespace Kolm::FileManager::View
