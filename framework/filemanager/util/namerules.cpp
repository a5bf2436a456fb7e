/*
 * Checks and rewrites file names and sums up the types in a collection of local files.
 * SanitizeFileName and ToCString treat characters they can't keep in different ways: the first
 * replaces each one, the second gives up the whole text. The other public functions walk a
 * collection without changing it, and of these ShowFileNameWarning alone puts a question to the
 * user.
 */
#include "framework/filemanager/util/namerules.h"

#include <vector>

#include "framework/filemodel/apptexts.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/util/question.h"
#include "framework/filesystem/cp1252.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Util {

namespace {

// Compares code points with fixed ranges, so the locale plays no part: "é" is a letter but fails
// here.
bool IsAllowed(wxUniChar c)
{
    const wxUint32 v = c.GetValue();
    return v == ' ' || v == '-' || (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9');
}

// Stops at the first code point of 128 or more; an empty text gives false.
bool HasNonAscii(const wxString& text)
{
    for (wxUniChar c : text)
        if (c.GetValue() >= 128)
            return true;
    return false;
}

wxString FileTypeText(const wxString& extension)
{
    const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    return product ? product->GetFileTypeText(extension) : extension;
}

} // namespace

// Replaces one for one, so the length stays, but different names can end up equal: "Bass_1" and
// "Bass-1" both give "Bass-1". A dot is replaced too, so an extension passed in with the name
// loses its separator.
wxString SanitizeFileName(const wxString& name)
{
    wxString out;
    out.reserve(name.length());
    for (wxUniChar c : name)
        out += IsAllowed(c) ? c : wxUniChar('-');
    return out;
}

// An empty text also gives an empty result, so that result alone does not prove a loss.
std::string ToCString(const wxString& text)
{
    const std::string bytes = Kolm::FileSystem::ToCP1252(text);
    // ToCP1252 puts '?' where a character has no byte; only a round trip
    // tells such a loss from a real question mark.
    if (Kolm::FileSystem::FromCP1252(bytes) != text)
        return std::string();
    return bytes;
}

bool ShowFileNameWarning(const CLocalFileCollection& files, IQuestion& question)
{
    std::vector<wxString> affected;
    for (auto it = files.Begin(); it != files.End(); ++it) {
        const CLocalFilePtr file = *it;
        if (HasNonAscii(file->GetName()))
            affected.push_back(file->GetFullPath());
    }
    if (affected.empty())
        return true;

    const bool several = affected.size() > 1;
    SQuestion box;
    if (several)
        box.text = wxT("The files you are trying to download have file names containing non-standard characters.\n"
                       "This will cause problems when using some features of the Orvanne, such as Bundles.\n\n"
                       "It is strongly advised that you download new versions of these files from ") +
            MakerWebAddress() +
            wxT(" and try the download again.\nIf you choose to proceed with the download now, it is strongly "
                "advised that you use the Substitute function and replace the files later.");
    else
        box.text = wxT("The file you are trying to download has a file name containing non-standard characters.\n"
                       "This will cause problems when using some features of the Orvanne, such as Bundles.\n\n"
                       "It is strongly advised that you download a new version of this file from ") +
            MakerWebAddress() +
            wxT(" and try the download again.\nIf you choose to proceed with the download now, it is strongly "
                "advised that you use the Substitute function and replace the file later.");
    box.text += wxT("\n\nAffected file");
    if (several)
        box.text += wxT("s");
    box.text += wxT(":\n\n");
    for (const wxString& path : affected)
        box.text += path + wxT("\n");
    box.caption = wxT("File Name Warning");
    box.buttons = SQuestion::ButtonOK | SQuestion::ButtonCancel;
    box.icon = SQuestion::IconWarning;
    // Anything but OK gives false, including a box closed without a choice, which Ask reports as
    // ButtonCancel.
    return question.Ask(box) == SQuestion::ButtonOK;
}

bool IsSingleFileType(const CLocalFileCollection& files)
{
    if (files.GetCount() < 2)
        return true;
    const wxString first = files.GetAt(0)->GetExt();
    // Comparing with the first file is enough, as extensions equal to it are equal to each other;
    // the first mismatch settles the answer.
    for (size_t i = 1; i < files.GetCount(); ++i)
        if (files.GetAt(i)->GetExt() != first)
            return false;
    return true;
}

wxString GetFileTypeList(const CLocalFileCollection& files)
{
    // GetAt(0) below needs at least one file.
    if (files.GetCount() == 0)
        return wxString();
    const wxString firstExt = files.GetAt(0)->GetExt();
    wxString list = FileTypeText(firstExt);
    for (size_t i = 1; i < files.GetCount(); ++i) {
        const wxString ext = files.GetAt(i)->GetExt();
        // The first file's text already opens the list, so its extension needs no second lookup.
        // Without a product, the extensions a, a, b give "a, b".
        if (ext == firstExt)
            continue;
        const wxString text = FileTypeText(ext);
        if (list.Find(text) == wxNOT_FOUND)
            list += wxT(", ") + text;
    }
    return list;
}

} // namespace Kolm::FileManager::Util
