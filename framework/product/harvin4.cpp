/*
 * Defines the Harvin 4 in two forms, chosen by the file transfer version the instrument reports.
 * The shared base registers the partitions and holds the conversion and backup rules; where these
 * depend on a second performance bank, they ask IsContentVersionSupported(1). The derived
 * constructors then replace the OS range set by the base with their own part of it.
 */
#include "framework/product/harvin4.h"

#include <wx/filename.h>

#include "framework/filesystem/filehelpers.h"
#include "framework/product/categoryname.h"
#include "framework/product/partitionkinds.h"
#include "framework/product/productshared.h"

namespace Kolm::Product {

namespace {

constexpr int kModelId = 36;

// Bundles of these partitions carry no dependency slots.
const SLayoutRecord kNoSlots{nullptr, nullptr, 1, 1, wxT("Slot"), 1};

void AddPerformanceCategories(SPartition* partition)
{
    partition->AddCategories({30, 1, 34, 33, 3, 4, 5, 6, 8, 10, 32, 11, 13, 14, 15, 16, 17});
}

} // namespace

// m_performanceTag repeats the type tag of the performance partition below. The two must stay
// equal, or Convert would turn performances away.
CHarvin4Base::CHarvin4Base(const SCaps& caps)
    : CProductBase(wxT("Vesk Harvin 4"), caps), m_performanceTag(wxString(wxT("vh4p")))
{
    SetOSRange(100, 130, kNoOSLimit);
    SetBackup(wxT("vh4b"), wxT("Vesk Harvin 4 Backup"));
    SetKeys(36, 84);

    SPartition* performance = new SPartitionUserE2P(3, wxT("Performance"), wxT("performance"),
                                                    CFileSpec(wxT("vh4p"), SFileType(wxString(wxT("vh4p")))));
    performance->SetDependencyLayout({1, wxT("Performance Bundle"), wxT("vh4pbundle")}, kNoSlots);
    AddPerformanceCategories(performance);
    AddPartition(performance);

    SPartition* program = new SPartitionProgram(CFileSpec(wxT("vh4s"), SFileType(wxString(wxT("vh4s")))));
    program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vh4sbundle")}, kNoSlots);
    AddPerformanceCategories(program);
    AddPartition(program);

    AddPartition(new SPartitionSettings(wxT("Settings"), CFileSpec(wxT("vh4t"), SFileType(wxString(wxT("vh4t"))))));
}

int CHarvin4Base::Convert(const Kolm::FileStream::SFileType& type, int, int, int bank, int location, int* newBank,
                          int* newLocation)
{
    // Other file types return 1 with both outputs untouched.
    if (type != m_performanceTag)
        return 1;
    *newBank = bank;
    *newLocation = location;
    const bool secondBank = IsContentVersionSupported(1);
    // Without a second bank, bank 1 location 3 becomes bank 0 location 53. With one, bank 0
    // location 53 becomes bank 1 location 3, while location 49 stays where it is. An unset
    // location in bank 1 stays -1, since adding 50 would make it the real place 49.
    if (bank == 1 && !secondBank) {
        // The second bank's performances live in the upper half of the first.
        *newBank = 0;
        *newLocation = location == -1 ? -1 : location + 50;
    } else if (bank != 1 && bank >= 0 && location >= 50 && secondBank) {
        // An unset bank or location (-1) is no place to move from.
        *newBank = bank + 1;
        *newLocation = location - 50;
    }
    return 0;
}

int CHarvin4Base::CheckBackupArchive(int kind, const wxString& folder, int)
{
    if (kind != 0)
        return 0;
    const wxString sep = wxFileName::GetPathSeparator();
    // "Bank B" under "Performance" shows that the archive uses the second bank. It is refused only
    // when the instrument has no such bank.
    if (Kolm::FileSystem::LocalDirExists(folder + sep + wxT("Performance") + sep + wxT("Bank B")) &&
        !IsContentVersionSupported(1)) {
        SetLastMessage(wxT("The backup archive you have selected was created with a more recent Vesk Harvin 4 OS "
                           "version than you have installed.\n\nTo use this backup archive, please update your Vesk "
                           "Harvin 4 OS.\n\n") +
                       UpdateAdvice());
        return 1;
    }
    return 0;
}

CHarvin4_FTv7::CHarvin4_FTv7(const SCaps& caps) : CHarvin4Base(caps)
{
    SetOSRange(100, 112, 112);
}

CHarvin4_FTv8::CHarvin4_FTv8(const SCaps& caps) : CHarvin4Base(caps)
{
    SetOSRange(113, 130, kNoOSLimit);
}

int CreateHarvin4Product(const SCaps& caps, CProductBase** out)
{
    // Compared unsigned: 7 gives the older form, 8 the newer, and -1 the newer too. The OS version
    // plays no part in the choice.
    if (static_cast<uint32_t>(caps.fileTransferVersion) >= 8)
        *out = new CHarvin4_FTv8(caps);
    else
        *out = new CHarvin4_FTv7(caps);
    return 0;
}

bool GetHarvin4OSRange(int modelId, int* minimum, int* maximum)
{
    // Another model returns false and leaves both outputs unwritten.
    if (modelId != kModelId)
        return false;
    SCaps caps;
    caps.modelId = kModelId;
    caps.osVersion = -1;
    caps.osBuild = -1;
    caps.fileTransferVersion = 0;
    caps.keyboardVariant = 0;
    // Two temporary products are built just to read their limits. Their ranges start at 100 and
    // 113, so the minimum comes from the older form and the maximum from the newer. Either output
    // pointer may be null.
    const CHarvin4_FTv7 older(caps);
    const CHarvin4_FTv8 newer(caps);
    if (minimum)
        *minimum = older.GetMinOSVersion();
    if (maximum)
        *maximum = newer.GetMaxOSVersion();
    return true;
}

} // namespace Kolm::Product
