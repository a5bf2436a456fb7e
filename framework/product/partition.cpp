/*
 * Implements the descriptor that tells the rest of the program how to treat one partition of an
 * instrument. A product sets its flags, categories and file specs, then links partitions through
 * SetDependencyLayout or AddDependency; a link adds sections to this partition's layout and
 * registers it as a user on the other one. The check methods consult the spec lists, and
 * GetViewOptions copies flags and nouns for the file view, which formats its columns through the
 * same object. The free functions at the end split a sample name into a display name and an info
 * text.
 */
#include "framework/product/partition.h"

#include <algorithm>

#include "framework/filemodel/partitionviewinfo.h"
#include "framework/filestream/metadata.h"
#include "framework/product/categoryname.h"
#include "framework/protocol/filetransfer/partinfo.h"

namespace Kolm::Product {

namespace {

bool IsDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

bool AllDigits(const wxString& text)
{
    // Without this test an empty text would pass the loop, and FormatSampleName would take a word
    // such as ".5" for a version number.
    if (text.empty())
        return false;
    for (wxUniChar c : text)
        if (!IsDigit(c))
            return false;
    return true;
}

size_t CountOf(const wxString& text, wxUniChar c)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

// Returns the index of the text, adding it when it is new. Sections store these indexes, so the
// tables may grow but must not be reordered.
int FindOrAdd(std::vector<wxString>& table, const wxString& text)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == text)
            return static_cast<int>(i);
    table.push_back(text);
    return static_cast<int>(table.size() - 1);
}

// Appends a noun and its plural to a slash-separated pair, once.
void AppendNoun(wxString& noun, wxString& plural, const wxString& add)
{
    if (noun.Find(add) != wxNOT_FOUND)
        return;
    // Adding "piano" to "sample" gives "sample/piano" and "samples/pianos".
    if (!noun.empty())
        noun += wxT("/");
    if (!plural.empty())
        plural += wxT("/");
    noun += add;
    plural += add + wxT("s");
}

} // namespace

bool SDependencyLayout::AddSection(const wxString& name, const wxString& label, std::vector<wxString> partitionNames)
{
    // Tested before the name and label tables are touched, so a refused section leaves nothing
    // behind. With two dependency partitions, eight sections are used up after four slots.
    if (sectionCount >= kMaxSections)
        return false;
    SSection& section = sections[sectionCount++];
    section.nameIndex = FindOrAdd(names, name);
    section.labelIndex = FindOrAdd(labels, label);
    section.partitionNames = std::move(partitionNames);
    return true;
}

SPartition::SPartition(int32_t id, const wxString& name, const wxString& noun)
    : m_id(id), m_name(name), m_fileDialogName(name), m_noun(noun)
{}

wxString SPartition::FormatLocation(int location) const
{
    return wxString::Format(wxT("%d"), location + 1);
}

wxString SPartition::FormatCategory(int category) const
{
    auto it = m_categoryMap.find(category);
    return it == m_categoryMap.end() ? wxString(wxT("Undefined")) : it->second;
}

wxString SPartition::FormatName(const wxString& name) const
{
    return name;
}

wxString SPartition::FormatInfo(const wxString&) const
{
    return wxString();
}

wxString SPartition::FormatVersion(uint32_t version) const
{
    // All bits set means there is no version to show, so the column stays empty.
    if (version == 0xFFFFFFFFu)
        return wxString();
    if (version < 100)
        return wxString::Format(wxT("%u"), version);
    // The last two digits are the minor part: 105 gives "1.05". At most one trailing zero is
    // dropped, so 120 gives "1.2" and 200 gives "2.0".
    wxString text = wxString::Format(wxT("%u.%02u"), version / 100, version % 100);
    if (text.Last() == '0')
        text.RemoveLast();
    return text;
}

wxString SPartition::FormatSize(uint32_t size) const
{
    if (size < 4096)
        return wxString::Format(wxT("%u B"), size);
    // The limits are chosen for display width and differ from the divisors: 4096 shows as "4 KB",
    // 999999 as "977 KB" and 1000000 as "1.0 MB".
    if (size < 1000000)
        return wxString::Format(wxT("%.0f KB"), size / 1024.0);
    return wxString::Format(wxT("%.1f MB"), size / 1048576.0);
}

bool SPartition::HasCategories() const
{
    return !NoCategories && !m_categories.empty() && Categories;
}

void SPartition::SortCategories()
{
    // Orders by name, with kCategoryNone at the end. Two such entries compare as equal, which
    // keeps the ordering valid for the sort. Equal names fall back to the id, compared unsigned so
    // that negative ids come after positive ones.
    std::stable_sort(m_categories.begin(), m_categories.end(), [](const SCategoryEntry& a, const SCategoryEntry& b) {
        const bool aNone = a.id == kCategoryNone;
        const bool bNone = b.id == kCategoryNone;
        if (aNone || bNone)
            return bNone && !aNone;
        const int byName = a.name.compare(b.name);
        if (byName != 0)
            return byName < 0;
        return static_cast<uint32_t>(a.id) < static_cast<uint32_t>(b.id);
    });
}

void SPartition::AddCategory(int32_t id, const wxString& name)
{
    m_categories.push_back({id, name});
    // A repeated id gets a second list entry, but emplace keeps the first name in the map, and
    // that is the one FormatCategory shows.
    m_categoryMap.emplace(id, name);
    SortCategories();
}

void SPartition::AddCategories(std::initializer_list<int32_t> ids)
{
    for (int32_t id : ids)
        AddCategory(id, GetCategoryName(id));
}

void SPartition::SetBankRemap(int32_t b0, int32_t b1, int32_t b2, int32_t b3, int32_t b4, int32_t b5)
{
    const int32_t table[6] = {b0, b1, b2, b3, b4, b5};
    std::copy(std::begin(table), std::end(table), BankRemapTable);
    // Table and flag belong together: with the flag alone, the zeroed default table would send all
    // six shown banks to bank 0.
    BankRemap = true;
}

int32_t SPartition::MapBank(int32_t shownBank) const
{
    // The table has six entries; any other index (the "all banks" and "any bank"
    // markers included) is not a shown bank and passes through.
    if (BankRemap && shownBank >= 0 && shownBank < 6)
        return BankRemapTable[shownBank];
    return shownBank;
}

int32_t SPartition::UnmapBank(int32_t bank) const
{
    // The inverse of MapBank: with the table 2, 0, 1, 3, 4, 5, shown bank 0 maps to 2 and bank 2
    // comes back as 0. If a bank occurs twice, the lowest shown index wins.
    if (BankRemap)
        for (int32_t i = 0; i < 6; ++i)
            if (BankRemapTable[i] == bank)
                return i;
    return bank;
}

int SPartition::CheckExtension(const wxString& extension) const
{
    return fileSpecs.CheckExtension(extension) == FileSpecOk ? LocalFileAccepted : LocalFileTypeNotAccepted;
}

int SPartition::CheckType(const SFileType& type) const
{
    return fileSpecs.CheckType(type) == FileSpecOk ? LocalFileAccepted : LocalFileTypeNotAccepted;
}

int SPartition::CheckTypeAndVersion(const SFileType& type, uint32_t version) const
{
    // Unlike CheckExtension and CheckType, this keeps a bad version apart from a bad type, so the
    // caller can report which one it was.
    switch (fileSpecs.CheckTypeAndVersion(type, version)) {
    case FileSpecOk: return LocalFileAccepted;
    case FileSpecBadType: return LocalFileTypeNotAccepted;
    case FileSpecBadVersion: return LocalFileVersionNotSupported;
    default: return LocalFileOther;
    }
}

wxString SPartition::GetFileExtension(const Kolm::FileStream::CMetaData& meta) const
{
    return fileSpecs.GetExtension(meta.GetType(), static_cast<uint32_t>(meta.GetVersion()));
}

bool SPartition::HasDependencySpecFor(const wxString& extension) const
{
    for (const CFileSpec* spec : dependencySpecs)
        if (spec->GetExtension() == extension)
            return true;
    return false;
}

int SPartition::GetIconIndex() const
{
    switch (m_id) {
    case 0: return 6;
    case 1: return 7;
    case 2: return 10;
    case 3: return 11;
    case 4: return 12;
    case 7: return 13;
    case 9: return 5;
    case 11: return 14;
    default: return 0;
    }
}

void SPartition::GetViewOptions(const Kolm::Protocol::FileTransfer::SPartInfo& info, int fileTransferVersion,
                                Kolm::FileManager::View::SPartitionViewInfo& out) const
{
    const bool hasDependencies = info.dependencyFlag;
    // The view gets a pointer to this partition, not a copy, so the partition must outlive the
    // view options.
    out.formatter = this;
    out.showDates = FlashFileIds;
    out.showInfo = TranscodeOnDownload;
    out.showCategory = Categories;
    out.showVersion = ExtraViewFlag;
    // Several abilities depend on the file transfer version: category editing and selecting need
    // 4, cancelling an erase needs 5 and listing users needs 6.
    out.editCategory = fileTransferVersion >= 4 && HasCategories();
    out.selectOnInstrument = fileTransferVersion >= 4;
    out.hasDependencies = hasDependencies;
    out.eraseCancellable = fileTransferVersion >= 5;
    out.anyBank = AnyBank;
    out.multiLocation = StreamCheck;
    out.dualView = DualView;
    out.hasUsers = fileTransferVersion >= 6 && !hasDependencies && ProvidesDependencies;
    out.noun = m_noun;
    // A partition that provides dependencies names its users here; the others name what they
    // depend on.
    out.linkNoun = ProvidesDependencies ? m_userNoun : m_dependencyNoun;
    out.linkNounPlural = ProvidesDependencies ? m_userNounPlural : m_dependencyNounPlural;
    out.synthCategoryOrder = m_id == 1;
    out.checkNestedDeps = m_id == 7;
    out.canDuplicate = info.flags[3];
    out.canTransfer = m_id != 7;
    out.duplicateNames = info.flags[7];
}

SFileFilter SPartition::GetFileFilter() const
{
    SFileFilter filter;
    filter.description = m_fileDialogName + wxT(" files");
    for (const CFileSpec* spec : fileSpecs)
        filter.AddExtension(spec->GetExtension());
    // Dependency files are offered too, so samples can be picked along with the partition's own
    // files.
    for (const CFileSpec* spec : dependencySpecs)
        filter.AddExtension(spec->GetExtension());
    return filter;
}

SFileFilter SPartition::GetBundleFileFilter() const
{
    SFileFilter filter;
    filter.description = m_bundleName + wxT(" files");
    filter.AddExtension(m_bundleExtension);
    return filter;
}

void SPartition::AddDependencySpec()
{
    dependencySpecs.Add(new CFileSpec(wxString(Kolm::FileStream::ExtSample), Kolm::FileStream::TypeSample));
}

void SPartition::AddDependencySpec3()
{
    // Same file type as in AddDependencySpec, under the other sample extension.
    dependencySpecs.Add(new CFileSpec(wxString(Kolm::FileStream::ExtSample3), Kolm::FileStream::TypeSample));
}

void SPartition::RegisterUser(SPartition* user)
{
    // The reverse side of a link: the dependency notes that it is used and collects the nouns of
    // its users.
    UsedAsDependency = true;
    AppendNoun(m_userNoun, m_userNounPlural, user->m_noun);
}

void SPartition::AddDependencyNoun(const SPartition* dependency)
{
    AppendNoun(m_dependencyNoun, m_dependencyNounPlural, dependency->m_noun);
}

// Sets the bundle, turns the slot record into sections and links both sides. The partitions in the
// record must already exist, since their names are copied and they are called back. Sections are
// appended to those already there, so this is meant to run once per partition.
void SPartition::SetDependencyLayout(const SBundleRecord& bundle, const SLayoutRecord& layout)
{
    BundleType = bundle.type;
    m_bundleName = bundle.name;
    m_bundleExtension = bundle.extension;

    std::vector<SPartition*> deps;
    if (layout.first)
        deps.push_back(layout.first);
    if (layout.second)
        deps.push_back(layout.second);

    // One slot with one reference that either partition can fill becomes a single section named
    // "first/second", with both partition names kept in the section.
    if (deps.size() == 2 && layout.slotCount == 1 && layout.referencesPerSlot == 1) {
        m_layout.AddSection(deps[0]->GetName() + wxT("/") + deps[1]->GetName(), wxString(),
                            {deps[0]->GetName(), deps[1]->GetName()});
    } else if (layout.slotCount <= 1) {
        // Here each partition gets its own unlabelled section, as for a single slot with two
        // references.
        for (SPartition* d : deps)
            m_layout.AddSection(d->GetName(), wxString());
    } else {
        m_layout.labelPrefix = layout.labelPrefix;
        // Sections go slot by slot: two partitions over two slots give first A, second A, first B,
        // second B. Any style other than 1 labels them 1, 2 and so on.
        for (unsigned slot = 1; slot <= layout.slotCount; ++slot) {
            const wxString label =
                layout.labelStyle == 1 ? wxString(wxUniChar('A' + slot - 1)) : wxString::Format(wxT("%u"), slot);
            for (SPartition* d : deps) {
                m_layout.AddSection(d->GetName(), label);
                if (!label.empty())
                    m_layout.labelled = true;
            }
        }
    }

    // The nouns are rebuilt from this record alone, dropping those of earlier links.
    m_dependencyNoun.clear();
    m_dependencyNounPlural.clear();
    for (SPartition* d : deps) {
        d->RegisterUser(this);
        AddDependencyNoun(d);
    }
}

// For a bundle whose sections are added one at a time through AddDependency. It clears the
// dependency nouns, so it has to come before those calls.
void SPartition::SetBundle(const SBundleRecord& bundle)
{
    BundleType = bundle.type;
    m_bundleName = bundle.name;
    m_bundleExtension = bundle.extension;
    m_dependencyNoun.clear();
    m_dependencyNounPlural.clear();
}

void SPartition::AddDependency(SPartition* partition, const wxString& label)
{
    // A null partition is skipped, so a product can pass one it does not have.
    if (!partition)
        return;
    m_layout.labelPrefix.clear();
    // One labelled section marks the whole layout as labelled, even if others have an empty label.
    if (!label.empty())
        m_layout.labelled = true;
    m_layout.AddSection(partition->GetName(), label);
    partition->RegisterUser(this);
    AddDependencyNoun(partition);
}

// Cuts a version such as "5.3" off the end: "XL5.3" becomes "XL". The last dot needs a digit on
// both sides, and a second character after it must be a digit too, so "XL5.3b" stays whole.
wxString StripVersionSuffix(const wxString& name)
{
    const int dot = name.Find('.', true);
    if (dot == wxNOT_FOUND || dot == 0)
        return name;
    const size_t p = static_cast<size_t>(dot);
    const size_t after = name.length() - p - 1;
    // The test for characters after the dot comes first, as it guards the read behind the dot; the
    // earlier test for a dot at position 0 guards the read before it.
    if (after == 0 || !IsDigit(name[p - 1]) || !IsDigit(name[p + 1]))
        return name;
    if (after >= 2 && !IsDigit(name[p + 2]))
        return name;
    return name.Left(p - 1);
}

// Returns the part after the last underscore without its version. In mode 0, "Grand_Studio_XLv5"
// gives "XL", while "Grand_Studio" has too few underscores and gives an empty text. Other modes
// need only one underscore, so "Hall_XL5.3" gives "XL".
wxString FormatSampleInfo(const wxString& name, int mode)
{
    const size_t needed = mode == 0 ? 2 : 1;
    if (CountOf(name, '_') < needed)
        return wxString();
    wxString info = name.AfterLast('_');
    if (mode == 0) {
        int v = info.Find('v', true);
        if (v == wxNOT_FOUND)
            v = info.Find('V', true);
        // The "v" counts only with a digit right after it, so an info text like "Live" is not cut.
        // A capital "V" is searched for only when there is no small one.
        if (v != wxNOT_FOUND && static_cast<size_t>(v) + 1 < info.length() && IsDigit(info[static_cast<size_t>(v) + 1]))
            info = info.Left(static_cast<size_t>(v));
    }
    return StripVersionSuffix(info);
}

// Returns the name without the part that FormatSampleInfo shows. In mode 0, "Grand_Studio_XLv5"
// gives "Grand Studio", and "Grand_Piano", with a single underscore, keeps both words as "Grand
// Piano".
wxString FormatSampleName(const wxString& name, int mode)
{
    wxString text = name;
    const size_t underscores = CountOf(text, '_');
    if (underscores == 0) {
        if (mode == 1 && text.Find('.') != wxNOT_FOUND && text.Find(' ') != wxNOT_FOUND) {
            const wxString word = text.AfterLast(' ');
            // With no underscore, mode 1 drops a last word made of digits, one dot and digits:
            // "Grand Piano 5.3" becomes "Grand Piano".
            if (CountOf(word, '.') == 1 && AllDigits(word.BeforeFirst('.')) && AllDigits(word.AfterFirst('.')))
                text = text.BeforeLast(' ');
        }
    } else if (mode == 1 || underscores >= 2) {
        text = text.BeforeLast('_');
    }
    // A doubled underscore leaves one at the end after the cut: "A__x" becomes "A_" and then "A".
    if (text.length() > 1 && text.Last() == '_')
        text.RemoveLast();
    // Only the first remaining underscore turns into a space, so "A_B_C_D" ends up as "A B_C".
    const int first = text.Find('_');
    if (first != wxNOT_FOUND)
        text[static_cast<size_t>(first)] = ' ';
    return text;
}

} // namespace Kolm::Product
