/*
 * Turns one partition's file records into a table, for whatever stream the caller passes. Write
 * decides whether there is anything to list and turns a thrown Export::EResult into its return
 * value; WriteTable sends the header and the rows. The partition's flags and its descriptor decide
 * which columns exist, and the cell texts come from small helpers. For the dependency and info
 * cells these look up other partitions through the command interface, so the records must stay in
 * place while Write runs.
 */
#include "framework/filemanager/feature/soundlisttable.h"

#include <cmath>
#include <vector>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/exportstream.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filemanager/util/filespace.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Feature {

namespace {} // namespace

CSoundListTable::CSoundListTable(int partition, ICommandEx* command, const Kolm::Product::SPartition* descriptor)
    : m_partition(partition), m_command(command), m_descriptor(descriptor)
{}

int CSoundListTable::Write(Export::CExportStreamBase& stream) const
{
    if (m_descriptor == nullptr || m_descriptor->Hidden)
        return Export::ResultSuccess;
    // A partition without a record counts as an empty list and not as a failure, so the caller
    // gets success and the stream is left untouched.
    const CPartition* record = m_command->GetPartition(m_partition);
    if (record == nullptr)
        return Export::ResultSuccess;
    try {
        // The calls on the stream return nothing that is checked; a failure arrives as a thrown
        // EResult and ends the table where it stands, so End may not have run. Exceptions of other
        // types pass through to the caller.
        WriteTable(stream, *record);
    } catch (Export::EResult result) {
        return result;
    }
    return Export::ResultSuccess;
}

void CSoundListTable::WriteTable(Export::CExportStreamBase& stream, const CPartition& record) const
{
    // These three are read once and used for both the header and the rows. A column added under
    // one of them needs its cell in both places, at the same position, or the rows shift against
    // their headings.
    const bool categories = m_descriptor->Categories;
    const bool countedInFiles = record.GetFlag(PartFlagChecksumCompare);
    const bool dependencies = record.GetFlag(PartFlagDependencies);

    stream.Begin();
    stream.BeginRow();
    stream.Cell(wxT("Partition"));
    stream.Cell(wxT("Bank"));
    stream.Cell(wxT("Location"));
    stream.Cell(wxT("Name"));
    if (categories)
        stream.Cell(wxT("Category"));
    stream.Cell(wxT("Version"));
    if (!countedInFiles)
        stream.Cell(wxT("Size"));
    if (dependencies) {
        const Kolm::Product::SDependencyLayout& layout = m_descriptor->GetDependencyLayout();
        // One heading for each dependency section. A labelled layout adds the label after a space,
        // which tells sections with the same name apart.
        for (int i = 0; i < layout.sectionCount; ++i) {
            wxString name = layout.GetSectionName(i);
            if (layout.labelled)
                name += wxT(" ") + layout.GetSectionLabel(i);
            stream.Cell(name);
        }
    }
    stream.Cell(wxT("Info"));
    stream.EndRow();

    // The file map is ordered by key (partition, bank, location).
    for (auto it = record.FilesBegin(); it != record.FilesEnd(); ++it) {
        const CFile& file = *it->second;
        const auto& id = it->first;
        const CPartition* owner = m_command->GetPartition(id.partition);
        stream.BeginRow();
        stream.Cell(owner != nullptr ? owner->GetName() : wxString());
        // When the owning partition has no record, the bank label is taken from the listed
        // partition instead, while the partition cell stays empty.
        stream.Cell(BankText(owner != nullptr ? *owner : record, id.bank));
        stream.Cell(m_descriptor->FormatLocation(id.location));
        stream.Cell(file.GetName());
        // The category is formatted by the descriptor of the partition in the file's id, whereas
        // the location above uses the descriptor given to the constructor.
        if (categories)
            stream.Cell(Kolm::Product::PartitionDescriptor(id.partition).FormatCategory(file.GetCategory()));
        stream.Cell(VersionText(file.GetVersion()));
        if (!countedInFiles)
            stream.Cell(SizeText(file.GetSize(), record.GetBlockSize(), record.GetPerFileOverhead()));
        if (dependencies) {
            for (const SDepSpec& dep : file.GetDependencies())
                stream.Cell(DependencyText(dep));
        }
        stream.Cell(InfoText(id, file));
        stream.EndRow();
    }
    stream.End();
}

wxString CSoundListTable::BankText(const CPartition& record, int bank) const
{
    // A bank outside the partition's table has no label to show.
    if (bank < 0 || bank >= record.GetInfo().bankCount || bank >= Kolm::Protocol::FileTransfer::kBankSlotCount)
        return wxString();
    return record.GetInfo().banks[bank].GetLabel();
}

wxString CSoundListTable::VersionText(int version)
{
    if (version == -1)
        return wxString();
    // From 100 up, the last two digits follow the dot and are padded to two: 215 gives "2.15" and
    // 105 gives "1.05". Smaller values are shown as they are, so 42 gives "42".
    const unsigned v = static_cast<unsigned>(version);
    if (v < 100)
        return wxString::Format(wxT("%u"), v);
    return wxString::Format(wxT("%u.%02u"), v / 100, v % 100);
}

wxString CSoundListTable::SizeText(int size, uint32_t blockSize, uint32_t overhead)
{
    if (size == -1)
        return wxString();
    // A partition that reports no block size takes no room to show.
    const double taken = double(Util::SpaceOnInstrument(static_cast<uint32_t>(size), overhead, blockSize));
    // One MB is 1048576 bytes here, so 1572864 bytes on the instrument show as "1.5 MB".
    return wxString::Format(wxT("%.1f MB"), taken / 1048576.0);
}

wxString CSoundListTable::StatusText(int status)
{
    switch (status) {
    case 0: return wxString();
    case 1: return wxT("Unknown file status");
    case 2: return wxT("Invalid checksum");
    case 3: return wxT("Unsupported version");
    case 4: return wxT("Unsupported type");
    default: return wxT("Unknown state");
    }
}

// The "Not found" prefix appears only for a valid dependency whose target cannot be found. One
// that is not valid shows its plain text, so an unused slot is not reported as missing.
wxString CSoundListTable::DependencyText(const SDepSpec& dep) const
{
    // The name table of a dependency is that of the partition it points into.
    const CPartition* target = m_command->GetPartition(dep.partition);
    const Util::CDepInfo info(m_command, dep, target != nullptr ? target->GetName() : wxString(), wxT("sound"));
    if (info.IsValid() && !info.FindTarget(nullptr))
        return wxT("Not found: ") + info.GetText();
    return info.GetText();
}

// The first matching case wins: a bad file status hides everything else, then a partition with
// dependencies reports what is missing, and any other partition reports who uses the file.
wxString CSoundListTable::InfoText(const SFileId& id, const CFile& file) const
{
    const int partition = id.partition;
    const CPartition* record = m_command->GetPartition(partition);
    const Kolm::Product::SPartition& descriptor = Kolm::Product::PartitionDescriptor(partition);
    if (file.GetFileStatus() != 0)
        return StatusText(file.GetFileStatus());
    const Util::CDepWalker walker(m_command);
    if (record != nullptr && record->GetFlag(PartFlagDependencies)) {
        // This test must come before the walk: until the dependencies have been read, an empty
        // missing list would say nothing about the file, yet the cell would look like that of a
        // complete one.
        if (file.GetDependencyState() != Kolm::Protocol::FileTransfer::DependenciesRead)
            return wxT("WARNING: Sound dependencies not initialized!");
        std::vector<SDepSpec> found;
        std::vector<SDepSpec> missing;
        walker.GetDependencies(file, found, missing);
        // Only the missing ones are counted; found is filled by the same call and not used. With
        // nothing missing the cell is empty, the same as for status 0.
        if (!missing.empty())
            return wxString::Format(wxT("WARNING: %s is missing %d %s"), descriptor.GetNoun(), int(missing.size()),
                                    descriptor.GetDependencyNounPlural());
        return StatusText(0);
    }
    std::vector<SFileId> users;
    walker.GetUsers(id, users);
    const size_t n = users.size();
    if (n == 0)
        return wxT("Unused");
    // The plural is made by adding an "s" to the descriptor's noun: with the noun "program", one
    // user gives "Used by 1 program" and three give "Used by 3 programs".
    return wxString::Format(wxT("Used by %d %s%s"), int(n), descriptor.GetUserNoun(), n == 1 ? wxT("") : wxT("s"));
}

} // namespace Kolm::FileManager::Feature
