/*
 * Saves an XML document by building it in memory, writing it to a temporary file and renaming that
 * over the target; also tests text for plain ASCII.
 */
#include "framework/filemanager/xmlfile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <wx/mstream.h>
#include <wx/xml/xml.h>

namespace Kolm::FileManager {

bool SaveXmlReplacing(const wxXmlDocument& doc, const wxString& path)
{
    const std::string target = path.utf8_string();
    // Checked first because a rename needs write permission on the folder, not on the file, and
    // would replace a read-only file.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
        return false;

    wxMemoryOutputStream memory;
    if (!doc.Save(memory, 2))
        return false;
    const size_t size = memory.GetLength();
    std::string bytes(size, '\0');
    if (size > 0 && memory.CopyTo(&bytes[0], size) != size)
        return false;

    // In the same folder, so the rename stays within one file system. mkstemp fills in the X
    // characters in place.
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0)
        return false;
    // mkstemp creates the file readable by its owner only.
    bool ok = ::fchmod(fd, 0644) == 0;
    // write may take fewer bytes than asked, so the loop continues from where it stopped.
    for (size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0)
            ok = false;
        else
            at += static_cast<size_t>(n);
    }
    // The data must be on disk before the name points at it.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even after an earlier failure.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool IsPureAscii(const wxString& text)
{
    for (wxUniChar c : text) {
        if (c.GetValue() > 0x7F)
            return false;
    }
    return true;
}

} // namespace Kolm::FileManager
