/*
 * Writes and reads a backup's metadata as one XML element whose attributes are integers. An
 * instance works in one direction. For writing, the constructor creates the root, SetValue adds
 * attributes to it and Save stores the file. For reading, the root stays null until Read has
 * loaded and checked the file, and GetValue then answers from the parsed copies.
 */
#include "framework/filemanager/feature/backupmetadocument.h"

#include <limits>

#include <wx/log.h>

#include "framework/filemanager/util/xmlfile.h"

namespace Kolm::FileManager::Feature {

namespace {

// Indexed by EValue, so both orders must match. Read requires each name, so renaming one makes
// existing archives unreadable.
const wxString kAttributeNames[BackupMetaDocument::ValueCount] = {
    wxT("file_version"),  wxT("backup_format_version"),   wxT("product_id"),      wxT("product_version"),
    wxT("product_build"), wxT("product_content_version"), wxT("manager_version"), wxT("manager_build"),
};

bool ParseInt32(const wxString& text, int32_t& value)
{
    // Wider than the result, so 2147483648 parses and is then refused by the range check instead
    // of being cut by the cast.
    long long parsed = 0;
    if (text.empty() || !text.ToLongLong(&parsed, 10))
        return false;
    if (parsed < std::numeric_limits<int32_t>::min() || parsed > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// One element with eight numbers (a later version may add a few); anything
// near this size is not a meta file.
constexpr SXmlBounds kBounds = {64 * 1024, 1, 64, 1};

} // namespace

const wxString& BackupMetaDocument::RootName()
{
    static const wxString name(wxT("backup"));
    return name;
}

const wxString& BackupMetaDocument::AttributeName(int index)
{
    static const wxString none;
    return index >= 0 && index < ValueCount ? kAttributeNames[index] : none;
}

BackupMetaDocument::BackupMetaDocument(const wxString& path) : m_path(path)
{
    std::fill(std::begin(m_values), std::end(m_values), -1);
    m_root = new wxXmlNode(wxXML_ELEMENT_NODE, RootName());
    SetRoot(m_root);
    SetValue(FileVersion, 1);
}

BackupMetaDocument::BackupMetaDocument(const wxString& path, bool) : m_path(path)
{
    std::fill(std::begin(m_values), std::end(m_values), -1);
}

void BackupMetaDocument::SetValue(int index, int32_t value)
{
    if (index < 0 || index >= ValueCount || m_root == nullptr)
        return;
    m_values[index] = value;
    // Adds without replacing: setting an index twice would write a duplicate attribute, which XML
    // forbids.
    m_root->AddAttribute(kAttributeNames[index], wxString::Format(wxT("%d"), static_cast<int>(value)));
}

int32_t BackupMetaDocument::GetValue(int index) const
{
    return index >= 0 && index < ValueCount ? m_values[index] : -1;
}

bool BackupMetaDocument::Save()
{
    // The toolkit logs its own failure; the caller reports it.
    wxLogNull quiet;
    return wxXmlDocument::Save(m_path, 2);
}

bool BackupMetaDocument::Read()
{
    wxLogNull quiet;
    if (!LoadXmlBounded(*this, m_path, kBounds))
        return false;
    m_root = GetRoot();
    if (m_root == nullptr || m_root->GetName() != RootName())
        return false;
    // Values parsed before a failure stay in m_values, so use GetValue only after Read returned
    // true.
    for (int i = 0; i < ValueCount; ++i) {
        wxString text;
        if (!m_root->GetAttribute(kAttributeNames[i], &text) || !ParseInt32(text, m_values[i]))
            return false;
    }
    // The backup format version is left to ExtractBackupArchive, which refuses others with its own
    // reason.
    return m_values[FileVersion] == 1;
}

} // namespace Kolm::FileManager::Feature
