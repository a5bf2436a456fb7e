/*
 * Checks how local files are compared with the records of an instrument partition before a
 * download: which are new, which are the same, which differ, and when the user is asked. The
 * fixture fills a stub command's sample partition, writes real container files into a temporary
 * folder and answers questions from a script. FindFile is tested for the match alone, CmpFile for
 * the decision on one file, and CmpFiles for a list sorted into files to download and files that
 * differ. The partition's flags decide whether name, date or checksum counts, so each test sets
 * them to suit.
 */
#include <gtest/gtest.h>

#include <wx/filename.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/cmpfiles.h"
#include "framework/filemanager/util/cmpfilesex.h"
#include "framework/filemanager/util/turnpacer.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "shared/crc/crc32.h"
#include "support/scriptedquestion.h"
#include "util_fixture.h"
#include "support/product.h"

using Kolm::FileManager::CLocalFile;
using Kolm::FileManager::CLocalFileCollection;
using Kolm::FileManager::CPartition;
using Kolm::FileManager::ICommand;
using Kolm::FileManager::SFileId;
using Kolm::FileManager::SQuestion;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SPartInfo;
using TestSupport::CScriptedQuestion;
namespace FM = Kolm::FileManager;
namespace Util = Kolm::FileManager::Util;
using namespace UtilTest;

namespace {

constexpr int kSampLib = 1; // its descriptor compares dates; its noun is "sample"
// A fixed base time; the tests give older and newer files as offsets in seconds from it.
const time_t kThen = 1600000000;

class CmpFilesTest : public ::testing::Test
{
protected:
    // Two records, one for each name that SetUp gives out.
    CmpFilesTest() : command(2) {}

    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(46, 90)), 0);
        const char* names[] = {"Program", "Samp Lib"};
        for (int i = 0; i < 2; ++i) {
            SPartInfo info;
            info.index = i;
            info.name = names[i];
            command.Records()[size_t(i)].SetInfo(info);
        }
        // Called once both records carry their index and name, since the product gets the command
        // with its partitions already described.
        Kolm::Product::GetCurrentProduct()->OrderPartitions(command);
    }

    // The sample partition with the given flag bytes set.
    void Flags(std::initializer_list<int> flags)
    {
        // Works on a copy of the current info and writes it back, so flags add up over several
        // calls in one test and none is ever cleared here.
        SPartInfo info = Record().GetInfo();
        for (int flag : flags)
            FM::SetPartInfoFlag(info, flag, true);
        Record().SetInfo(info);
    }
    CPartition& Record() { return command.Records()[kSampLib]; }

    // A local sample whose payload and modification time are given.
    wxString Local(const wxString& name, const std::vector<uint8_t>& payload, time_t modified)
    {
        const wxString path = dir.File(name + ".vsmp4");
        EXPECT_TRUE(WriteContainer(path, "vsmp", 0, 0, payload, 1, -1, 450));
        const wxDateTime when(modified);
        // Set after the container is written, because writing the file would give it the current
        // time again.
        EXPECT_TRUE(wxFileName(path).SetTimes(&when, &when, nullptr));
        return path;
    }

    // The same sample on the instrument.
    void OnInstrument(const wxString& name, const std::vector<uint8_t>& payload, time_t date, int location,
                      int size = -1)
    {
        CFile file(SFileId(kSampLib, 0, location));
        file.SetName(name);
        // A negative size stands for the payload's own length. Any other value gives a record
        // whose checksum fits the payload while its size does not.
        file.SetSize(size < 0 ? int(payload.size()) : size);
        file.SetCRC(Pryd::CRC::Crc32(payload.data(), payload.size()));
        file.SetDate(wxDateTime(date));
        ASSERT_TRUE(Record().AddFile(file));
    }

    // Keeps the order of the paths; tests rely on it when they fetch a file by position or expect
    // what was sorted before a stop.
    CLocalFileCollection Files(std::initializer_list<wxString> paths)
    {
        CLocalFileCollection files;
        for (const wxString& path : paths)
            files.AddFile(path);
        return files;
    }

    // Turns a collection into its names in order, so that one comparison checks both content and
    // sequence.
    static std::vector<wxString> Names(const CLocalFileCollection& files)
    {
        std::vector<wxString> names;
        for (size_t i = 0; i < files.GetCount(); ++i)
            names.push_back(files.GetAt(i)->GetName());
        return names;
    }

    CTempDir dir;
    FileManagerTest::CCommandStub command;
    // Stands in for the user: gives the scripted answers one by one and keeps each question for
    // inspection.
    CScriptedQuestion question;
};

// Both payloads are four bytes long, so the size cannot tell them apart and only the checksum can.
const std::vector<uint8_t> kA = {1, 2, 3, 4};
const std::vector<uint8_t> kB = {5, 6, 7, 8};

TEST_F(CmpFilesTest, UnchangedFilesAreLeftOutAndChangedOnesAsked)
{
    // Dates kept, checksums reported: a new date alone is no difference.
    Flags({FM::PartFlagDateCompare, FM::PartFlagFileCache});
    OnInstrument("Same", kA, kThen, 0);
    OnInstrument("Redated", kA, kThen, 1);
    OnInstrument("Changed", kA, kThen, 2);
    // Same agrees in everything, Redated is only 500 seconds newer, New has no record, and Changed
    // differs in content and date. Only Changed can lead to a question.
    const CLocalFileCollection files = Files({Local("Same", kA, kThen), Local("Redated", kA, kThen + 500),
                                              Local("New", kB, kThen), Local("Changed", kB, kThen + 500)});

    struct SCase
    {
        const char* what;
        int answer;
        int result;
        std::vector<wxString> toDownload;
        wxString summary;
    };
    // Same and Redated are left out in each case. Yes adds Changed to the download, so the summary
    // counts 2; No leaves it out as well, so it counts 3. Cancel ends the run without a summary,
    // but New, which stands before Changed in the list, has already been sorted in.
    const SCase cases[] = {
        {"yes",
         SQuestion::ButtonYes,
         0,
         {"New", "Changed"},
         "2 samples already exist in instrument and will not be downloaded."},
        {"no", SQuestion::ButtonNo, 0, {"New"}, "3 samples already exist in instrument and will not be downloaded."},
        {"cancel", SQuestion::ButtonCancel, ICommand::Cancelled, {"New"}, ""},
    };
    for (const SCase& c : cases) {
        // A new script for each case also empties the list of questions, so exactly one may be
        // found afterwards.
        question = CScriptedQuestion({c.answer});
        CLocalFileCollection toDownload, differing;
        Util::SCmpRes res;
        EXPECT_EQ(Util::CmpFiles(Record(), files, toDownload, differing, Util::AskReplace, res, question), c.result)
            << c.what;
        EXPECT_EQ(Names(toDownload), c.toDownload) << c.what;
        // A cancelled file is sorted nowhere.
        EXPECT_EQ(differing.GetCount(), c.result == 0 ? 1u : 0u) << c.what;
        EXPECT_EQ(res.summary, c.summary) << c.what;
        EXPECT_TRUE(res.asked) << c.what;
        ASSERT_EQ(question.asked.size(), 1u) << c.what;
        EXPECT_EQ(question.asked[0].text,
                  "The sample Changed does already exist in instrument, but its content "
                  "differs.\n\nDo you want to replace this file?");
        EXPECT_EQ(question.asked[0].caption, "Download");
        EXPECT_EQ(question.asked[0].buttons, SQuestion::ButtonYes | SQuestion::ButtonNo | SQuestion::ButtonCancel);
        EXPECT_EQ(question.asked[0].icon, SQuestion::IconQuestion);
    }

    // Without asking every differing file is replaced.
    question = CScriptedQuestion();
    CLocalFileCollection toDownload, differing;
    Util::SCmpRes res;
    EXPECT_EQ(Util::CmpFiles(Record(), files, toDownload, differing, Util::ReplaceSilently, res, question), 0);
    EXPECT_EQ(Names(toDownload), (std::vector<wxString>{"New", "Changed"}));
    EXPECT_FALSE(res.asked);
    EXPECT_TRUE(question.asked.empty());

    Util::SCmpFileRes one;
    // Position 3 is Changed. The caption passed here reappears as that of the question box when
    // one is shown, as the answers below check.
    EXPECT_EQ(Util::CmpFile(Record(), files.GetAt(3), "Bank Download", Util::ReplaceSilently, one, question), 0);
    EXPECT_EQ(one.action, 0x3);
    // The flags are a sum of findings: a record of that name exists, its content differs (kA
    // there, kB here), and the local file is 500 seconds newer.
    EXPECT_EQ(one.findFlags, Util::SFindRes::Found | Util::SFindRes::Content | Util::SFindRes::Newer);
    EXPECT_EQ(one.id, SFileId(kSampLib, 0, 2));

    // One file, each answer; a box closed without a choice cancels.
    struct SAnswer
    {
        std::vector<int> script;
        int result;
        int action;
    };
    // No gives UpToDate here, while the list above returned 0 for the same answer because New was
    // still to be downloaded.
    const SAnswer answers[] = {
        {{SQuestion::ButtonYes}, 0, 0x3},
        {{SQuestion::ButtonNo}, ICommand::UpToDate, 0},
        {{SQuestion::ButtonCancel}, ICommand::Cancelled, 0},
        {{}, ICommand::Cancelled, 0},
    };
    for (const SAnswer& a : answers) {
        question = CScriptedQuestion(a.script);
        int asked = 0;
        // Cleared so that an action left by the answer before cannot pass for this one's.
        one = Util::SCmpFileRes();
        EXPECT_EQ(Util::CmpFile(Record(), files.GetAt(3), "Bank Download", Util::AskReplace, one, question, &asked),
                  a.result);
        EXPECT_EQ(one.action, a.action);
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(question.asked.size(), 1u);
        EXPECT_EQ(question.asked[0].caption, "Bank Download");
    }
}

// With dates compared but no checksums reported, equal content is not recognised: both files hold
// the instrument's payload, yet each leads to a question.
TEST_F(CmpFilesTest, WithoutChecksumsTheDateDecides)
{
    Flags({FM::PartFlagDateCompare});
    OnInstrument("Aged", kA, kThen, 0);
    OnInstrument("Fresh", kA, kThen, 1);
    // One minute older and one minute newer than the record, to reach both wordings of the
    // question.
    const CLocalFileCollection files = Files({Local("Aged", kA, kThen - 60), Local("Fresh", kA, kThen + 60)});
    question = CScriptedQuestion({SQuestion::ButtonNo, SQuestion::ButtonNo});
    CLocalFileCollection toDownload, differing;
    Util::SCmpRes res;
    // Both files were declined and nothing is left to download, which makes the result UpToDate
    // rather than 0.
    EXPECT_EQ(Util::CmpFiles(Record(), files, toDownload, differing, Util::AskReplace, res, question),
              ICommand::UpToDate);
    ASSERT_EQ(question.asked.size(), 2u);
    EXPECT_EQ(question.asked[0].text,
              "The sample Aged does already exist in instrument. The file you are downloading "
              "is older than the one in the instrument.\n\nDo you want to replace this file?");
    EXPECT_EQ(question.asked[1].text,
              "The sample Fresh does already exist in instrument. The file you are downloading "
              "is newer than the one in the instrument.\n\nDo you want to replace this file?");
    EXPECT_EQ(res.summary, "2 samples already exist in instrument and will not be downloaded.");
    // Declined files still count as differing; that list tells what differs, not what will be
    // replaced.
    EXPECT_EQ(differing.GetCount(), 2u);
}

TEST_F(CmpFilesTest, WhereNamesAreNotIndexedOnlyNameAndChecksumTogetherMatch)
{
    const wxString same = Local("Pad", kA, kThen);
    const wxString other = Local("Lead", kB, kThen);
    // Both records carry the checksum of kA, so for the local Pad the name has to pick location 3
    // over location 4. The local Lead holds kB and shares only its name with a record.
    OnInstrument("Pad", kA, kThen, 3);
    OnInstrument("Lead", kA, kThen, 4);

    // Without checksum matching nothing matches: every file is new.
    Flags({FM::PartFlagNamesNotUnique, FM::PartFlagFileCache});
    Util::SFindRes found;
    // Finding no match is no failure: the call returns true, and flags of 0 say that the file is
    // new.
    EXPECT_TRUE(Util::FindFile(Record(), CLocalFile::Create(same), found));
    EXPECT_EQ(found.flags, 0);

    Flags({FM::PartFlagNamesNotUnique, FM::PartFlagFileCache, FM::PartFlagChecksumCompare});
    // Reset before each look-up so that no flag or id of the previous one remains.
    found = Util::SFindRes();
    EXPECT_TRUE(Util::FindFile(Record(), CLocalFile::Create(same), found));
    EXPECT_EQ(found.flags, Util::SFindRes::Found);
    EXPECT_EQ(found.id, SFileId(kSampLib, 0, 3));
    found = Util::SFindRes();
    EXPECT_TRUE(Util::FindFile(Record(), CLocalFile::Create(other), found));
    // The name alone is not enough here, so Lead counts as another file and not as a changed one.
    EXPECT_EQ(found.flags, 0);
}

// The comparison of restores, backup updates and bundle downloads: only the
// same size and checksum make the same file; dates never do.
TEST_F(CmpFilesTest, TheSameFileHasTheSameSizeAndChecksumWhateverTheDates)
{
    OnInstrument("Same", kA, kThen, 0);
    OnInstrument("Redated", kA, kThen, 1);
    OnInstrument("Changed", kA, kThen, 2);
    // The checksum is that of the four bytes in kA but the size is given as 40, which shows that
    // an equal checksum does not suffice.
    OnInstrument("Resized", kA, kThen, 3, 40);
    struct SCase
    {
        const char* name;
        const std::vector<uint8_t>& payload;
        time_t modified;
        // An initializer_list does not own its elements. The cases therefore take named lists,
        // which live as long as the array does.
        std::initializer_list<int> flags; // of the partition
        int found;
    };
    // Found alone means the same file; Found with Content means that the name is taken by a file
    // that is not the same.
    const int same = Util::SFindRes::Found;
    const int other = Util::SFindRes::Found | Util::SFindRes::Content;
    const std::initializer_list<int> flash = {FM::PartFlagDateCompare, FM::PartFlagFileCache};
    const std::initializer_list<int> noChecksum = {FM::PartFlagDateCompare};
    // Where names may repeat, a file of the same name with another checksum is not reported as
    // found at all, hence the 0 for Changed in the last case.
    const std::initializer_list<int> byPlace = {FM::PartFlagNamesNotUnique, FM::PartFlagFileCache};
    const SCase cases[] = {
        {"Same", kA, kThen, flash, same},
        {"Redated", kA, kThen + 86400, flash, same},
        {"Changed", kB, kThen, flash, other}, // the same date to the second
        {"Resized", kA, kThen, flash, other},
        {"Same", kA, kThen, noChecksum, other}, // nothing proves it the same
        {"Same", kA, kThen + 60, byPlace, same},
        {"Changed", kB, kThen, byPlace, 0}, // another file: downloaded beside it
    };
    // Clears every flag before setting the given ones. Flags only adds, so without this the case
    // without checksums would still carry the file cache flag of the case before it.
    const auto only = [this](std::initializer_list<int> flags) {
        SPartInfo info = Record().GetInfo();
        for (int flag = 0; flag < FM::PartFlagCount; ++flag)
            FM::SetPartInfoFlag(info, flag, false);
        Record().SetInfo(info);
        Flags(flags);
    };
    for (const SCase& c : cases) {
        only(c.flags);
        Util::SFindRes found;
        // Each case writes its local file anew under the same path, so content and date are those
        // of the case and not of an earlier one.
        EXPECT_TRUE(Util::FindFile(Record(), CLocalFile::Create(Local(c.name, c.payload, c.modified)), found,
                                   Util::EMatch::Same))
            << c.name << ": " << found.error;
        EXPECT_EQ(found.flags, c.found) << c.name;
    }

    // A download that replaces what is not the same leaves out only the
    // same files, without asking.
    only(flash);
    const CLocalFileCollection files = Files({Local("Same", kA, kThen), Local("Redated", kA, kThen + 500),
                                              Local("Changed", kB, kThen), Local("New", kB, kThen)});
    question = CScriptedQuestion();
    CLocalFileCollection toDownload, differing;
    Util::SCmpRes res;
    // The script is empty and must stay unused: Changed is replaced without a question although
    // its date equals the record's.
    EXPECT_EQ(Util::CmpFiles(Record(), files, toDownload, differing, Util::ReplaceUnlessSame, res, question), 0);
    EXPECT_EQ(Names(toDownload), (std::vector<wxString>{"Changed", "New"}));
    EXPECT_EQ(Names(differing), (std::vector<wxString>{"Changed"}));
    // The 2 are Same and Redated; being 500 seconds newer does not bring Redated into the
    // download.
    EXPECT_EQ(res.summary, "2 samples already exist in instrument and will not be downloaded.");
    EXPECT_TRUE(question.asked.empty());

    // With the window given a turn before every file, as a restore's
    // comparison of a large partition does, the decisions are the same.
    size_t turns = 0;
    const size_t records = Record().GetFileCount();
    // The pacer is not handed to CmpFiles; that it exists during the call is enough for its turns
    // to be counted. With an interval of zero no turn is held back, so the four files give four
    // turns.
    Util::CTurnPacer pacer(
        [&] {
            ++turns;
            // Runs in the middle of the comparison and checks that the partition still holds as
            // many records as before it.
            EXPECT_EQ(Record().GetFileCount(), records);
        },
        std::chrono::milliseconds(0));
    // Separate outputs, so that the paced run can be held against the one without turns.
    CLocalFileCollection pacedDownload, pacedDiffering;
    Util::SCmpRes paced;
    EXPECT_EQ(Util::CmpFiles(Record(), files, pacedDownload, pacedDiffering, Util::ReplaceUnlessSame, paced, question),
              0);
    EXPECT_EQ(turns, files.GetCount());
    EXPECT_EQ(Names(pacedDownload), Names(toDownload));
    EXPECT_EQ(Names(pacedDiffering), Names(differing));
    EXPECT_EQ(paced.summary, res.summary);
}

TEST_F(CmpFilesTest, OnlyThisRunIsSummedUp)
{
    Flags({FM::PartFlagDateCompare, FM::PartFlagFileCache});
    OnInstrument("Same", kA, kThen, 0);
    const CLocalFileCollection files = Files({Local("Same", kA, kThen)});
    // Files from an earlier run already in the output.
    CLocalFileCollection toDownload = Files({Local("Earlier", kB, kThen), Local("Before", kB, kThen)});
    CLocalFileCollection differing;
    Util::SCmpRes res;
    // UpToDate although the output holds two files: only what this run adds is counted, and Same
    // adds nothing.
    EXPECT_EQ(Util::CmpFiles(Record(), files, toDownload, differing, Util::AskReplace, res, question),
              ICommand::UpToDate);
    // A single file is named in the summary, where several are only counted.
    EXPECT_EQ(res.summary, "The sample \"Same\" already exists in instrument and will not be downloaded.");
    EXPECT_FALSE(res.asked);
    EXPECT_EQ(toDownload.GetCount(), 2u);

    // A comparator for which the comparison does not count downloads it anyway.
    struct CNever : Util::ICmpFilesEx
    {
        // Refuses every comparison and notes the id it was asked about, which is that of the
        // instrument's record.
        bool Counts(const SFileId& id) override
        {
            seen.push_back(id);
            return false;
        }
        std::vector<SFileId> seen;
    } never;
    // Cleared so that the empty summary below comes from this run and not from the one before.
    res = Util::SCmpRes();
    EXPECT_EQ(Util::CmpFilesWith(never, Record(), files, toDownload, differing, Util::AskReplace, res, question), 0);
    // The two earlier files plus Same, which is downloaded because its match was not allowed to
    // count.
    EXPECT_EQ(toDownload.GetCount(), 3u);
    EXPECT_EQ(res.summary, "");
    // Asked once for the one matching file, at partition 1, bank 0, location 0.
    EXPECT_EQ(never.seen, std::vector<SFileId>{SFileId(kSampLib, 0, 0)});
}

TEST_F(CmpFilesTest, UnreadableLocalFilesEndTheComparison)
{
    Flags({FM::PartFlagFileCache, FM::PartFlagChecksumCompare});
    const wxString broken = Local("Broken", kA, kThen);
    std::vector<uint8_t> bytes = ReadBytes(broken);
    bytes[4] = 9; // a container header version this program does not know
    ASSERT_TRUE(WriteBytes(broken, bytes));
    // A readable file comes first, then a path to which nothing was written, then the container
    // with the altered header.
    const CLocalFileCollection files = Files({Local("New", kA, kThen), dir.File("Gone.vsmp4"), broken});

    CLocalFileCollection toDownload, differing;
    Util::SCmpRes res;
    // The comparison stops at Gone. New was sorted in before that and stays in the output, so the
    // caller has to go by the result and not by the list.
    EXPECT_EQ(Util::CmpFiles(Record(), files, toDownload, differing, Util::AskReplace, res, question),
              ICommand::LocalFileError);
    EXPECT_EQ(Names(toDownload), std::vector<wxString>{"New"});

    Util::SCmpFileRes one;
    // Compared singly, each bad file gives its own reason: missing for this one, not openable for
    // Broken.
    EXPECT_EQ(Util::CmpFile(Record(), files.GetAt(1), "Download", Util::AskReplace, one, question),
              ICommand::LocalFileError);
    EXPECT_EQ(one.error, "Local file does not exist");
    one = Util::SCmpFileRes();
    EXPECT_EQ(Util::CmpFile(Record(), files.GetAt(2), "Download", Util::AskReplace, one, question),
              ICommand::LocalFileError);
    // Only the beginning is fixed; the reason that follows the colon is left open.
    EXPECT_TRUE(one.error.StartsWith("Unable to open file Broken.vsmp4: ")) << one.error;
}

} // namespace

namespace {

// A restore compares a whole folder of files whose meta data was read
// beforehand: one gone from the folder since is still refused as missing,
// among enough others for the folder to be read whole.
TEST_F(CmpFilesTest, AFileGoneFromALargeFolderIsStillMissing)
{
    Flags({FM::PartFlagFileCache, FM::PartFlagChecksumCompare});
    CLocalFileCollection files;
    for (int i = 0; i < 48; ++i) {
        files.AddFile(Local(wxString::Format("File%02d", i), kA, kThen));
        // Reads the meta data while the file is still there, so the removal below comes after the
        // collection has already seen it.
        ASSERT_NE(files.GetAt(size_t(i))->GetMetaData(), nullptr);
    }
    // The file at position 40 has 40 files before it, numbered 0 to 39.
    ASSERT_TRUE(wxRemoveFile(files.GetAt(40)->GetFullPath()));

    CLocalFileCollection toDownload, differing;
    Util::SCmpRes res;
    EXPECT_EQ(Util::CmpFiles(Record(), files, toDownload, differing, Util::ReplaceUnlessSame, res, question),
              ICommand::LocalFileError);
    // The partition has no records, so all files before the missing one are new and sorted in: 40.
    // The seven after it are not reached.
    EXPECT_EQ(toDownload.GetCount(), 40u);
}

} // namespace
