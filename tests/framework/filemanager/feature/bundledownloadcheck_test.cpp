/*
 * Tests the reckoning that decides whether a bundle fits on an instrument. A tally adds up, for
 * each partition, the locations or bytes that are needed, either from the bundle's files on disk
 * or from files stored on the instrument; CheckBundleSpace compares it with the free space and
 * yields flags and texts for the user. The tests share the partition records of m_command, which
 * they fill or resize before each check. The space tests pass a tally written by hand, so they
 * need no bundle files, while the tally tests stop before the space check.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filename.h>

#include "../util/util_fixture.h"
#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemanager/feature/bundledownloadcheck.h"
#include "framework/filemodel/partition.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "shared/crc/crc32.h"
#include "bundlefixture.h"

namespace {

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;
using Kolm::Protocol::FileTransfer::SPartInfo;

// 64 bits wide so that products such as 4097 * MB, which is 4296015872, are not cut to 32 bits.
constexpr uint64_t MB = 1048576;
// The three numbers are indexes into the records of m_command and the partition part of file ids.
constexpr int kProgram = 0;
constexpr int kSampLib = 1;
constexpr int kPiano = 2;

// A stand-in instrument: "Program" counted in locations with banks A (10),
// B (2) and C (5); "Samp Lib" and "Piano" counted in bytes with 1 MB blocks.
class BundleCheck : public ::testing::Test
{
protected:
    // The product must be selected before GetCurrentProduct is asked to order the partitions, and
    // by then all three records need their info.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        ASSERT_EQ(FeatureTest::SelectStandInProduct(), 0);
        m_command.Records()[kProgram].SetInfo(FeatureTest::LocationPartition(kProgram, wxT("Program"), {10, 2, 5}));
        // Gives 50 MB in all, of which 10 are free and 20 deleted. Piano below has 2 MB in all, of
        // which 1 is free. The shortages expected in the byte tests follow from these figures.
        Bytes(kSampLib, wxT("Samp Lib"), 10, 20, 20);
        Bytes(kPiano, wxT("Piano"), 1, 1, 0);
        Kolm::Product::GetCurrentProduct()->OrderPartitions(m_command);
    }

    // The amounts are blocks of 1 MB. A test may call this again to give a partition another size,
    // as the four gigabyte test does.
    void Bytes(int index, const wxString& name, uint32_t free, uint32_t used, uint32_t deleted)
    {
        m_command.Records()[size_t(index)].SetInfo(
            FeatureTest::UnitPartition(index, name, uint32_t(MB), free, used, deleted));
    }

    // count files stored in the bank of the program partition.
    void FillBank(int bank, int count)
    {
        // Fills locations from 0 upwards, so a file added to the bank afterwards needs a location
        // of count or more. The count should stay within the bank's size given in SetUp.
        for (int i = 0; i < count; ++i) {
            CPartition::CFile file(SFileId(kProgram, bank, i));
            file.SetName(wxString::Format("P%d-%d", bank, i));
            ASSERT_TRUE(m_command.Records()[kProgram].AddFile(file));
        }
    }

    // Runs CheckBundleSpace on a tally written by hand, with the wording of a program bundle. The
    // bank and replace only concern the Program partition; the other partitions are judged from
    // their own space.
    SBundleCheck Check(const BundleTally& tally, int bank, bool replace, bool canConvert = false)
    {
        SBundleSpaceInput input;
        input.bundleName = wxT("Program Bundle");
        input.noun = wxT("program");
        input.dependencyNounPlural = wxT("pianos/samples");
        input.destinationPartition = kProgram;
        input.bank = bank;
        input.replace = replace;
        input.hasDependencyPartitions = true;
        input.canConvert = canConvert;
        SBundleCheck check;
        CheckBundleSpace(tally, m_command, input, check);
        return check;
    }

    // A bundle file below the test folder, written as the instrument's file.
    void WriteItem(const wxString& name, const char* type, size_t payload)
    {
        // The first folder of the name is the partition the file belongs to, so "Samp
        // Lib/Lib/Big.vsmp4" counts for Samp Lib.
        const wxFileName path(m_dir.File(name));
        ASSERT_TRUE(wxFileName::Mkdir(path.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        // The payload is filled with the value 3; a test that wants a stored file to match must
        // take its checksum over the same bytes.
        ASSERT_TRUE(UtilTest::WriteContainer(path.GetFullPath(), type, 0, 0, std::vector<uint8_t>(payload, 3)));
    }

    UtilTest::CTempDir m_dir;
    FileManagerTest::CCommandStub m_command{3};
};

TEST_F(BundleCheck, BankChoiceCountsFilesAndPreselects)
{
    FillBank(0, 10); // A is full
    FillBank(1, 1);
    const BundleMetaFileList files = {{wxT("Program/A/One.vt4p"), {}}};
    CBundleContents contents(files, m_dir.Path());

    // With -1 no bank is proposed. A holds 10 of 10 and B 1 of 2, so B is chosen.
    SBankChoice choice = MakeBankChoice(contents, m_command, -1);
    EXPECT_EQ(choice.entries,
              (std::vector<wxString>{wxT("A (10 programs)"), wxT("B (1 program)"), wxT("C (0 programs)")}));
    EXPECT_EQ(choice.selection, 1) << "the first bank with room";
    EXPECT_EQ(MakeBankChoice(contents, m_command, 2).selection, 2) << "the proposed bank";
    // The banks are 0 to 2, so 3 is just past the end and is treated as no proposal.
    EXPECT_EQ(MakeBankChoice(contents, m_command, 3).selection, 1) << "a proposed bank out of range";

    // C is now full with 5 of 5, and the file added to B at location 1 makes that 2 of 2. With no
    // room anywhere the choice falls back to the first bank.
    FillBank(2, 5);
    CPartition::CFile last(SFileId(kProgram, 1, 1));
    last.SetName(wxT("last"));
    ASSERT_TRUE(m_command.Records()[kProgram].AddFile(last));
    EXPECT_EQ(MakeBankChoice(contents, m_command, -1).selection, 0) << "every bank full";
}

TEST_F(BundleCheck, LocationShortagesOfTheBankAndOfOtherPartitions)
{
    // Leaves 2 of the 10 locations in A free: three programs lack one, four lack two.
    FillBank(0, 8);
    struct SCase
    {
        int bank;
        bool replace;
        bool convert;
        bool fits;
        const char* text;
    };
    // When replacing, the files already in the bank do not count, only its size: three programs
    // fit in A with 10 locations but not in B with 2. With conversion allowed, the shortage of the
    // first case is no obstacle.
    const SCase cases[] = {
        {0, false, false, false, "Destination bank requires 1 additional free location."},
        {0, true, false, true, ""},
        {1, true, false, false, "Program Bundle contains 3 program, but bank can only contain 2."},
        {0, false, true, true, ""}, // the product converts the bundle's files
    };
    for (const SCase& c : cases) {
        const SBundleCheck check = Check({{wxT("Program"), 3}}, c.bank, c.replace, c.convert);
        SCOPED_TRACE(c.bank);
        SCOPED_TRACE(c.replace);
        EXPECT_EQ(check.bankFits, c.fits);
        EXPECT_EQ(check.canDownload, c.fits);
        // A full bank must not be reported as missing bytes or as a shortage in another partition;
        // each of the three flags stands for its own kind.
        EXPECT_TRUE(check.bytesFit && check.othersFit);
        EXPECT_EQ(check.bankText.ToStdString(), c.text);
        EXPECT_EQ(check.summary.ToStdString(),
                  "All pianos/samples are already downloaded.\n\nProgram Bundle contains 3 programs:");
    }
    // Two missing locations take the plural.
    EXPECT_EQ(Check({{wxT("Program"), 4}}, 0, false).bankText,
              "Destination bank requires 2 additional free locations.");
}

TEST_F(BundleCheck, ByteShortagesCountDeletedSpaceAndNameEachPartition)
{
    // Samp Lib: 10 MB free and 20 MB deleted of 50 MB.
    SBundleCheck fits = Check({{wxT("Samp Lib"), 25 * MB}}, 2, false);
    // The 25 MB exceed the 10 that are free but not the 30 that are free or deleted.
    EXPECT_TRUE(fits.canDownload && fits.bytesFit);
    EXPECT_EQ(fits.summary, "Total download size is 25.0 MB.\n\nAll programs are already downloaded.");

    SBundleCheck both = Check({{wxT("Samp Lib"), 35 * MB}, {wxT("Piano"), 3 * MB}}, 2, false);
    EXPECT_FALSE(both.canDownload);
    EXPECT_FALSE(both.bytesFit);
    EXPECT_TRUE(both.bankFits && both.othersFit);
    // Piano needs 3 MB and has 2 in all, so deleting could not help. Samp Lib needs 35 of its 50
    // MB and has 30 available, so 5 are missing. The advice to delete sounds belongs to the second
    // kind and is absent in the next test, where only a partition's size is exceeded.
    EXPECT_EQ(both.bytesText.ToStdString(),
              "The bundle does not fit in this product: Piano partition is not big enough.\n"
              "The bundle contains 3.0 MB, but partition size is 2.0 MB.\n"
              "Samp Lib partition requires an additional 5.0 MB of free space.\n"
              "Please delete some sounds and try again.");
    EXPECT_EQ(both.summary, "Total download size is 38.0 MB.\n\nAll programs are already downloaded.");
}

TEST_F(BundleCheck, TotalsBeyondFourGigabytesAreNotCutShort)
{
    // 4096 free blocks of 1 MB: a need of 4 GB + 1 MB is short by 1 MB, and
    // the total reads in full.
    Bytes(kSampLib, wxT("Samp Lib"), 4096, 0, 0);
    // Cut to 32 bits, 4097 MB would become 1 MB and seem to fit easily.
    const SBundleCheck check = Check({{wxT("Samp Lib"), 4097 * MB}}, 2, false);
    EXPECT_FALSE(check.bytesFit);
    EXPECT_EQ(check.bytesText.ToStdString(),
              "The bundle does not fit in this product: Samp Lib partition is not big enough.\n"
              "The bundle contains 4097.0 MB, but partition size is 4096.0 MB.");
    EXPECT_EQ(check.summary.BeforeFirst('\n'), "Total download size is 4097.0 MB.");
}

TEST_F(BundleCheck, TallySkipsWhatTheInstrumentHoldsAndCountsBlocks)
{
    WriteItem(wxT("Program/A/New.vt4p"), "vt4p", 10);
    WriteItem(wxT("Program/A/Held.vt4p"), "vt4p", 10);
    // Takes two blocks of 1 MB, so the tally must show 2 MB and not the size of the file.
    WriteItem(wxT("Samp Lib/Lib/Big.vsmp4"), "vsmp", size_t(MB) + 1); // one byte over a block
    WriteItem(wxT("Other/X/Stray.vt4p"), "vt4p", 10);                 // no such partition
    // The instrument holds the same Held, and a Changed of other content.
    WriteItem(wxT("Program/A/Changed.vt4p"), "vt4p", 10);
    SPartInfo info = m_command.Records()[kProgram].GetInfo();
    // Set so that files in Program are compared by checksum, which Held and Changed depend on. The
    // info is a copy until SetInfo puts it back.
    SetPartInfoFlag(info, PartFlagFileCache, true);
    m_command.Records()[kProgram].SetInfo(info);
    const std::vector<uint8_t> payload(10, 3);
    int location = 0;
    for (const wxChar* name : {wxT("Held"), wxT("Changed")}) {
        CPartition::CFile held(SFileId(kProgram, 0, location++));
        held.SetName(name);
        held.SetSize(int(payload.size()));
        // Both files have the same size as the bundle's; only the checksum tells Held, which needs
        // no download, from Changed, which does.
        held.SetCRC(wxString(name) == wxT("Held") ? Pryd::CRC::Crc32(payload.data(), payload.size()) : 0);
        ASSERT_TRUE(m_command.Records()[kProgram].AddFile(held));
    }

    const BundleMetaFileList files = {
        {wxT("Program/A/New.vt4p"), {wxT("Samp Lib/Lib/Big.vsmp4")}},
        {wxT("Program/A/Held.vt4p"), {}},
        {wxT("Program/A/Changed.vt4p"), {}},
        {wxT("Other/X/Stray.vt4p"), {}},
    };
    CBundleContents contents(files, m_dir.Path());
    BundleTally tally;
    wxString error;
    ASSERT_TRUE(TallyBundleFiles(contents, m_command, tally, error)) << error;
    // New and Changed take one location each, Held none. Other has an entry although no such
    // partition exists, but with a need of 0.
    EXPECT_EQ(tally, (BundleTally{{wxT("Other"), 0}, {wxT("Program"), 2}, {wxT("Samp Lib"), 2 * MB}}));

    // A file that cannot be read ends the tally with its open error.
    ASSERT_TRUE(wxRemoveFile(m_dir.File(wxT("Samp Lib/Lib/Big.vsmp4"))));
    // A fresh tally, so that nothing from the first call is carried over. The error text has to
    // name the file that could not be opened.
    BundleTally broken;
    EXPECT_FALSE(TallyBundleFiles(contents, m_command, broken, error));
    EXPECT_NE(error.Find(wxT("Big")), wxNOT_FOUND) << error;
}

TEST_F(BundleCheck, InstrumentTallyUsesTheStoredFiles)
{
    CPartition::CFile sample(SFileId(kSampLib, 0, 4));
    sample.SetName(wxT("S"));
    // Five bytes over one block, so it is counted as two.
    sample.SetSize(int(MB) + 5);
    ASSERT_TRUE(m_command.Records()[kSampLib].AddFile(sample));

    // The programs are not in the records, yet they count as two locations. Of the two samples
    // added next, only the one at location 4 is stored and adds to the bytes.
    CBundleContents contents(std::vector<BundleFileId>{SFileId(kProgram, 0, 1), SFileId(kProgram, 1, 0)}, m_dir.Path());
    contents.AddDependencies(SFileId(kProgram, 0, 1), {SFileId(kSampLib, 0, 4), SFileId(kSampLib, 0, 9)}, false);
    BundleTally tally;
    TallyInstrumentFiles(contents, m_command, tally);
    // The missing sample needs nothing; the stored one two whole blocks.
    EXPECT_EQ(tally, (BundleTally{{wxT("Program"), 2}, {wxT("Samp Lib"), 2 * MB}}));
}

// Works on a request filled in by hand, so it needs no instrument. The flags are set one after the
// other and stay set, so each expected text extends the one before.
TEST(BundleTexts, DescriptionAndPartitionFolder)
{
    SBundleDownloadRequest request;
    request.noun = wxT("program");
    request.bundleName = wxT("Program Bundle");
    request.dependencyNounPlural = wxT("pianos/samples");
    EXPECT_EQ(BundleDownloadDescription(request),
              "This will download the programs in the Program Bundle to the "
              "destination bank.");
    request.hasDependencyPartitions = true;
    EXPECT_EQ(BundleDownloadDescription(request),
              "This will download the programs in the Program Bundle to the "
              "destination bank, including all used pianos/samples.");
    request.hasSharedFiles = true;
    EXPECT_EQ(BundleDownloadDescription(request),
              "This will download the programs in the Program Bundle to the destination bank, including all used "
              "pianos/samples and their used pianos/samples.");
    // The partition is the part before the first slash, whatever folders follow; a name without a
    // slash belongs to none and gives an empty text.
    EXPECT_EQ(GetPartitionFolder(wxT("Program/A/My Program.vt4p")), "Program");
    EXPECT_EQ(GetPartitionFolder(wxT("loose.vt4p")), "");
}

} // namespace
