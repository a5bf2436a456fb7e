#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace Kolm::FileManager::Util {

// The text without the "#n" suffix of its name part: "Brass#12" and
// "dir/Brass#12.vpno" lose "#12"; a "#" in the folder or the extension is
// left alone.
wxString StripUniqueSuffix(const wxString& text);

// Tells GetUniqueName whether a name is in use.
class IGetUniqueName
{
public:
    virtual ~IGetUniqueName() = default;
    virtual bool IsTaken(const wxString& name) = 0;
};

// Finds a free instrument name of at most 16 (Windows-1252) characters: the
// name itself when free (cut to 16), else the name with a blank and a number
// from 2 (or one above a number it already ends in) up to 999. False when
// none is free.
bool GetUniqueName(IGetUniqueName& checker, const wxString& name, wxString* out);

// A name is taken when some file of the list has it as its base name (name
// without folder, extension and "#n" suffix; case counts).
class CNameCheck : public IGetUniqueName
{
public:
    // The list of paths is not copied; it must outlive the check.
    explicit CNameCheck(const wxArrayString& paths) : m_paths(paths) {}
    bool IsTaken(const wxString& name) override;

private:
    const wxArrayString& m_paths;
};

// Renames the files directly inside folder/subFolder until no two share a
// base name and none keeps a "#n" suffix: the later file of a clash gets a
// name from GetUniqueName, its extension kept. A rename never replaces an
// existing file. True when nothing clashes any more; a missing or empty
// folder counts as success. On false the renames done so far stay.
bool RenameDuplicates(const wxString& folder, const wxString& subFolder);

} // namespace Kolm::FileManager::Util
