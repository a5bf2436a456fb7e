#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <wx/string.h>

#include "framework/filemodel/apptexts.h"
#include "framework/product/caps.h"
#include "framework/product/partition.h"

namespace Kolm::FileManager {
class CLocalFilePtr;
class ICommandEx;
}
namespace Kolm::FileStream {
class IConvert;
}

namespace Kolm::Product {

using Kolm::FileManager::MakerWebAddress;

// Read by the program-bundle feature; mode 1 asks for one further step.
struct SBundleOptions
{
    bool set = false;
    int mode = 0;
};

// The null partitions: returned by look-ups that find nothing, so callers can
// always read a partition's name, flags and specs. One serves name look-ups,
// one index look-ups; both live for the whole run.
SPartition* GetNullPartitionByName();
SPartition* GetNullPartitionByIndex();

// What the program knows about one instrument model: its name, supported OS
// range, partitions, backups, keyboard and content version.
class CProductBase
{
public:
    using PartitionMap = std::map<wxString, SPartition*>;

    CProductBase(const wxString& name, const SCaps& caps);
    CProductBase(const CProductBase&) = delete;
    CProductBase& operator=(const CProductBase&) = delete;
    virtual ~CProductBase();

    virtual wxString GetName() const { return m_name; }
    virtual int GetMinOSVersion() const { return m_minOSVersion; }
    virtual int GetMaxOSVersion() const { return m_maxOSVersion; }
    virtual int GetOSVersionLimit() const { return m_osVersionLimit; }
    virtual SPartition* GetPartitionByName(const wxString& name) const;
    virtual SPartition* GetPartitionByIndex(unsigned index) const;
    virtual bool HasPartition(const wxString& name) const;
    virtual bool CanConvertContentVersion(int) const { return false; }
    virtual bool HasUniqueFileNames() const { return false; }
    virtual bool SupportsFileCache() const { return false; }
    virtual bool HasFirmwareFeature() const { return false; }
    virtual bool IsDependencyFileSupported(const Kolm::FileManager::CLocalFilePtr&) const { return false; }
    virtual const wxString& GetBackupExtension() const { return m_backupExtension; }
    virtual wxString GetBackupName() const { return m_backupName; }
    virtual int ApplyVariant(int) { return 0; }
    virtual int GetLowestKey() const { return m_lowestKey; }
    virtual int GetHighestKey() const { return m_highestKey; }
    virtual Kolm::FileStream::IConvert* GetConverter();
    virtual bool IsContentVersionSupported(int version) const { return version == 0; }
    virtual int SetContentVersion(int version)
    {
        m_contentVersion = version;
        return version;
    }
    // kind 0: a backup, else a bundle. 0 accepted, 1 rejected (the reason is in
    // the last message). The folder is the extracted archive.
    virtual int CheckBackupArchive(int kind, const wxString& folder, int archiveContentVersion);
    // Binds the instrument's partition indexes to this product's partitions.
    virtual void OrderPartitions(Kolm::FileManager::ICommandEx& command);
    virtual SBundleOptions* GetBundleOptions();

    // Takes ownership. A name already present keeps its partition: the new one
    // is deleted. Returns the partition stored under the name.
    SPartition* AddPartition(SPartition* partition);
    SPartition* FindPartition(const wxString& name) const;
    const SCaps& GetCaps() const { return m_caps; }
    wxString GetLastMessage() const { return m_lastMessage; }
    int GetContentVersion() const { return m_contentVersion; }
    const PartitionMap& GetPartitionMap() const { return m_partitions; }
    bool HasPianoOrSampLibPartition() const;
    wxString GetFileTypeText(const wxString& extension) const;
    bool SetFileSpecVersions(const wxString& partitionName, const wxString& extension, int32_t minVersion,
                             int32_t maxVersion, const wxString& label);

protected:
    // Binds the instrument order from a list of partition names.
    void OrderPartitionsByName(const std::vector<wxString>& names);
    void SetOSRange(int minimum, int maximum, int limit);
    void SetKeys(int lowest, int highest)
    {
        m_lowestKey = lowest;
        m_highestKey = highest;
    }
    void SetBackup(const wxString& extension, const wxString& name);
    void SetLastMessage(const wxString& message) { m_lastMessage = message; }
    // The closing sentence of every archive refusal.
    static wxString UpdateAdvice();
    // The refusal of a bundle (kind other than 0) or a backup archive (kind 0)
    // made with another content version than the instrument's.
    wxString ContentVersionRefusal(int kind, int archiveContentVersion) const;

    SCaps m_caps;
    wxString m_name;
    // Unset (-1) until the product class sets them.
    int m_minOSVersion = -1;
    int m_maxOSVersion = -1;
    int m_osVersionLimit = -1;
    PartitionMap m_partitions;
    std::vector<SPartition*> m_order;
    wxString m_backupExtension;
    wxString m_backupName;
    wxString m_lastMessage = wxT("Success");
    int m_contentVersion = 0;
    int m_highestKey = 0;
    int m_lowestKey = 0;
};

} // namespace Kolm::Product
