#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace Kolm::FileManager {
class CLocalFileCollection;
}

namespace Kolm::FileManager::Util {

// The text without the "#n" suffix of its name part: "Brass#12" and
// "dir/Brass#12.vpno" lose "#12"; a "#" in the folder or the extension is
// left alone.
wxString StripUniqueSuffix(const wxString& text);

// The path itself while no file exists there; else its name gets "#1", or the
// number after its last "#" raised by one, until the path is free.
wxString MakeUniqueName(const wxString& path);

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

// A name is taken when some file of the collection has it as its base name
// (name without folder, extension and "#n" suffix; case counts).
class CNameCheck : public IGetUniqueName
{
public:
    // The collection is not copied; it must outlive the check.
    explicit CNameCheck(const CLocalFileCollection& files) : m_files(files) {}
    bool IsTaken(const wxString& name) override;

private:
    const CLocalFileCollection& m_files;
};

// Renames the files directly inside folder/subFolder (the desktop's
// bookkeeping files left out) until no two share a
// base name and none keeps a "#n" suffix: the later file of a clash gets a
// name from GetUniqueName, its extension kept. A rename never replaces an
// existing file. True when nothing clashes any more; a missing or empty
// folder counts as success. On false the renames done so far stay.
bool RenameDuplicates(const wxString& folder, const wxString& subFolder);

} // namespace Kolm::FileManager::Util
