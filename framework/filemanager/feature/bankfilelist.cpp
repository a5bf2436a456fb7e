/*
 * Works out which of the chosen files go to a bank, or to all banks, and whether they fit there.
 * SetSource takes the files, CheckTypes and FindBank judge them, Filter splits them into those to
 * send and those that differ, and CheckDestination measures the files to send against free
 * locations and free bytes. Filter has to run before CheckDestination, which reads its result. The
 * partition's record is looked up anew in each step, and problems come back as boxes or messages
 * for the caller to show.
 */
#include "framework/filemanager/feature/bankfilelist.h"

#include <cstdint>
#include <vector>

#include <wx/filename.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/cmpfilesex.h"
#include "framework/filemanager/util/namerules.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Feature {

namespace {

// Counts the comparison only for instrument files outside the destination
// bank: a file already in the bank being replaced is sent again.
class CCmpFile : public Util::ICmpFilesEx
{
public:
    explicit CCmpFile(int bank) : m_bank(bank) {}
    bool Counts(const SFileId& matched) override { return matched.bank != m_bank; }

private:
    int m_bank;
};

// Bytes a file of this size takes: whole blocks; nothing for a partition
// that reports no block size.
uint64_t Footprint(uint64_t size, uint32_t overhead, uint32_t block)
{
    if (block == 0)
        return 0;
    // Rounds up to the next block. With 512-byte blocks and 24 bytes of overhead, 1000 bytes take
    // (1000 + 24 + 511) / 512 = 2 blocks, or 1024 bytes, and 1001 bytes take 3. The sum is formed
    // in 64 bits, so large sizes do not wrap.
    return uint64_t(block) * ((size + overhead + block - 1) / block);
}

} // namespace

CFileList::CFileList(ICommandEx* command, int partition) : m_command(command), m_partition(partition) {}

void CFileList::SetSource(const CLocalFileCollection& files)
{
    // Both result sets were computed from the previous source, so they are emptied with it.
    m_source = files;
    m_toDownload.Clear();
    m_differs.Clear();
}

void CFileList::Clear()
{
    m_source.Clear();
    m_toDownload.Clear();
    m_differs.Clear();
}

CPartition* CFileList::Record() const
{
    // No pointer is kept between calls. Null means there is no command or no such partition, and
    // callers have to test for it.
    return m_command ? m_command->GetPartition(m_partition) : nullptr;
}

int CFileList::GetBankCount() const
{
    const CPartition* record = Record();
    return record ? record->GetInfo().bankCount : 0;
}

int CFileList::MapBank(int shown) const
{
    const CPartition* record = Record();
    const Product::CProductBase* product = Product::GetCurrentProduct();
    const Product::SPartition* desc = record && product ? product->GetPartitionByName(record->GetName()) : nullptr;
    // The mapping belongs to the product's description, found by the partition's name. Without
    // one, the shown number is used as it is.
    return desc ? desc->MapBank(shown) : shown;
}

int CFileList::GetLocationCount(int bank) const
{
    const CPartition* record = Record();
    return record ? record->GetBankLocationCount(bank) : 0;
}

int CFileList::CountFiles(int bank) const
{
    const CPartition* record = Record();
    if (!record)
        return 0;
    int count = 0;
    // Adds 1 or 0 per file; bank -2 counts the files of every bank. Each call walks the whole
    // partition.
    for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
        count += bank == -2 || it->first.bank == bank;
    return count;
}

bool CFileList::CheckTypes(SBox& box) const
{
    const CPartition* record = Record();
    // Hidden partitions skip both checks, and the box is left untouched.
    if (record && record->GetFlag(PartFlagHidden))
        return true;
    box.caption = wxT("Download Error");
    box.error = false;
    if (!Util::IsSingleFileType(m_source)) {
        box.text = wxT("The files you are trying to download are of different file types:\n ") +
            Util::GetFileTypeList(m_source) +
            wxT(".\n\nPlease make sure you download one file type at a time, and try again.");
        return false;
    }
    wxString why;
    if (!m_command || !m_command->CanDownloadTo(m_partition, m_source, &why)) {
        box.text = why;
        return false;
    }
    return true;
}

CFileList::SBankAnalysis CFileList::FindBank(std::vector<SBox>& boxes) const
{
    SBankAnalysis result;
    const CPartition* record = Record();
    const int bankCount = GetBankCount();

    // Bank folders: the last folder of each file is the name of its bank.
    result.inBankFolders = true;
    // One mismatch settles the question, so the loop stops there. A file of a bank named "Drums"
    // has to lie directly in a folder "Drums"; a bank number outside the partition's range is
    // compared with "Unknown". An unreadable file ends only this folder check, and the outcome is
    // left to the second pass.
    for (auto it = m_source.Begin(); it != m_source.End(); ++it) {
        const CLocalFilePtr file = *it;
        int status = 0;
        const FileStream::CMetaData* meta = file->GetMetaData(&status);
        if (status != 0 || meta == nullptr) {
            boxes.push_back({file->GetOpenErrorMessage(), wxT("File Error"), true});
            result.inBankFolders = false;
            break;
        }
        const int bank = meta->GetBank();
        const wxString name = record && bank >= 0 && bank < bankCount ? record->GetInfo().banks[bank].GetName()
                                                                      : wxString(wxT("Unknown"));
        const wxArrayString folders = wxFileName(file->GetFullPath()).GetDirs();
        if (folders.IsEmpty() || folders.Last() != name) {
            result.inBankFolders = false;
            break;
        }
    }

    // The search for a common bank makes sense only for a partition whose files may go to any
    // bank.
    if (m_source.GetCount() == 0 || !record || !record->IsAnyBank())
        return result;

    result.preselect = true;
    for (auto it = m_source.Begin(); it != m_source.End(); ++it) {
        const CLocalFilePtr file = *it;
        int status = 0;
        const FileStream::CMetaData* meta = file->GetMetaData(&status);
        if (status != 0 || meta == nullptr) {
            boxes.push_back({file->GetOpenErrorMessage(), wxT("Download Error"), true});
            result.outcome = Unreadable;
            return result;
        }
        const int bank = meta->GetBank();
        // A file without a bank of its own fits any choice. Banks -1, 3, -1 give the common bank
        // 3, while 3, 4 stop as SeveralBanks.
        if (bank == -1)
            continue;
        if (result.commonBank == -1)
            result.commonBank = bank;
        else if (bank != result.commonBank) {
            result.outcome = SeveralBanks;
            return result;
        }
    }
    return result;
}

void CFileList::Filter(bool allBanks, bool replace, int bank, IQuestion& question)
{
    m_toDownload.Clear();
    m_differs.Clear();
    // With all banks as the destination nothing is compared: every source file is sent, even one
    // the instrument already holds.
    if (allBanks) {
        m_toDownload = m_source;
        return;
    }
    const CPartition* record = Record();
    if (!record)
        return;
    // The outcome and the summary are not needed: the sets tell everything,
    // as far as the comparison got.
    Util::SCmpRes res;
    if (replace) {
        // Files matched inside the bank being replaced must not count as present, since the
        // replacement removes them and they have to be sent again.
        CCmpFile comparator(bank);
        Util::CmpFilesWith(comparator, *record, m_source, m_toDownload, m_differs, Util::ReplaceSilently, res,
                           question);
    } else {
        Util::CmpFiles(*record, m_source, m_toDownload, m_differs, Util::ReplaceSilently, res, question);
    }
}

CFileList::SDestinationCheck CFileList::CheckDestination(bool replace, int bank, const wxString& noun,
                                                         std::vector<SBox>& boxes) const
{
    SDestinationCheck check;
    // An empty set here means the comparison left nothing to send. An empty source is not reported
    // this way and goes on to the checks below.
    if (m_toDownload.GetCount() == 0 && m_source.GetCount() != 0) {
        check.ok = false;
        check.message = wxT("All ") + noun + wxT("s are already downloaded.");
        return check;
    }
    const CPartition* record = Record();
    if (!record)
        return check;

    const bool all = bank == -2;
    std::vector<int> banks;
    if (all) {
        // Locations and files are counted by the instrument's bank number, so the shown numbers
        // are mapped first. A single bank is expected to be mapped already.
        for (int i = 0; i < GetBankCount(); ++i)
            banks.push_back(MapBank(i));
    } else {
        banks.push_back(bank);
    }

    long freeLocations = 0;
    for (int b : banks) {
        long room = GetLocationCount(b);
        if (!replace)
            room -= CountFiles(b);
        // A bank without room adds nothing rather than reducing the others' share: rooms of 10 and
        // -2 give 10 free locations. When replacing, the present files are not subtracted, as they
        // make way.
        if (room > 0)
            freeLocations += room;
    }
    const wxString label = all ? wxT("Partition") : wxT("Bank");
    const long first = GetLocationCount(MapBank(0));
    const long size = all ? long(GetBankCount()) * first : first;

    const long n = long(m_toDownload.GetCount());
    if (n > freeLocations) {
        check.ok = false;
        if (replace) {
            check.message = wxString::Format(wxT("%s can only contain %ld %ss"), label, freeLocations, noun);
        } else {
            const long missing = n - freeLocations;
            // The wording depends on whether the shortfall exceeds the destination's whole size.
            // With 128 locations in the first bank and 28 free, 40 files require 12 additional
            // locations, but 200 files lack 172, more than the bank has at all.
            check.message = wxString::Format(missing > size ? wxT("%s does not have %ld location%s")
                                                            : wxT("%s requires %ld additional free location%s"),
                                             label, missing, PluralEnding(missing));
        }
    }

    // Partitions that count locations rather than bytes have no space check.
    if (!record->GetFlag(PartFlagChecksumCompare)) {
        const uint32_t block = record->GetBlockSize();
        const uint32_t overhead = record->GetPerFileOverhead();
        uint64_t need = 0;
        bool readable = true;
        for (auto it = m_toDownload.Begin(); it != m_toDownload.End(); ++it) {
            const CLocalFilePtr file = *it;
            int status = 0;
            const FileStream::CMetaData* meta = file->GetMetaData(&status);
            if (status != 0 || meta == nullptr) {
                boxes.push_back({file->GetOpenErrorMessage(), wxT("File Error"), true});
                check.ok = false;
                readable = false;
                break;
            }
            // The cast through uint32_t prevents sign extension: a 32-bit size with its top bit
            // set counts as 2 GiB or more, not as a value near the 64-bit limit.
            need += Footprint(uint64_t(uint32_t(meta->GetSize())), overhead, block);
        }
        const uint32_t* state = record->GetSizes();
        // The two counts are added in 64 bits and then turned into bytes. With a block size of 0
        // both need and available stay 0, so the space check passes.
        uint64_t available = (uint64_t(state[1]) + state[3]) * block;
        if (replace) {
            // The files to be replaced give their blocks back, measured by the same rounding as
            // the new ones so that both sides compare fairly.
            for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it) {
                if (all || it->first.bank == bank)
                    available += Footprint(uint64_t(uint32_t(it->second->GetSize())), overhead, block);
            }
        }
        // After an unreadable file the need is incomplete, so no shortfall is worked out from it.
        // The comparison also keeps the unsigned subtraction below from wrapping.
        if (readable && available < need) {
            const double missing = double(need - available) / 1048576.0;
            // If the location check has already failed, its sentence is continued instead of
            // replaced. A need of 3145728 bytes with 1572864 available reads as 1.5 MB.
            if (check.ok)
                check.message = wxString::Format(wxT("%.1f MB additional free space required"), missing);
            else
                check.message += wxString::Format(wxT("\nand %.1f MB additional free space"), missing);
            check.ok = false;
        }
    }
    // The full stop comes last because the space shortfall may have extended the sentence. After
    // an unreadable file alone the message stays empty, and the box explains the failure.
    if (!check.message.empty())
        check.message += wxT(".");
    return check;
}

} // namespace Kolm::FileManager::Feature
