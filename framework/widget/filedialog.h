#pragma once

// The toolkit's file dialog driven by a file-type filter: the wildcard comes
// from the filter, and a save dialog's path always ends in one of the
// filter's extensions (the first one is appended when the typed name has
// none of them).

#include <wx/filedlg.h>

#include "framework/filesystem/filefilter.h"

namespace Kolm::Widget {

using Kolm::FileSystem::SFileFilter;

class CFileDialog : public wxFileDialog
{
public:
    CFileDialog(wxWindow* parent, const wxString& message, const wxString& defaultDir, const wxString& defaultFile,
                const SFileFilter& filter, long style = wxFD_DEFAULT_STYLE, const wxPoint& pos = wxDefaultPosition);
    ~CFileDialog() override;

    int ShowModal() override;
    wxString GetPath() const override;

    // What GetPath makes of the path the toolkit reports.
    static wxString CompletePath(const wxString& path, const SFileFilter& filter, bool save);

private:
    SFileFilter m_filter;
    bool m_save;
};

} // namespace Kolm::Widget
