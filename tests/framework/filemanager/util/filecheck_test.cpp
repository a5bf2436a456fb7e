#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/filefn.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/filecheck.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "util_fixture.h"
#include "support/product.h"

using Kolm::FileManager::CLocalFile;
using Kolm::FileManager::CLocalFileCollection;
using Kolm::FileManager::FileIdList;
using Kolm::FileManager::ICommand;
using Kolm::FileManager::SFileId;
using Kolm::FileManager::SLocation;
using Kolm::FileManager::Util::CFileCheck;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SPartInfo;
namespace FM = Kolm::FileManager;
using namespace UtilTest;

namespace {

// The instrument's partitions in these tests, in its order. Samp Lib keeps
// its files in the bank their meta data names; Native takes any file and is
// hidden; the programs carry dependency lists and travel in bundles.
enum { Program = 0, Piano = 1, SampLib = 2, Native = 3, Synth = 4, PartitionCount = 5 };
constexpr int kSampBanks = 4;

class FileCheckTest : public ::testing::Test
{
protected:
    FileCheckTest() : command(PartitionCount), check(command) {}

    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(46, 90)), 0);
        const char* names[] = {"Program", "Piano", "Samp Lib", "Samp Lib (Native)", "Synth Preset"};
        for (int i = 0; i < PartitionCount; ++i) {
            SPartInfo info;
            info.index = i;
            info.name = names[i];
            info.bankCount = i == SampLib ? kSampBanks : 2;
            for (int b = 0; b < Kolm::Protocol::FileTransfer::kBankSlotCount; ++b)
                info.banks[b].SetLabel(wxString::Format("%s %d", names[i], b + 1));
            FM::SetPartInfoFlag(info, FM::PartFlagHidden, i == Native);
            FM::SetPartInfoFlag(info, FM::PartFlagDependencies, i == Program);
            command.Records()[size_t(i)].SetInfo(info);
        }
        Kolm::Product::GetCurrentProduct()->OrderPartitions(command);
    }

    void TearDown() override { Kolm::Product::SetSkipFileTypeChecks(false); }

    // A container of the type and version, named as given.
    wxString Container(const wxString& name, const char* type, int version = 100)
    {
        const wxString path = dir.File(name);
        EXPECT_TRUE(WriteContainer(path, type, 0, 0, {1, 2, 3, 4}, 1, -1, version));
        return path;
    }

    // A sample that the product places in the given bank: the bank of a
    // sample follows from its category (the upper half of the word), so
    // categories are tried in turn.
    wxString SampleInBank(const wxString& name, int bank, int version = 450)
    {
        const wxString path = dir.File(name);
        for (int category = 0; category < 32; ++category) {
            EXPECT_TRUE(WriteContainer(path, "vsmp", 0, 0, {1, 2, 3, 4}, 1, category << 16, version));
            if (CLocalFile::Create(path)->GetMetaData()->GetBank() == bank)
                return path;
        }
        ADD_FAILURE() << "no category gives bank " << bank;
        return path;
    }

    static CLocalFileCollection Files(std::initializer_list<wxString> paths)
    {
        CLocalFileCollection files;
        for (const wxString& path : paths)
            files.AddFile(path);
        return files;
    }

    CTempDir dir;
    FileManagerTest::CCommandStub command;
    CFileCheck check;
};

TEST_F(FileCheckTest, NormalizeLocation)
{
    struct SCase
    {
        SLocation in;
        SLocation out;
    };
    const SCase cases[] = {
        {{Program, -2, 7, 9}, {Program, -1, 7, 9}},
        {{Program, 1, 7, 9}, {Program, 1, 7, 9}},
        // A bank-lock partition without a location leaves the bank to the file.
        {{SampLib, 3, -1, 1}, {SampLib, -1, -1, 1}},
        {{SampLib, 3, 5, 1}, {SampLib, 3, 5, 1}},
        // A bank the partition does not have: no bank, except under the bank
        // lock, where the download check refuses it.
        {{Program, 2, 7, 0}, {Program, -1, 7, 0}},
        {{SampLib, kSampBanks, 5, 0}, {SampLib, kSampBanks, 5, 0}},
        {{SampLib, -2, 5, 0}, {SampLib, -1, 5, 0}},
    };
    for (const SCase& c : cases) {
        const SLocation out = check.NormalizeLocation(c.in);
        EXPECT_EQ(out.partition, c.out.partition);
        EXPECT_EQ(out.bank, c.out.bank) << c.in.partition << " " << c.in.bank << " " << c.in.location;
        EXPECT_EQ(out.location, c.out.location);
        EXPECT_EQ(out.allowOtherBank, c.out.allowOtherBank);
    }
}

TEST_F(FileCheckTest, CanDownloadToTestsExtensionsAndNamesThePartitionTheFileBelongsIn)
{
    const wxString program = Container("Prog.vt4p", "vt4p");
    const wxString sample = Container("Strings.vsmp4", "vsmp", 450);
    const wxString unknown = Container("Odd.xyz", "vt4p");
    wxString text = "untouched";

    EXPECT_TRUE(check.CanDownloadTo(Program, Files({program, program}), &text));
    EXPECT_TRUE(check.CanDownloadTo(Program, Files({}), &text));
    // The any-type partition takes every file.
    EXPECT_TRUE(check.CanDownloadTo(Native, Files({unknown, sample}), &text));
    EXPECT_EQ(text, "untouched");

    // The list names the bundle extension of a partition with dependency
    // lists; the home partition is the first shown one that takes the file.
    EXPECT_FALSE(check.CanDownloadTo(Program, Files({program, sample}), &text));
    EXPECT_EQ(text,
              "File extension for \"Strings\" (vsmp4) is not supported in this partition. Program partition "
              "supports files of type vt4p, vt4pbundle.\n\nThe file you are trying to download belongs in the "
              "Samp Lib partition.\n\nPlease use a file of correct type, and try again.");
    EXPECT_FALSE(check.CanDownloadTo(Synth, Files({program}), &text));
    EXPECT_EQ(text,
              "File extension for \"Prog\" (vt4p) is not supported in this partition. Synth Preset partition "
              "supports files of type vt4y.\n\nThe file you are trying to download belongs in the Program "
              "partition.\n\nPlease use a file of correct type, and try again.");
    // The hidden any-type partition is never proposed.
    EXPECT_FALSE(check.CanDownloadTo(SampLib, Files({unknown}), &text));
    EXPECT_EQ(text,
              "File extension for \"Odd\" (xyz) is not supported by this instrument.\n\nPlease use a file of "
              "correct type, and try again.");

    // The switch that relaxes the checks leaves extensions tested.
    Kolm::Product::SetSkipFileTypeChecks(true);
    EXPECT_FALSE(check.CanDownloadTo(Program, Files({sample}), &text));

    text = "untouched";
    EXPECT_FALSE(check.CanDownloadTo(PartitionCount, Files({program}), &text));
    EXPECT_FALSE(check.CanDownloadTo(-1, Files({program}), &text));
    EXPECT_NE(text, "untouched");
}

TEST_F(FileCheckTest, CheckDownloadRefusesWithTheFirstFailingFile)
{
    const wxString program = Container("Prog.vt4p", "vt4p");
    const wxString plain = dir.File("Notes.vt4p");
    ASSERT_TRUE(WriteBytes(plain, {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'}));
    const wxString missing = dir.File("Gone.vt4p");
    const wxString newHeader = Container("Future.vt4p", "vt4p");
    std::vector<uint8_t> bytes = ReadBytes(newHeader);
    bytes[4] = 9; // a container header version this program does not know
    ASSERT_TRUE(WriteBytes(newHeader, bytes));
    const wxString wrongType = Container("Strings.vt4p", "vsmp", 450);

    struct SCase
    {
        const char* what;
        CLocalFileCollection files;
        int result;
        wxString text; // empty: only the result is checked
    };
    const SCase cases[] = {
        {"good", Files({program, program}), 0, ""},
        {"plain", Files({program, plain}), ICommand::LocalFileError,
         "The file \"Notes.vt4p\" is not a Vesk sound file, so it cannot be downloaded to the instrument."},
        {"missing", Files({missing, plain}), ICommand::LocalFileError, ""},
        {"header version", Files({newHeader}), ICommand::VersionError, ""},
        {"type", Files({wrongType, plain}), ICommand::WrongFileType,
         "File type for \"Strings\" (vsmp) is not supported in this partition. Program partition supports files of "
         "type vt4p.\n\nThe file you are trying to download belongs in the Samp Lib partition.\n\nPlease use a file "
         "of correct type, and try again."},
    };
    for (const SCase& c : cases) {
        wxString text = "untouched";
        EXPECT_EQ(check.CheckDownload(SLocation(Program, -1, -1), c.files, &text), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(text, "untouched") << c.what;
        } else if (!c.text.empty()) {
            EXPECT_EQ(text, c.text) << c.what;
        } else {
            EXPECT_TRUE(text.StartsWith("Unable to open file ")) << c.what << ": " << text;
        }
        // Every file looked at is closed again.
        for (size_t i = 0; i < c.files.GetCount(); ++i)
            EXPECT_FALSE(c.files.GetAt(i)->IsFileOpen()) << c.what;
    }

    // A collection whose maker has just read every file (a restore's
    // listing) is refused the same way, with the same texts, though its
    // files are not opened again.
    for (const SCase& c : cases) {
        CLocalFileCollection read;
        for (size_t i = 0; i < c.files.GetCount(); ++i) {
            read.AddFile(c.files.GetAt(i)->GetFullPath());
            read.GetAt(i)->GetMetaData();
        }
        read.SetJustRead(true);
        wxString text = "untouched";
        EXPECT_EQ(check.CheckDownload(SLocation(Program, -1, -1), read, &text), c.result) << "just read " << c.what;
        if (c.result == 0)
            EXPECT_EQ(text, "untouched") << c.what;
        else if (!c.text.empty())
            EXPECT_EQ(text, c.text) << c.what;
        else
            EXPECT_TRUE(text.StartsWith("Unable to open file ")) << c.what << ": " << text;
        for (size_t i = 0; i < read.GetCount(); ++i)
            EXPECT_FALSE(read.GetAt(i)->IsFileOpen()) << c.what;
    }
    // What decides is the reading: a file gone since is found only by a
    // check that opens it.
    const wxString later = Container("Later.vt4p", "vt4p");
    CLocalFileCollection read = Files({later});
    read.GetAt(0)->GetMetaData();
    ASSERT_TRUE(wxRemoveFile(later));
    read.SetJustRead(true);
    EXPECT_EQ(check.CheckDownload(SLocation(Program, -1, -1), read, nullptr), 0);
    read.SetJustRead(false);
    EXPECT_EQ(check.CheckDownload(SLocation(Program, -1, -1), read, nullptr), ICommand::LocalFileError);

    // A hidden partition takes anything, plain files included.
    EXPECT_EQ(check.CheckDownload(SLocation(Native, -1, -1), Files({plain, missing}), nullptr), 0);
    // A partition the instrument does not have.
    EXPECT_EQ(check.CheckDownload(SLocation(PartitionCount, -1, -1), Files({program}), nullptr),
              ICommand::ArgumentError);

    // The relaxing switch does not let a file of another type through.
    Kolm::Product::SetSkipFileTypeChecks(true);
    EXPECT_EQ(check.CheckDownload(SLocation(Program, -1, -1), Files({wrongType}), nullptr), ICommand::WrongFileType);
}

TEST_F(FileCheckTest, VersionRefusalsExplainTheVersionAndAdvise)
{
    struct SCase
    {
        const char* name;
        int version;
        wxString text;
    };
    const wxString head = " The OS currently installed in your Vesk Tolvar 4 only supports samples of version 4.x.\n\n"
                          "Please use a version 4.x file from the Vesk Sample Library";
    const SCase cases[] = {
        {"New.vsmp4", 512,
         "The file \"New\" has version 5.12." + head +
             " or check the Vesk Keyboards website for a version 5.x compatible OS update for your unit."},
        {"Old.vsmp4", 350, "The file \"Old\" has version 3.50." + head + ", and try again."},
        // An extension the partition does not list: the accepted type of the
        // file's tag explains it,
        // never a text left over from before.
        {"Renamed.vsmp", 512,
         "The file \"Renamed\" has version 5.12." + head +
             " or check the Vesk Keyboards website for a version 5.x compatible OS update for your unit."},
    };
    for (const SCase& c : cases) {
        wxString text = "a text from before";
        EXPECT_EQ(check.CheckDownload(SLocation(SampLib, -1, -1), Files({Container(c.name, "vsmp", c.version)}), &text),
                  ICommand::VersionError)
            << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }

    // Versions are not tested while the checks are relaxed.
    Kolm::Product::SetSkipFileTypeChecks(true);
    EXPECT_EQ(check.CheckDownload(SLocation(SampLib, -1, -1), Files({SampleInBank("New.vsmp4", 1, 512)}), nullptr), 0);
}

TEST_F(FileCheckTest, BankLockKeepsFilesInTheirOwnBank)
{
    const wxString inBank1 = SampleInBank("One.vsmp4", 1);
    const wxString beyond = SampleInBank("Far.vsmp4", kSampBanks + 1);
    struct SCase
    {
        int partition;
        int targetBank;
        wxString file;
        int result;
    };
    const SCase cases[] = {
        {SampLib, -1, inBank1, 0},
        {SampLib, -2, inBank1, 0},
        {SampLib, 1, inBank1, 0},
        {SampLib, 3, inBank1, ICommand::NotAllowed},
        // A bank the partition does not have, asked for or named by the file.
        {SampLib, kSampBanks, inBank1, ICommand::ArgumentError},
        {SampLib, -1, beyond, ICommand::ArgumentError},
    };
    for (const SCase& c : cases) {
        wxString text;
        EXPECT_EQ(check.CheckDownload(SLocation(c.partition, c.targetBank, -1), Files({c.file}), &text), c.result)
            << c.targetBank << " " << c.file;
        if (c.result == ICommand::NotAllowed) {
            EXPECT_EQ(text,
                      "The file \"One\" can only be downloaded to bank \"Samp Lib 2\".\n\nPlease try again with "
                      "the correct target bank.");
        }
    }
}

TEST_F(FileCheckTest, CheckMoveRefusesBankChangesUnderTheBankLock)
{
    FM::CPartition& samples = command.Records()[SampLib];
    CFile file(SFileId(SampLib, 2, 5));
    file.SetName("Choir");
    samples.AddFile(file);
    wxString text = "untouched";

    // Without a bank lock banks may change.
    EXPECT_TRUE(check.CheckMove({SFileId(Program, 0, 1)}, {SFileId(Program, 1, 1)}, &text));
    EXPECT_TRUE(check.CheckMove({SFileId(SampLib, 2, 5)}, {SFileId(SampLib, 2, 9)}, &text));
    EXPECT_EQ(text, "untouched");
    EXPECT_FALSE(check.CheckMove({SFileId(SampLib, 1, 0), SFileId(SampLib, 2, 5), SFileId(SampLib, 0, 0)},
                                 {SFileId(SampLib, 1, 3), SFileId(SampLib, 3, 5), SFileId(SampLib, 1, 0)}, &text));
    EXPECT_EQ(text, "The file \"Choir\" is not allowed to be moved from bank \"Samp Lib 3\".");
    // A source without a file and a bank beyond the slots still explain themselves.
    EXPECT_FALSE(check.CheckMove({SFileId(SampLib, 40, 0)}, {SFileId(SampLib, 0, 0)}, &text));
    EXPECT_EQ(text, "The file \"\" is not allowed to be moved from bank \"40\".");
    EXPECT_FALSE(check.CheckMove({}, {}, &text));
    EXPECT_FALSE(check.CheckMove({SFileId(SampLib, 1, 0)}, {}, &text));

    Kolm::Product::SetSkipFileTypeChecks(true);
    EXPECT_TRUE(check.CheckMove({SFileId(SampLib, 2, 5)}, {SFileId(SampLib, 3, 5)}, nullptr));
    EXPECT_TRUE(check.CheckCopy({SFileId(SampLib, 2, 5)}, {SFileId(SampLib, 3, 5)}, nullptr));
}

TEST_F(FileCheckTest, FindPartitionByNameNeedsAnInstrumentPartition)
{
    struct SCase
    {
        const char* extension;
        bool found;
        int partition;
    };
    const SCase cases[] = {
        {"vt4pbundle", true, Program},
        {"vt4ybundle", true, Synth},
        // The product has piano-preset bundles, the instrument no such partition.
        {"vt4nbundle", false, -7},
        {"zip", false, -7},
        {"", false, -7},
    };
    for (const SCase& c : cases) {
        int partition = -7;
        EXPECT_EQ(check.FindPartitionByName(c.extension, &partition), c.found) << c.extension;
        EXPECT_EQ(partition, c.partition) << c.extension;
        EXPECT_EQ(check.FindPartitionByName(c.extension, nullptr), c.found) << c.extension;
    }
}

} // namespace
