#include "framework/filemanager/feature/bundlemetadocument.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemanager/util/xmlfile.h"

namespace Kolm::FileManager::Feature {

namespace {

const wxString kFileSeparator = wxT("/");

// The root and its "file" elements. A bundle holds at most the files of one
// instrument: tens of thousands of paths of a few hundred bytes each. An
// instrument names at most eight dependencies of a file; the bound per
// element leaves ample room above that and above a few attributes of other
// names, and refuses a manifest that gives one file a hundred thousand.
constexpr size_t kMaxFiles = 1000000;
constexpr size_t kMaxDependencies = 1024;
constexpr SXmlBounds kBounds = {16 * 1024 * 1024, 2, kMaxDependencies + 64, kMaxFiles + 1};

const wxString kDependencyKey = wxT("dep");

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

// The index of a dependency key as the writer makes it ("dep" and the index
// in plain decimal), or -1 for any other name.
long DependencyIndex(const wxString& key)
{
    if (!key.StartsWith(kDependencyKey))
        return -1;
    const size_t digits = key.length() - kDependencyKey.length();
    if (digits == 0 || digits > 9 || (digits > 1 && key[kDependencyKey.length()] == '0'))
        return -1;
    long index = 0;
    for (size_t i = kDependencyKey.length(); i < key.length(); ++i) {
        const wxUniChar c = key[i];
        if (c < '0' || c > '9')
            return -1;
        index = index * 10 + (c.GetValue() - '0');
    }
    return index;
}

// The keys dep0 to dep(count-1), each required, from one pass over the
// element's attributes: looking each key up by name would walk the list once
// per dependency.
bool ReadDependencies(const wxXmlNode* element, size_t count, std::vector<wxString>& out)
{
    size_t attributes = 0;
    for (const wxXmlAttribute* a = element->GetAttributes(); a; a = a->GetNext())
        ++attributes;
    // Each dependency needs an attribute of its own; a larger count is a
    // manifest that lacks keys, not a list to make room for.
    if (count > attributes)
        return false;
    std::vector<const wxString*> values(count, nullptr);
    for (const wxXmlAttribute* a = element->GetAttributes(); a; a = a->GetNext()) {
        const long index = DependencyIndex(a->GetName());
        if (index >= 0 && static_cast<size_t>(index) < count)
            values[static_cast<size_t>(index)] = &a->GetValue();
    }
    out.clear();
    out.reserve(count);
    for (const wxString* value : values) {
        if (!value || !IsInsideName(*value))
            return false;
        out.push_back(FromFileForm(*value));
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
    // Appending after the last file keeps writing a large bundle linear: the
    // toolkit's AddChild walks the whole list of children.
    if (m_lastFile)
        m_root->InsertChildAfter(file, m_lastFile);
    else
        m_root->AddChild(file);
    m_lastFile = file;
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
        if (static_cast<size_t>(count) > kMaxDependencies ||
            !ReadDependencies(child, static_cast<size_t>(count), file.dependencies))
            return false;
        m_files.push_back(std::move(file));
    }
    return true;
}

} // namespace Kolm::FileManager::Feature
