/*
 * Makes a name usable as one part of a local path, replacing characters one for one so that the
 * length stays.
 */
#include "framework/filemanager/util/pathpart.h"

namespace Kolm::FileManager::Util {

bool ToSafePathPart(const wxString& name, wxString* out)
{
    if (name.empty() || name == wxT(".") || name == wxT(".."))
        return false;
    wxString safe;
    safe.reserve(name.length());
    for (wxUniChar c : name) {
        const wxUint32 code = c.GetValue();
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        safe += (control || code == '/' || code == '\\') ? wxUniChar('_') : c;
    }
    // With a null `out` the call only tests the name.
    if (out)
        *out = safe;
    return true;
}

} // namespace Kolm::FileManager::Util
