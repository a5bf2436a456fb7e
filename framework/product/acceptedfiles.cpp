/*
 * Decides whether a file may be used, by matching its extension, type and version against a list
 * of specs. The checks return a code telling a wrong type from a wrong version, and GetExtension
 * goes the other way, from type and version to an extension.
 */
#include "framework/product/acceptedfiles.h"

namespace Kolm::Product {

using Kolm::FileStream::AnyFileExtension;
using Kolm::FileStream::AnyFileType;

CFileSpec::CFileSpec(const wxString& extension, const SFileType& type) : m_extension(extension), m_type(type) {}

CFileSpec::CFileSpec(const wxString& extension, const SFileType& type, int32_t minVersion, int32_t maxVersion,
                     const wxString& label)
    : m_extension(extension), m_type(type), m_label(label), m_minVersion(minVersion), m_maxVersion(maxVersion)
{}

CFileSpec::CFileSpec(const SFileType& type) : m_extension(type.ToString()), m_type(type) {}

CFileSpec* CFileSpec::Clone() const
{
    return new CFileSpec(*this);
}

bool CFileSpec::IsVersionSupported(uint32_t version) const
{
    // A minimum of -1 sets no lower bound. A maximum of -1 becomes 0xFFFFFFFF when cast, so it
    // sets no upper one; with 2 and 5, versions 2 to 5 pass.
    const bool aboveMin = m_minVersion == -1 || version >= static_cast<uint32_t>(m_minVersion);
    return aboveMin && version <= static_cast<uint32_t>(m_maxVersion);
}

bool CFileSpec::operator==(const CFileSpec& other) const
{
    // Version range and label are left out, so specs differing only in these compare equal.
    return m_extension == other.m_extension && m_type == other.m_type;
}

CFileSpec* CFileSpecSampLib::Clone() const
{
    return new CFileSpecSampLib(*this);
}

bool CFileSpecSampLib::IsVersionSupported(uint32_t version) const
{
    // Lets version 0xFFFFFFFF through whatever the spec's range.
    return version == 0xFFFFFFFFu || CFileSpec::IsVersionSupported(version);
}

namespace {

bool Matches(const CFileSpec& spec, const SFileType& type)
{
    // The wildcard works only on the type asked for; a spec holding it gets no special treatment.
    return type == AnyFileType() || type == spec.GetType();
}

} // namespace

int CFileSpecList::CheckExtension(const wxString& extension) const
{
    // Comes before the wildcard test, so an empty list refuses even that.
    if (empty())
        return FileSpecBadExtension;
    if (extension == AnyFileExtension())
        return FileSpecOk;
    for (const CFileSpec* spec : *this)
        if (spec->GetExtension() == extension)
            return FileSpecOk;
    return FileSpecBadExtension;
}

int CFileSpecList::CheckType(const SFileType& type) const
{
    for (const CFileSpec* spec : *this)
        if (Matches(*spec, type))
            return FileSpecOk;
    return FileSpecBadType;
}

int CFileSpecList::CheckTypeAndVersion(const SFileType& type, uint32_t version) const
{
    bool typeMatched = false;
    for (const CFileSpec* spec : *this) {
        if (!Matches(*spec, type))
            continue;
        // The search goes on after a version mismatch, since a later spec of the same type may
        // cover another range.
        typeMatched = true;
        if (spec->IsVersionSupported(version))
            return FileSpecOk;
    }
    return typeMatched ? FileSpecBadVersion : FileSpecBadType;
}

wxString CFileSpecList::GetExtension(const SFileType& type, uint32_t version) const
{
    // Remembered as the fallback when the type is listed but no range holds the version.
    const CFileSpec* firstOfType = nullptr;
    for (const CFileSpec* spec : *this) {
        if (!Matches(*spec, type))
            continue;
        if (spec->IsVersionSupported(version))
            return spec->GetExtension();
        if (!firstOfType)
            firstOfType = spec;
    }
    if (firstOfType)
        return firstOfType->GetExtension();
    // A list without specs has nothing to offer; the tag's own text is the
    // extension such a file would have been named with.
    if (empty())
        return type.ToString();
    // An unlisted type gets the first spec's extension, so list order matters.
    return (*this)[0]->GetExtension();
}

} // namespace Kolm::Product
