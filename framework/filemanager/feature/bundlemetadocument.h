#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>
#include <wx/xml/xml.h>

#include "framework/filemanager/feature/bundlemetafile.h"

namespace Kolm::FileManager::Feature {

// The manifest "meta.xml" of a program bundle: a "bundle" root with version,
// product, product_version, content_version and source, and one "file"
// element per selected file with "name", "depCnt" and dep0, dep1, ... Paths in
// the file use "/"; in memory the platform's separator.
class BundleMetaDocument : public wxXmlDocument
{
public:
    enum EOpen { ForWriting, ForReading };

    // ForWriting makes the "bundle" root; ForReading reads nothing yet.
    BundleMetaDocument(const wxString& path, EOpen open);
    BundleMetaDocument(const BundleMetaDocument&) = delete;
    BundleMetaDocument& operator=(const BundleMetaDocument&) = delete;

    // Each adds its attribute to the root; call them in the order of the
    // file: version, product, product_version, content_version, source.
    void SetVersion(int value) { SetRootAttribute(wxT("version"), value); }
    void SetProduct(int value) { SetRootAttribute(wxT("product"), value); }
    void SetProductVersion(int value) { SetRootAttribute(wxT("product_version"), value); }
    void SetContentVersion(int value) { SetRootAttribute(wxT("content_version"), value); }
    void SetSource(int value) { SetRootAttribute(wxT("source"), value); }
    void AddFile(const wxString& name, const std::vector<wxString>& dependencies);
    bool Save() const;

    // True when the whole manifest is well-formed. Beyond the layout, every
    // name must stay inside the bundle (not empty, not absolute, no "." or
    // ".." part) and no file may depend on itself through others.
    bool Load();

    int32_t GetVersion() const { return m_version; }
    int32_t GetProduct() const { return m_product; }
    int32_t GetProductVersion() const { return m_productVersion; }
    int32_t GetContentVersion() const { return m_contentVersion; }
    int32_t GetSource() const { return m_source; }
    const BundleMetaFileList& GetFiles() const { return m_files; }
    const wxString& GetPath() const { return m_path; }

private:
    // The toolkit's own overloads stay out of reach: a file from outside is
    // read only through the bounded reader above.
    using wxXmlDocument::Load;
    using wxXmlDocument::Save;
    void SetRootAttribute(const wxString& key, int value);
    bool ReadFiles(const wxXmlNode* root);

    wxXmlNode* m_root = nullptr;     // owned by the document
    wxXmlNode* m_lastFile = nullptr; // the root's last child, for writing
    wxString m_path;
    int32_t m_version = 0;
    int32_t m_product = 0;
    int32_t m_productVersion = 0;
    int32_t m_contentVersion = 0;
    int32_t m_source = -1;
    BundleMetaFileList m_files;
};

} // namespace Kolm::FileManager::Feature
