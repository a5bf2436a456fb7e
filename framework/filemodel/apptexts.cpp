/*
 * Supplies the program's display name, with a fixed fallback when the application has none, and
 * the maker's site wording.
 */
#include "framework/filemodel/apptexts.h"

#include <wx/app.h>

namespace Kolm::FileManager {

wxString AppDisplayName()
{
    if (wxTheApp) {
        const wxString name = wxTheApp->GetAppDisplayName();
        if (!name.empty())
            return name;
    }
    return wxT("Orvanne");
}

wxString MakerWebAddress()
{
    return wxT("the Vesk web site");
}

} // namespace Kolm::FileManager
