#pragma once

#include "framework/filemodel/formatter.h"

namespace Kolm::FileManager::View {

// The formatter of a page that has not received its partition's settings:
// every cell reads as the empty text.
class CFormatDummy : public IFormatter
{
public:
    wxString FormatLocation(int) const override { return wxString(); }
    wxString FormatCategory(int) const override { return wxString(); }
    wxString FormatName(const wxString&) const override { return wxString(); }
    wxString FormatInfo(const wxString&) const override { return wxString(); }
    wxString FormatVersion(uint32_t) const override { return wxString(); }
    wxString FormatSize(uint32_t) const override { return wxString(); }

    // The one shared instance; it lives for the whole run.
    static const CFormatDummy& GetShared()
    {
        static const CFormatDummy instance;
        return instance;
    }
};

} // namespace Kolm::FileManager::View
