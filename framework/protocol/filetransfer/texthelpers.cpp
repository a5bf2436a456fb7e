/*
 * Recases words into a new string, and replaces slashes in the caller's own.
 */
#include "framework/protocol/filetransfer/texthelpers.h"

#include <wx/wxcrt.h>

namespace Kolm::Protocol::FileTransfer {

wxString TitleCase(const wxString& text)
{
    wxString result;
    result.reserve(text.length());
    bool upper = true;
    for (wxUniChar ch : text) {
        if (upper) {
            result += static_cast<wxChar>(wxToupper(static_cast<wxChar>(ch)));
            upper = false;
        } else {
            result += ch;
            // Only a space arms the next capital: "ab-cd eF" becomes "Ab-cd EF", other letters
            // keeping their case.
            upper = ch == ' ';
        }
    }
    return result;
}

void SanitizeName(wxString& text)
{
    text.Replace("/", "_");
}

} // namespace Kolm::Protocol::FileTransfer
