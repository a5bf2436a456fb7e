/*
 * Keeps a product's partitions in a map by name, which owns them, and in a vector by instrument
 * index, which only points into that map or at a shared null partition. Partitions are added
 * first, then the instrument's order is bound by name, and look-ups by name or index follow. The
 * rest answers questions from that state: what a file extension means for this product, and
 * whether an archive's content version fits, with the reason for a refusal left in m_lastMessage.
 */
#include "framework/product/productbase.h"

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filestream/convert.h"

namespace Kolm::Product {

namespace {

// Upper-cases the first letter of every blank-separated word.
wxString TitleWords(const wxString& text)
{
    wxString out = text;
    bool start = true;
    for (size_t i = 0; i < out.length(); ++i) {
        // start stays true across a run of blanks, so "sample  file" still becomes "Sample  File".
        // Only a blank starts a new word, and the other letters are left as they are.
        if (start && out[i] != ' ')
            out[i] = wxString(out[i]).Upper()[0];
        start = out[i] == ' ';
    }
    return out;
}

} // namespace

SPartition* GetNullPartitionByName()
{
    // One object shared by every product and created on the first call. It is handed out as a
    // mutable pointer, so a change made through it would show up in later failed look-ups.
    static SPartition partition(13, wxString(), wxT("file"));
    return &partition;
}

SPartition* GetNullPartitionByIndex()
{
    // A separate object from the one for names, so comparing a result with the other null
    // partition's address does not detect a miss.
    static SPartition partition(13, wxString(), wxT("file"));
    return &partition;
}

CProductBase::CProductBase(const wxString& name, const SCaps& caps) : m_caps(caps), m_name(name) {}

CProductBase::~CProductBase()
{
    // Deletes through the map only. m_order repeats these pointers and may also hold the static
    // null partition, which must not be deleted.
    for (auto& entry : m_partitions)
        delete entry.second;
}

SPartition* CProductBase::GetPartitionByName(const wxString& name) const
{
    return FindPartition(name);
}

// Never null: an index the product does not know (a negative one cast
// included) gives the shared empty descriptor, so callers need no check.
SPartition* CProductBase::GetPartitionByIndex(unsigned index) const
{
    // m_order is empty until the order has been bound, so before that every index ends here.
    if (index >= m_order.size() || !m_order[index])
        return GetNullPartitionByIndex();
    return m_order[index];
}

bool CProductBase::HasPartition(const wxString& name) const
{
    return m_partitions.count(name) != 0;
}

Kolm::FileStream::IConvert* CProductBase::GetConverter()
{
    return &Kolm::FileStream::IConvert::GetDefault();
}

wxString CProductBase::UpdateAdvice()
{
    return wxT("The latest software is available from ") + MakerWebAddress() + wxT(".");
}

wxString CProductBase::ContentVersionRefusal(int kind, int archiveContentVersion) const
{
    // The message pairs the archive's version with m_contentVersion, so SetContentVersion must
    // have run for the instrument's number to be right.
    const wxString head = kind != 0 ? wxString::Format(wxT("The bundle you have selected does not match the content "
                                                           "version of the connected instrument (bundle is v%d, "
                                                           "instrument is v%d)."),
                                                       archiveContentVersion, m_contentVersion)
                                    : wxString::Format(wxT("The backup archive you have selected does not match the "
                                                           "content version of the connected instrument (archive is "
                                                           "v%d, instrument is v%d)."),
                                                       archiveContentVersion, m_contentVersion);
    return head + wxT("\n\nMake sure you are using the latest version of both Orvanne and the instrument OS.\n\n") +
        UpdateAdvice();
}

int CProductBase::CheckBackupArchive(int kind, const wxString&, int archiveContentVersion)
{
    if (kind != 0) {
        // A bundle with version -1 is accepted without a version check. A backup gets no such
        // exception: with the base IsContentVersionSupported, which takes only 0, a backup of -1
        // is refused.
        if (archiveContentVersion == -1 || IsContentVersionSupported(archiveContentVersion))
            return 0;
        // A refused bundle explains itself like a refused backup does, so the
        // caller never shows a stale or empty reason.
        m_lastMessage = ContentVersionRefusal(kind, archiveContentVersion);
        return 1;
    }
    if (IsContentVersionSupported(archiveContentVersion))
        return 0;
    // Written on refusal only; an accepted archive leaves the previous message in place, so read
    // it only after a result of 1.
    m_lastMessage = ContentVersionRefusal(kind, archiveContentVersion);
    return 1;
}

void CProductBase::OrderPartitions(Kolm::FileManager::ICommandEx& command)
{
    std::vector<wxString> names;
    const int count = command.GetPartitionCount();
    for (int i = 0; i < count; ++i) {
        const Kolm::FileManager::CPartition* partition = command.GetPartition(i);
        // A missing partition still takes up an entry. Skipping it would shift the later indexes
        // away from the instrument's own.
        names.push_back(partition ? partition->GetName() : wxString());
    }
    OrderPartitionsByName(names);
}

void CProductBase::OrderPartitionsByName(const std::vector<wxString>& names)
{
    // Clearing first lets the order be bound again for another instrument. Partitions added
    // afterwards are not picked up until the next call.
    m_order.clear();
    for (const wxString& name : names) {
        auto it = m_partitions.find(name);
        // An unknown name keeps its slot: for three names of which the second is unknown, index 1
        // gives the null partition and index 2 still gives the third.
        m_order.push_back(it != m_partitions.end() && it->second ? it->second : GetNullPartitionByIndex());
    }
}

SBundleOptions* CProductBase::GetBundleOptions()
{
    static SBundleOptions options;
    // The options are shared by all products using this base version, and set is withdrawn on each
    // call, so a caller gets false here whatever was stored before.
    options.set = false;
    return &options;
}

SPartition* CProductBase::AddPartition(SPartition* partition)
{
    if (!partition)
        return nullptr;
    // emplace does not overwrite, so pointers already handed out or bound in m_order stay valid
    // when a name is repeated. After such a call the argument is gone; go on with the returned
    // pointer.
    auto inserted = m_partitions.emplace(partition->GetName(), partition);
    if (!inserted.second)
        delete partition;
    return inserted.first->second;
}

SPartition* CProductBase::FindPartition(const wxString& name) const
{
    auto it = m_partitions.find(name);
    if (it == m_partitions.end() || !it->second)
        return GetNullPartitionByName();
    return it->second;
}

bool CProductBase::HasPianoOrSampLibPartition() const
{
    return m_partitions.count(wxString(Kolm::FileStream::NamePiano)) != 0 ||
        m_partitions.count(wxString(Kolm::FileStream::NameSampLib)) != 0;
}

wxString CProductBase::GetFileTypeText(const wxString& extension) const
{
    // Partitions are tried in the map's name order and the first match wins, so an extension
    // shared by two partitions is described by the earlier name. The backup extension is compared
    // only after that.
    for (const auto& entry : m_partitions) {
        const SPartition* partition = entry.second;
        if (partition->fileSpecs.CheckExtension(extension) == FileSpecOk)
            return m_name + wxT(" ") + TitleWords(partition->GetNoun());
        // A bundle extension counts only when the partition has a bundle type. The noun "program"
        // then gives the product name followed by "Program Bundle".
        if (partition->GetBundleType() != 0 && partition->GetBundleExtension() == extension)
            return m_name + wxT(" ") + TitleWords(partition->GetNoun()) + wxT(" Bundle");
    }
    if (extension == m_backupExtension)
        return m_name + wxT(" Backup");
    return wxT("Unsupported File Extension: ") + extension;
}

bool CProductBase::SetFileSpecVersions(const wxString& partitionName, const wxString& extension, int32_t minVersion,
                                       int32_t maxVersion, const wxString& label)
{
    auto it = m_partitions.find(partitionName);
    if (it == m_partitions.end() || !it->second)
        return false;
    CFileSpecList& specs = it->second->fileSpecs;
    // The key is built from extension and type without a version range, since the caller wants to
    // replace a spec whose old range it does not know.
    const CFileSpec key(extension, SFileType(extension));
    if (specs.CheckExtension(extension) == FileSpecOk) {
        for (size_t i = 0; i < specs.size(); ++i) {
            if (*specs[i] == key) {
                // Erasing shifts the later entries down, so the loop stops at once; at most one
                // spec is removed.
                specs.Erase(i);
                break;
            }
        }
    }
    // Appended at the end, so a replaced spec does not keep its old position. If nothing was
    // erased, this is an additional spec.
    specs.Add(new CFileSpec(extension, SFileType(extension), minVersion, maxVersion, label));
    return true;
}

void CProductBase::SetOSRange(int minimum, int maximum, int limit)
{
    m_minOSVersion = minimum;
    m_maxOSVersion = maximum;
    m_osVersionLimit = limit;
}

void CProductBase::SetBackup(const wxString& extension, const wxString& name)
{
    m_backupExtension = extension;
    m_backupName = name;
}

} // namespace Kolm::Product
