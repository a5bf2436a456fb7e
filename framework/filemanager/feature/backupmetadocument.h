#pragma once

#include <cstdint>

#include <wx/string.h>
#include <wx/xml/xml.h>

namespace Kolm::FileManager::Feature {

// "meta.xml" of a backup archive: one element "backup" without children
// whose eight attributes, in the order of EValue, are decimal integers. It
// records which instrument and which program made the archive; a reader only
// compares the two format versions and takes the content version.
class BackupMetaDocument : public wxXmlDocument
{
public:
    enum EValue : int {
        FileVersion = 0,
        BackupFormatVersion = 1,
        ProductId = 2,
        ProductVersion = 3,
        ProductBuild = 4,
        ProductContentVersion = 5,
        ManagerVersion = 6,
        ManagerBuild = 7,
        ValueCount = 8,
    };

    static const wxString& RootName();
    static const wxString& AttributeName(int index);

    // For writing: the root with "file_version" 1.
    explicit BackupMetaDocument(const wxString& path);
    // For reading: no root, every value -1.
    BackupMetaDocument(const wxString& path, bool forReading);

    // Stores the value and appends its attribute to the root, so the values
    // must be set in index order.
    void SetValue(int index, int32_t value);
    // -1 until set or read; -1 for an index out of range.
    int32_t GetValue(int index) const;

    bool Save();
    // False when the file does not load, the root is not "backup", any
    // attribute is missing or not a decimal 32-bit integer, or
    // "file_version" is not 1.
    bool Read();

private:
    // The toolkit's own overloads stay out of reach: the document is written
    // to its own path, and a file from outside is read only through Read.
    using wxXmlDocument::Load;
    using wxXmlDocument::Save;
    wxXmlNode* m_root = nullptr; // owned by the document
    wxString m_path;
    int32_t m_values[ValueCount];
};

} // namespace Kolm::FileManager::Feature
