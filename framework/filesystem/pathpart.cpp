#include "framework/filesystem/pathpart.h"

namespace Kolm::FileSystem {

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
    if (out)
        *out = safe;
    return true;
}

bool IsSafePathPart(const wxString& name)
{
    wxString safe;
    return ToSafePathPart(name, &safe) && safe == name;
}

} // namespace Kolm::FileSystem
