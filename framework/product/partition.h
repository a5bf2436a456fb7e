#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

#include <wx/string.h>

#include "framework/filemodel/formatter.h"
#include "framework/filestream/filetype.h"
#include "framework/filesystem/filefilter.h"
#include "framework/product/check.h"
#include "framework/product/acceptedfiles.h"

namespace Kolm::FileManager {
class CLocalFilePtr;
}
namespace Kolm::FileManager::View {
struct SPartitionViewInfo;
}
namespace Kolm::FileStream {
class CMetaData;
}
namespace Kolm::Protocol::FileTransfer {
struct SPartInfo;
}

namespace Kolm::Product {

struct SPartition;

// The bundle a partition's files travel in.
struct SBundleRecord
{
    uint8_t type = 0;   // 0: the partition has no bundles
    wxString name;      // e.g. "Program Bundle"
    wxString extension; // e.g. "vkpbundle"
};

// How the dependency slots of a partition's files are laid out.
struct SLayoutRecord
{
    SPartition* first = nullptr;
    SPartition* second = nullptr; // may be null
    unsigned slotCount = 0;
    int referencesPerSlot = 1; // 1 or 2
    wxString labelPrefix;
    int labelStyle = 1; // 1: letters from "A"; else numbers from 1
};

// The dependency slots of a partition's files.
struct SDependencyLayout
{
    static constexpr int kMaxSections = 8;

    struct SSection
    {
        int nameIndex = -1;
        int labelIndex = -1;
        std::vector<wxString> partitionNames; // filled only for a combined section
    };

    int sectionCount = 0;
    bool labelled = false;
    wxString labelPrefix;
    std::vector<wxString> names;
    std::vector<wxString> labels;
    SSection sections[kMaxSections];

    wxString GetSectionName(int i) const { return names[sections[i].nameIndex]; }
    wxString GetSectionLabel(int i) const { return labels[sections[i].labelIndex]; }
    // Appends a section; the record holds at most kMaxSections and drops more.
    bool AddSection(const wxString& name, const wxString& label, std::vector<wxString> partitionNames = {});
};

using Kolm::FileSystem::SFileFilter;

struct SCategoryEntry
{
    int32_t id;
    wxString name;
};

// File statuses of local files against a partition.
enum ELocalFileStatus {
    LocalFileAccepted = 0,
    LocalFileVersionNotSupported = 3,
    LocalFileTypeNotAccepted = 4,
    LocalFileOther = 5,
};

// A product's descriptor of one partition: accepted file types, checks,
// behaviour flags, bank remap, bundles, dependency slots and categories. It is
// also the column formatter of the partition's files.
struct SPartition : public Kolm::FileManager::View::IFormatter
{
    SPartition(int32_t id, const wxString& name, const wxString& noun);
    SPartition(const SPartition&) = delete;
    SPartition& operator=(const SPartition&) = delete;
    ~SPartition() override = default;

    // IFormatter
    wxString FormatLocation(int location) const override;
    wxString FormatCategory(int category) const override;
    wxString FormatName(const wxString& name) const override;
    wxString FormatInfo(const wxString& name) const override;
    wxString FormatVersion(uint32_t version) const override;
    wxString FormatSize(uint32_t size) const override;

    virtual int CheckLocalFile(int, const Kolm::FileManager::CLocalFilePtr&, int) const { return 0; }
    virtual bool HasCategories() const;
    virtual int GetDefaultCategory() const { return 17; }
    virtual void SortCategories();

    const wxString& GetName() const { return m_name; }
    int32_t GetId() const { return m_id; }
    wxString GetNoun() const { return m_noun; }
    wxString GetUserNoun() const { return m_userNoun; }
    wxString GetUserNounPlural() const { return m_userNounPlural; }
    wxString GetDependencyNoun() const { return m_dependencyNoun; }
    wxString GetDependencyNounPlural() const { return m_dependencyNounPlural; }

    uint8_t GetBundleType() const { return BundleType; }
    wxString GetBundleName() const { return m_bundleName; }
    wxString GetBundleExtension() const { return m_bundleExtension; }

    const std::vector<SCategoryEntry>& GetCategories() const { return m_categories; }
    void AddCategory(int32_t id, const wxString& name);
    // Adds each id with its standard name, in the order given.
    void AddCategories(std::initializer_list<int32_t> ids);

    const SDependencyLayout& GetDependencyLayout() const { return m_layout; }

    void SetBankRemap(int32_t b0, int32_t b1, int32_t b2, int32_t b3, int32_t b4, int32_t b5);
    // Shown bank index -> instrument bank; an index outside the table, -1 and -2
    // come back unchanged.
    int32_t MapBank(int32_t shownBank) const;
    // Instrument bank -> shown index; a bank not in the table comes back unchanged.
    int32_t UnmapBank(int32_t bank) const;

    int CheckExtension(const wxString& extension) const;
    int CheckType(const SFileType& type) const;
    int CheckTypeAndVersion(const SFileType& type, uint32_t version) const;
    wxString GetFileExtension(const Kolm::FileStream::CMetaData& meta) const;
    bool HasDependencySpecFor(const wxString& extension) const;

    int GetIconIndex() const;

    SFileFilter GetFileFilter() const;
    SFileFilter GetBundleFileFilter() const;

    void GetViewOptions(const Kolm::Protocol::FileTransfer::SPartInfo& info, int fileTransferVersion,
                        Kolm::FileManager::View::SPartitionViewInfo& out) const;

    void AddDependencySpec();
    void AddDependencySpec3();

    void SetDependencyLayout(const SBundleRecord& bundle, const SLayoutRecord& layout);
    void SetBundle(const SBundleRecord& bundle);
    void AddDependency(SPartition* partition, const wxString& label);

    CFileSpecList fileSpecs;
    CFileSpecList dependencySpecs;
    CCheckList checks;

    bool AcceptsAnyType = false;
    bool InBackup = false;
    bool Hidden = true;
    bool StreamCheck = false;
    bool BankRemap = false;
    int32_t BankRemapTable[6] = {0, 0, 0, 0, 0, 0};
    bool DualView = true;
    bool AnyBank = false;
    bool TranscodeOnDownload = false;
    bool FlashFileIds = true;
    bool Categories = true;
    bool ExtraViewFlag = true;
    bool ProvidesDependencies = false;
    bool UsedAsDependency = false;
    bool SettingsPartition = false;
    bool CompareDates = false;
    uint8_t BundleType = 0;
    int32_t ConvertBelowVersion = 0;
    bool NoCategories = false;

private:
    void RegisterUser(SPartition* user);
    void AddDependencyNoun(const SPartition* dependency);

    wxString m_bundleName;
    wxString m_bundleExtension;
    SDependencyLayout m_layout;
    int32_t m_id;
    wxString m_name;
    wxString m_fileDialogName;
    wxString m_noun;
    wxString m_userNoun;
    wxString m_dependencyNoun;
    wxString m_userNounPlural;
    wxString m_dependencyNounPlural;
    std::vector<SCategoryEntry> m_categories;
    std::map<int32_t, wxString> m_categoryMap;
};

// Name helpers of the partition formatters.
wxString StripVersionSuffix(const wxString& name);
wxString FormatSampleInfo(const wxString& name, int mode);
wxString FormatSampleName(const wxString& name, int mode);

} // namespace Kolm::Product
