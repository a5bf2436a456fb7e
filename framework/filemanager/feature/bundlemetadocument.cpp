#include "framework/filemanager/feature/bundlemetadocument.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemanager/util/xmlfile.h"

namespace Kolm::FileManager::Feature {

namespace {

const wxString kFileSeparator = wxT("/");

// The root and its "file" elements. A bundle holds at most the files of one
// instrument: tens of thousands of paths of a few hundred bytes each.
constexpr SXmlBounds kBounds = {16 * 1024 * 1024, 2};

wxString ToFileForm(const wxString& name)
{
    wxString text = name;
    const wxString own = wxFileName::GetPathSeparator();
    if (own != kFileSeparator)
        text.Replace(own, kFileSeparator);
    return text;
}

wxString FromFileForm(const wxString& name)
{
    wxString text = name;
    const wxString own = wxFileName::GetPathSeparator();
    if (own != kFileSeparator)
        text.Replace(kFileSeparator, own);
    return text;
}

// A signed decimal number at the start of the text; trailing characters are
// ignored. No digits at all, or a value beyond 32 bits, count as missing.
bool ReadInt(const wxXmlNode* node, const wxString& key, int32_t* value)
{
    wxString text;
    if (!node->GetAttribute(key, &text))
        return false;
    const wxScopedCharBuffer bytes = text.utf8_str();
    const char* start = bytes.data();
    while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r')
        ++start;
    const char* digits = start + ((*start == '-' || *start == '+') ? 1 : 0);
    if (*digits < '0' || *digits > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(start, &end, 10);
    if (errno == ERANGE || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return false;
    *value = static_cast<int32_t>(number);
    return true;
}

// Names in the manifest become paths below the working folder, so one that
// could point elsewhere makes the manifest unreadable.
bool IsInsideName(const wxString& name)
{
    if (name.empty() || name.StartsWith(kFileSeparator))
        return false;
    wxStringTokenizer parts(name, kFileSeparator, wxTOKEN_RET_EMPTY_ALL);
    while (parts.HasMoreTokens()) {
        const wxString part = parts.GetNextToken();
        if (part.empty() || part == wxT(".") || part == wxT(".."))
            return false;
    }
    return true;
}

} // namespace

BundleMetaDocument::BundleMetaDocument(const wxString& path, EOpen open) : m_path(path)
{
    if (open == ForWriting) {
        m_root = new wxXmlNode(wxXML_ELEMENT_NODE, wxT("bundle"));
        SetRoot(m_root);
    }
}

void BundleMetaDocument::SetRootAttribute(const wxString& key, int value)
{
    if (m_root)
        m_root->AddAttribute(key, wxString::Format(wxT("%d"), value));
}

void BundleMetaDocument::AddFile(const wxString& name, const std::vector<wxString>& dependencies)
{
    if (!m_root)
        return;
    wxXmlNode* file = new wxXmlNode(wxXML_ELEMENT_NODE, wxT("file"));
    file->AddAttribute(wxT("name"), ToFileForm(name));
    file->AddAttribute(wxT("depCnt"), wxString::Format(wxT("%lu"), static_cast<unsigned long>(dependencies.size())));
    for (size_t i = 0; i < dependencies.size(); ++i)
        file->AddAttribute(wxString::Format(wxT("%s%d"), wxT("dep"), static_cast<int>(i)), ToFileForm(dependencies[i]));
    m_root->AddChild(file);
}

bool BundleMetaDocument::Save() const
{
    wxLogNull quiet;
    return wxXmlDocument::Save(m_path, 2);
}

bool BundleMetaDocument::Load()
{
    m_files.clear();
    m_root = nullptr;
    {
        wxLogNull quiet; // a broken file is reported by the caller
        if (!LoadXmlBounded(*this, m_path, kBounds))
            return false;
    }
    const wxXmlNode* root = GetRoot();
    if (!root || root->GetName() != wxT("bundle"))
        return false;
    if (!ReadInt(root, wxT("version"), &m_version) || !ReadInt(root, wxT("product"), &m_product) ||
        !ReadInt(root, wxT("source"), &m_source))
        return false;
    if (!ReadInt(root, wxT("product_version"), &m_productVersion))
        m_productVersion = -1;
    if (!ReadInt(root, wxT("content_version"), &m_contentVersion))
        m_contentVersion = -1;
    if (!ReadFiles(root)) {
        m_files.clear();
        return false;
    }
    // Every walk over the files' dependencies would have to stop somewhere.
    if (CBundleContents(m_files, wxString()).HasCycle()) {
        m_files.clear();
        return false;
    }
    return true;
}

bool BundleMetaDocument::ReadFiles(const wxXmlNode* root)
{
    const wxXmlNode* child = root->GetChildren();
    if (!child)
        return false;
    for (; child; child = child->GetNext()) {
        if (child->GetType() != wxXML_ELEMENT_NODE || child->GetName() != wxT("file"))
            return false;
        SBundleMetaFile file;
        int32_t count = 0;
        if (!child->GetAttribute(wxT("name"), &file.name) || !IsInsideName(file.name) ||
            !ReadInt(child, wxT("depCnt"), &count) || count < 0)
            return false;
        file.name = FromFileForm(file.name);
        for (int32_t i = 0; i < count; ++i) {
            wxString dependency;
            if (!child->GetAttribute(wxString::Format(wxT("%s%d"), wxT("dep"), static_cast<int>(i)), &dependency) ||
                !IsInsideName(dependency))
                return false;
            file.dependencies.push_back(FromFileForm(dependency));
        }
        m_files.push_back(file);
    }
    return true;
}

} // namespace Kolm::FileManager::Feature
