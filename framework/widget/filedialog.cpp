#include "framework/widget/filedialog.h"

#include <wx/filename.h>

namespace Kolm::Widget {

CFileDialog::CFileDialog(wxWindow* parent, const wxString& message, const wxString& defaultDir,
                         const wxString& defaultFile, const SFileFilter& filter, long style, const wxPoint& pos)
    // The toolkit takes the folder and the file's name apart; a default file
    // that carries a folder of its own gives only its name.
    : wxFileDialog(parent, message, defaultDir, wxFileName(defaultFile).GetFullName(), filter.BuildWildcard(), style,
                   pos, wxDefaultSize, wxT("filedlg")),
      m_filter(filter), m_save((style & wxFD_SAVE) != 0)
{}

CFileDialog::~CFileDialog() = default;

int CFileDialog::ShowModal()
{
    return wxFileDialog::ShowModal();
}

wxString CFileDialog::GetPath() const
{
    return CompletePath(wxFileDialog::GetPath(), m_filter, m_save);
}

wxString CFileDialog::CompletePath(const wxString& path, const SFileFilter& filter, bool save)
{
    // Nothing chosen, or no extension to add: the path as it is.
    if (!save || path.empty() || filter.extensions.empty())
        return path;
    if (filter.HasExtension(wxFileName(path).GetExt()))
        return path;
    return path + wxT(".") + filter.extensions.front();
}

} // namespace Kolm::Widget
