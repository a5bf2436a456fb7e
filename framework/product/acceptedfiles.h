#pragma once

#include <cstdint>

#include <wx/string.h>

#include "framework/filestream/filetype.h"
#include "framework/product/listbase.h"

namespace Kolm::Product {

using Kolm::FileStream::SFileType;

// One accepted file type of a partition: extension (without the dot, compared
// exactly), the type tag such files carry, and the accepted version range x100.
class CFileSpec
{
public:
    CFileSpec(const wxString& extension, const SFileType& type);
    CFileSpec(const wxString& extension, const SFileType& type, int32_t minVersion, int32_t maxVersion,
              const wxString& label);
    explicit CFileSpec(const SFileType& type);
    virtual ~CFileSpec() = default;

    virtual CFileSpec* Clone() const;
    // Unsigned comparison: a bound of -1 bounds nothing, and a version of -1
    // passes only an open-ended maximum.
    virtual bool IsVersionSupported(uint32_t version) const;

    bool operator==(const CFileSpec& other) const;

    const wxString& GetExtension() const { return m_extension; }
    const SFileType& GetType() const { return m_type; }
    wxString GetVersionLabel() const { return m_label; }
    int32_t GetMinVersion() const { return m_minVersion; }
    int32_t GetMaxVersion() const { return m_maxVersion; }

protected:
    CFileSpec(const CFileSpec&) = default;

private:
    wxString m_extension;
    SFileType m_type;
    wxString m_label;
    int32_t m_minVersion = -1;
    int32_t m_maxVersion = -1;
};

// Sample-library files may carry no version at all (-1); accept them too.
class CFileSpecSampLib : public CFileSpec
{
public:
    using CFileSpec::CFileSpec;
    CFileSpec* Clone() const override;
    bool IsVersionSupported(uint32_t version) const override;
};

// Results of the file-type list look-ups.
enum EFileSpecResult {
    FileSpecOk = 0,
    FileSpecBadExtension = 1,
    FileSpecBadType = 2,
    FileSpecBadVersion = 3,
};

class CFileSpecList : public CListBase<CFileSpec>
{
public:
    // 0 when the list is not empty and the extension is "*" or some spec's; else 1.
    int CheckExtension(const wxString& extension) const;
    // 0 when some spec matches the tag ("*" matches every spec); else 2.
    int CheckType(const SFileType& type) const;
    // 2 when no spec matches the tag; 0 when a matching spec takes the version; else 3.
    int CheckTypeAndVersion(const SFileType& type, uint32_t version) const;
    // The best extension for a file of this type and version. Falls back to
    // the first spec; an empty list gives the type tag's own text.
    wxString GetExtension(const SFileType& type, uint32_t version) const;
};

} // namespace Kolm::Product
