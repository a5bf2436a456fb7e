/*
 * Checks the links by which a program names the pianos and samples it uses, by file name or by
 * location. CDepInfo resolves a single link against the stub command's partitions into a display
 * text, a target file or a yes or no. CDepWalker works on whole lists: it splits a file's links
 * into found and missing, finds the users of a file, and plans how links follow files that move or
 * swap. Both read the records the fixture fills, so a test adds its programs first and then asks.
 * The last test changes the records step by step and compares the walker's users with a plain walk
 * over all links.
 */
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/depentries.h"
#include "framework/filemanager/util/knownnametable.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/depinfo.h"
#include "framework/filemanager/util/depwalker.h"
#include "framework/filesystem/stringhash.h"

using Kolm::FileManager::CPartition;
using Kolm::FileManager::KnownNameTable;
using Kolm::FileManager::Util::CDepInfo;
using Kolm::FileManager::Util::CDepWalker;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SDepSpec;
using Kolm::Protocol::FileTransfer::SFileId;
using Kolm::Protocol::FileTransfer::SPartInfo;
namespace FM = Kolm::FileManager;

namespace {

using FileManagerTest::ByLocation;
using FileManagerTest::ByName;

// Used both as partition numbers in file ids and as positions in the command's records, so the
// order must match the names in the fixture.
enum { Programs = 0, Pianos = 1, Samples = 2 };

// Builds a record with its links. A dependency state of 0, the default, means that the list has
// been read; the tests pass 1 for a program whose links are not known yet.
CFile File(int partition, int bank, int location, const wxString& name, std::vector<SDepSpec> deps = {},
           int depState = 0)
{
    CFile file(SFileId(partition, bank, location));
    file.SetName(name);
    file.SetDependencies(deps);
    file.SetDependencyState(depState);
    return file;
}

// Programs (with dependency lists), pianos and sample libraries.
class DepFixture : public ::testing::Test
{
protected:
    DepFixture() : command(3)
    {
        const char* names[] = {"Program", "Piano", "Samp Lib"};
        for (int i = 0; i < 3; ++i) {
            SPartInfo info;
            info.index = i;
            info.name = names[i];
            // Only the programs are marked as carrying dependency lists. The samples below have
            // links as well, but without the flag they do not count as users.
            FM::SetPartInfoFlag(info, FM::PartFlagDependencies, i == Programs);
            Record(i).SetInfo(info);
        }
        Record(Pianos).AddFile(File(Pianos, 0, 0, "Grand A"));
        Record(Pianos).AddFile(File(Pianos, 0, 1, "Grand A")); // a second file of the same name
        // 127 characters are the longest name that fits a link's 128-byte field together with its
        // terminating zero.
        Record(Pianos).AddFile(File(Pianos, 1, 2, std::string(127, 'L')));
        // Strings links to a piano that exists and Choir to one that does not, which gives one
        // valid and one invalid target for the tests of nested links.
        Record(Samples).AddFile(File(Samples, 0, 3, "Strings", {ByName(Pianos, 0, "Grand A")}));
        Record(Samples).AddFile(File(Samples, 0, 5, "Choir", {ByName(Pianos, 0, "Gone")}));
    }

    CPartition& Record(int index) { return command.Records()[static_cast<size_t>(index)]; }

    FileManagerTest::CCommandStub command;
};

} // namespace

TEST_F(DepFixture, Texts)
{
    // Taught before the cases run, so that a link which carries only the hash can be shown by
    // name. The hash plus one serves as a value with no learned name.
    ASSERT_TRUE(KnownNameTable::GetInstance()->AddName(0, "Night Grand"));
    const uint32_t learned = Kolm::FileSystem::StringHash("Night Grand");
    // The status decides first: 0 is present, 1 missing, 3 means no file is linked, and anything
    // else gives an error text. Places are shown counting from one, so bank 0, location 4 reads
    // "(1:5 is empty)".
    struct
    {
        const char* label;
        SDepSpec dep;
        // Selects the table of learned names: the same link gives "Night Grand" with "Piano" and
        // "(Unknown)" with "Program".
        const char* partitionName;
        // Appears only in the text for no linked file; when empty, that text becomes "(No )".
        const char* noun;
        std::string text;
    } cases[] = {
        {"present by name", ByName(Pianos, 0, "Grand A"), "Piano", "piano", "Grand A"},
        {"missing, learned name", ByName(Pianos, 1, "", learned), "Piano", "piano", "Night Grand"},
        {"missing, unknown hash", ByName(Pianos, 1, "", learned + 1), "Piano", "piano", "(Unknown)"},
        {"missing, no table for the partition", ByName(Pianos, 1, "", learned), "Program", "piano", "(Unknown)"},
        {"missing, wrong table", ByName(Samples, 1, "", learned), "Samp Lib", "sample", "(Unknown)"},
        {"none", ByName(Pianos, 3, "x"), "Piano", "piano", "(No piano)"},
        {"none, no noun", ByName(Pianos, 3, "x"), "Piano", "", "(No )"},
        {"other status", ByName(Pianos, 7, "x"), "Piano", "piano", "ERROR: Status 7"},
        {"present by location", ByLocation(Pianos, 0, 0, 1), "Piano", "piano", "Grand A"},
        {"present by location, empty", ByLocation(Pianos, 0, 0, 4), "Piano", "piano", "(1:5 is empty)"},
        {"present by location, no such partition", ByLocation(40, 0, 0, 4), "", "piano", "(1:5 is empty)"},
        {"present by location, partition -1", ByLocation(-1, 0, 2, 0), "", "piano", "(3:1 is empty)"},
        {"missing by location", ByLocation(Pianos, 1, 0, 0), "Piano", "piano", "(1:1 is empty)"},
        {"none by location", ByLocation(Pianos, 3, 0, 0), "Piano", "piano", "(No piano)"},
        {"other status by location", ByLocation(Pianos, 9, 0, 0), "Piano", "piano", "ERROR: Status 9"},
    };
    for (const auto& c : cases) {
        const CDepInfo info(&command, c.dep, c.partitionName, c.noun);
        EXPECT_EQ(info.GetText().ToStdString(), c.text) << c.label;
    }
    SDepSpec odd = ByName(Pianos, 0, "Grand A");
    // Neither a link by name nor one by location; the text then reports the type itself, although
    // the name would match a piano.
    odd.depType = 2;
    EXPECT_EQ(CDepInfo(&command, odd, "Piano", "piano").GetText(), "ERROR: Unknown dep type: 2");
}

TEST_F(DepFixture, FindTargetAndItsState)
{
    CFile* target = nullptr;
    EXPECT_TRUE(CDepInfo(&command, ByName(Pianos, 0, "Grand A"), "Piano", "").FindTarget(&target));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetName(), "Grand A");
    EXPECT_TRUE(CDepInfo(&command, ByLocation(Samples, 0, 0, 3), "Samp Lib", "").FindTarget(&target));
    EXPECT_EQ(target->GetName(), "Strings");

    // Links that lead nowhere. Partition 3 is the first number past the end, 40 lies far outside
    // and -1 below; all must be refused without touching a record. A link reported missing is not
    // looked up either, even though Grand A exists.
    struct
    {
        const char* label;
        SDepSpec dep;
    } none[] = {
        {"missing status", ByName(Pianos, 1, "Grand A")}, {"name not there", ByName(Pianos, 0, "Upright")},
        {"partition 40", ByName(40, 0, "Grand A")},       {"partition -1", ByName(-1, 0, "Grand A")},
        {"partition = count", ByLocation(3, 0, 0, 0)},    {"empty location", ByLocation(Pianos, 0, 5, 5)},
    };
    for (const auto& c : none) {
        // A non-null value that no look-up could return. It is only compared, never followed.
        target = reinterpret_cast<CFile*>(&command); // must be cleared
        EXPECT_FALSE(CDepInfo(&command, c.dep, "", "").FindTarget(&target)) << c.label;
        EXPECT_EQ(target, nullptr) << c.label;
    }

    // A name filling all 128 bytes is read as its first 127.
    SDepSpec full = ByName(Pianos, 0, "");
    // Leaves no terminating zero in the field, so reading the name has to stop by length.
    std::memset(full.name, 'L', sizeof full.name);
    EXPECT_EQ(CDepInfo::NameOf(full), wxString(std::string(127, 'L')));
    // The target may be null when only the answer is wanted.
    EXPECT_TRUE(CDepInfo(&command, full, "Piano", "").FindTarget(nullptr));

    // Valid only when the target's own dependencies are there too.
    EXPECT_TRUE(CDepInfo(&command, ByLocation(Samples, 0, 0, 3), "", "").IsTargetValid());
    // Choir itself is at location 5, but its piano "Gone" is not there, so it does not count as
    // valid.
    EXPECT_FALSE(CDepInfo(&command, ByLocation(Samples, 0, 0, 5), "", "").IsTargetValid());
    // Nothing is stored at location 7, so there is no target to be valid.
    EXPECT_FALSE(CDepInfo(&command, ByLocation(Samples, 0, 0, 7), "", "").IsTargetValid());

    // Answers for the partition and not for the file: no program called x exists here, yet the
    // result is true. A status of 3 or a partition outside the list gives false.
    EXPECT_TRUE(CDepInfo(&command, ByName(Programs, 0, "x"), "", "").TargetHasDependencies());
    EXPECT_FALSE(CDepInfo(&command, ByName(Pianos, 0, "x"), "", "").TargetHasDependencies());
    EXPECT_FALSE(CDepInfo(&command, ByName(Programs, 3, "x"), "", "").TargetHasDependencies());
    EXPECT_FALSE(CDepInfo(&command, ByName(-1, 0, "x"), "", "").TargetHasDependencies());
    EXPECT_FALSE(CDepInfo(&command, ByName(40, 0, "x"), "", "").TargetHasDependencies());
    // Being valid does not mean being found. The link to x counts although no such piano exists;
    // only the status for no linked file makes it invalid.
    EXPECT_TRUE(CDepInfo(&command, ByName(Pianos, 0, "x"), "", "").IsValid());
    EXPECT_FALSE(CDepInfo(&command, ByName(Pianos, 3, "x"), "", "").IsValid());
}

// Links carry their names in the instrument's 8-bit code page; the look-up
// finds the file whose name is the same text, one link after another.
TEST_F(DepFixture, LinksByNameFindTheSameTextOneAfterAnother)
{
    Record(Pianos).AddFile(File(Pianos, 2, 0, wxString::FromUTF8("Fl\xC3\xBCgel")));
    // The euro sign is U+20AC and lies outside Latin-1, while the code page has it at byte 0x80.
    // Copying bytes to characters one to one would miss this name.
    Record(Pianos).AddFile(File(Pianos, 2, 1, wxString::FromUTF8("\xE2\x82\xACuro Grand")));
    // Also the beginning of "Grand A", so a look-up that compares only part of a name would give
    // itself away.
    Record(Pianos).AddFile(File(Pianos, 2, 2, "Grand"));
    const std::string full(127, 'L');
    // The order matters: shorter names follow longer ones and ASCII follows code-page letters, so
    // anything left over from the previous link would spoil the next result.
    struct
    {
        const char* label;
        std::string bytes; // as the instrument sends them
        bool found;
        const char* name; // UTF-8
    } cases[] = {
        {"longer name first", "Grand A", true, "Grand A"},
        {"shorter name after a longer one", "Grand", true, "Grand"},
        {"a prefix of a name", "Gran", false, ""},
        {"code-page letter", "Fl\xFCgel", true, "Fl\xC3\xBCgel"},
        {"code-page sign outside Latin-1", "\x80uro Grand", true, "\xE2\x82\xACuro Grand"},
        {"ASCII after a code-page name", "Grand", true, "Grand"},
        {"the same letter in UTF-8 bytes", "Fl\xC3\xBCgel", false, ""},
        {"the letter's ASCII look-alike", "Flugel", false, ""},
        {"127 bytes", full, true, full.c_str()},
    };
    // One walker serves all cases, so whatever it keeps between look-ups is put to the test as
    // well.
    const CDepWalker walker(&command);
    for (const auto& c : cases) {
        const SDepSpec dep = ByName(Pianos, c.bytes.c_str());
        CFile* target = nullptr;
        EXPECT_EQ(CDepInfo(&command, dep, "", "").FindTarget(&target), c.found) << c.label;
        EXPECT_EQ(target ? target->GetName() : wxString(), wxString::FromUTF8(c.name)) << c.label;
        // A program with just this one link must get the same answer from the walker as the link
        // gives by itself.
        EXPECT_EQ(walker.AllLinksFound(File(Programs, 0, 0, "Song", {dep}), true), c.found) << c.label;
    }
}

TEST_F(DepFixture, DependenciesSplitIntoFoundAndMissing)
{
    const CDepWalker walker(&command);
    std::vector<SDepSpec> found, missing;
    // One link of each kind: none set, present by name, reported present but absent, present by
    // location, and reported missing.
    const CFile program = File(Programs, 0, 0, "Song",
                               {ByName(Pianos, 3, ""), ByName(Pianos, 0, "Grand A"), ByName(Samples, 0, "Brass"),
                                ByLocation(Samples, 0, 0, 5), ByName(Samples, 1, "", 77)});
    EXPECT_EQ(walker.GetDependencies(program, found, missing), 0);
    // A link with status 3 lacks nothing and goes with the found ones. Choir at location 5 is
    // found too, although its own piano is missing, because the split looks only at the program's
    // direct links.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].status, 3);
    EXPECT_STREQ(found[1].name, "Grand A");
    EXPECT_EQ(found[2].location, 5);
    ASSERT_EQ(missing.size(), 2u);
    // Brass was reported present, but no such sample is recorded. The look-up decides here and not
    // the status alone.
    EXPECT_STREQ(missing[0].name, "Brass");
    EXPECT_EQ(missing[1].status, 1);

    // A partition outside the list stops the walk; what came before stays.
    for (int partition : {40, 3, -1}) {
        std::vector<SDepSpec> a, m;
        // A result of 2 tells a bad partition number from links that are merely missing; the bad
        // link goes into neither list.
        EXPECT_EQ(walker.GetDependencies(File(Programs, 0, 1, "P", {ByName(partition, 0, "Grand A")}), a, m), 2);
        EXPECT_TRUE(a.empty());
        EXPECT_TRUE(m.empty());
        EXPECT_EQ(walker.GetDependencies(
                      File(Programs, 0, 1, "P",
                           {ByName(Pianos, 0, "Grand A"), ByName(partition, 0, "x"), ByName(Pianos, 0, "Grand A")}),
                      a, m),
                  2);
        // Of the three links only the first is kept. The bad one in the middle ends the walk, so
        // the good one after it is not added.
        EXPECT_EQ(a.size(), 1u);
    }
}

TEST_F(DepFixture, UsersMatchByNameAmongReadLists)
{
    // P1, P2 and P6 use a Grand A. P3 is left out because its list is not read, P4 names another
    // piano, and P5 has status 3, for which the name it still carries does not count.
    Record(Programs).AddFile(File(Programs, 0, 0, "P1", {ByName(Samples, 0, "Strings"), ByName(Pianos, 0, "Grand A")}));
    Record(Programs).AddFile(File(Programs, 0, 1, "P2", {ByName(Pianos, 0, "Grand A")}));
    Record(Programs).AddFile(File(Programs, 0, 2, "P3", {ByName(Pianos, 0, "Grand A")}, 1)); // not read yet
    Record(Programs).AddFile(File(Programs, 0, 3, "P4", {ByName(Pianos, 0, "Upright")}));
    Record(Programs).AddFile(File(Programs, 0, 4, "P5", {ByName(Pianos, 3, "Grand A")}));
    Record(Programs).AddFile(File(Programs, 1, 0, "P6", {ByLocation(Pianos, 0, 0, 1)}));
    const CDepWalker walker(&command);

    // Both files named "Grand A" have the same users (the by-location use
    // names the second one, and matches the first by its name too).
    const std::vector<SFileId> expected = {SFileId(Programs, 0, 0), SFileId(Programs, 0, 1), SFileId(Programs, 1, 0)};
    for (const SFileId& piano : {SFileId(Pianos, 0, 0), SFileId(Pianos, 0, 1)}) {
        std::vector<SFileId> users;
        EXPECT_EQ(walker.GetUsers(piano, users), 0);
        EXPECT_EQ(users, expected);
    }
    // Samples are no users: their partition carries no dependency lists.
    std::vector<SFileId> users;
    EXPECT_EQ(walker.GetUsers(SFileId(Samples, 0, 3), users), 0);
    EXPECT_EQ(users, std::vector<SFileId>{SFileId(Programs, 0, 0)});

    for (const SFileId& absent : {SFileId(Pianos, 9, 9), SFileId(40, 0, 0), SFileId(-1, 0, 0)}) {
        // Filled beforehand to show that a refused call leaves the caller's list as it was.
        std::vector<SFileId> none = {SFileId(Programs, 7, 7)};
        EXPECT_EQ(walker.GetUsers(absent, none), 2);
        EXPECT_EQ(none.size(), 1u);
    }
}

TEST_F(DepFixture, LinksByLocationFollowMovedAndSwappedFiles)
{
    // Three links in fixed positions: entry 0 by location, entry 1 to the same file by name, and
    // entry 2 with no file. Only entry 0 depends on where the file lies.
    Record(Programs).AddFile(File(
        Programs, 0, 0, "P1", {ByLocation(Samples, 0, 0, 3), ByName(Samples, 0, "Strings"), ByName(Pianos, 3, "")}));
    Record(Programs).AddFile(File(Programs, 0, 1, "P2", {ByLocation(Samples, 0, 0, 5)}));
    Record(Programs).AddFile(File(Programs, 0, 2, "P3", {ByLocation(Samples, 0, 0, 3)}, 1)); // not read yet
    Record(Programs).AddFile(File(Programs, 0, 4, "P4", {ByLocation(Samples, 1, 0, 3)}));    // reported missing
    const CDepWalker walker(&command);

    // Who finds the file now, by either kind of link.
    const auto links = walker.GetLinksTo({SFileId(Samples, 0, 3)});
    // One result for each link and not for each user, so P1 appears twice. P3 is not read yet and
    // P4's link is reported missing; neither is listed.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].user, SFileId(Programs, 0, 0));
    EXPECT_EQ(links[0].entry, 0u);
    EXPECT_TRUE(links[0].byLocation);
    EXPECT_EQ(links[1].entry, 1u);
    EXPECT_FALSE(links[1].byLocation);
    const wxArrayString names = walker.UserNames(links);
    // P1 has two links to the file but is named once.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "P1");

    // What a rewrite should do: which program, which position in its list of links, and the place
    // that link must then point to.
    struct Expected
    {
        SFileId user;
        size_t entry;
        SFileId place;
    };
    const struct
    {
        const char* label;
        // Paired by position: the file at from[i] goes to to[i], and with swap the one at to[i]
        // comes back to from[i].
        std::vector<SFileId> from, to;
        bool swap;
        std::vector<Expected> rewritten;
    } cases[] = {
        {"move",
         {SFileId(Samples, 0, 3)},
         {SFileId(Samples, 1, 0)},
         false,
         {{SFileId(Programs, 0, 0), 0, SFileId(Samples, 1, 0)}}},
        {"swap",
         {SFileId(Samples, 0, 3)},
         {SFileId(Samples, 0, 5)},
         true,
         {{SFileId(Programs, 0, 0), 0, SFileId(Samples, 0, 5)}, {SFileId(Programs, 0, 1), 0, SFileId(Samples, 0, 3)}}},
        {"a file nobody uses", {SFileId(Pianos, 1, 2)}, {SFileId(Pianos, 1, 3)}, false, {}},
    };
    for (const auto& c : cases) {
        // Only a plan; the records stay as they are. That is why each case can start from the same
        // state and the checks below can still read the old links and the old places.
        const auto rewrites = walker.PlanFollow(c.from, c.to, c.swap);
        ASSERT_EQ(rewrites.size(), c.rewritten.size()) << c.label;
        for (size_t i = 0; i < rewrites.size(); ++i) {
            const Expected& e = c.rewritten[i];
            EXPECT_EQ(rewrites[i].user, e.user) << c.label;
            CFile* user = nullptr;
            ASSERT_EQ(Record(Programs).GetFile(e.user, &user), 0) << c.label;
            EXPECT_EQ(rewrites[i].name, user->GetName()) << c.label;
            // Only the link to the moved file changes; it names what it finds.
            const std::vector<SDepSpec>& before = user->GetDependencies();
            // A rewrite carries the complete list of links, unchanged ones included, so that it
            // can replace the program's list as a whole.
            ASSERT_EQ(rewrites[i].dependencies.size(), before.size()) << c.label;
            for (size_t k = 0; k < before.size(); ++k) {
                const SDepSpec& now = rewrites[i].dependencies[k];
                // Covers the link by name too: moving a file does not change its name, so that
                // link needs no rewrite.
                if (k != e.entry) {
                    EXPECT_TRUE(now.status == before[k].status && now.depType == before[k].depType &&
                                now.partition == before[k].partition && now.bank == before[k].bank &&
                                now.location == before[k].location &&
                                CDepInfo::NameOf(now) == CDepInfo::NameOf(before[k]))
                        << c.label << " entry " << k;
                    continue;
                }
                EXPECT_EQ(now.status, 0) << c.label;
                EXPECT_EQ(SFileId(now.partition, now.bank, now.location), e.place) << c.label;
                CFile* target = nullptr;
                // Finds the file that will lie at the new place by its present one. In the swap,
                // P1's link goes to 0:5, where the file from 0:3 will be, so it must carry the
                // name Strings; P2's link goes to 0:3 and must carry Choir.
                ASSERT_EQ(Record(Samples).GetFile(c.from[0] == e.place ? c.to[0] : c.from[0], &target), 0);
                EXPECT_EQ(CDepInfo::NameOf(now), target->GetName()) << c.label;
            }
        }
    }
    EXPECT_EQ(CDepWalker::NameList(wxArrayString()), "");
    wxArrayString many;
    for (const char* name : {"A", "B", "C"})
        many.push_back(name);
    // The limit is the number of names written out; the rest is counted, here 3 - 2 = 1.
    EXPECT_EQ(CDepWalker::NameList(many, 2), "\"A\", \"B\" and 1 more");
}

namespace {

// Who uses a file by a walk over every link of every user, as a status text
// asked for it before users were indexed: the answer the index must give.
std::vector<SFileId> WalkUsers(FileManagerTest::CCommandStub& command, const SFileId& id)
{
    // Filled by partition and then in the order of the file map. The test compares whole lists, so
    // the walker has to give the same order.
    std::vector<SFileId> users;
    CFile* target = nullptr;
    // The id must belong to a recorded file, since target is used below without a check. The test
    // passes only ids it has just iterated over.
    command.GetPartition(id.partition)->GetFile(id, &target);
    for (int index = 0; index < command.GetPartitionCount(); ++index) {
        CPartition* partition = command.GetPartition(index);
        if (!partition->GetFlag(FM::PartFlagDependencies))
            continue;
        for (auto it = partition->FilesBegin(); it != partition->FilesEnd(); ++it) {
            // Links that have not been read yet say nothing about what the program uses.
            if (it->second->GetDependencyState() != 0)
                continue;
            // A link counts when its display text equals the file's name. A link to an empty place
            // therefore matches a file that happens to be called "(2:3 is empty)", a case the test
            // below includes.
            for (const SDepSpec& dep : it->second->GetDependencies())
                if (dep.status != 3 && dep.partition == id.partition &&
                    CDepInfo(&command, dep, partition->GetName(), wxString()).GetText() == target->GetName()) {
                    users.push_back(it->first);
                    // One matching link is enough; going on would list the same user again.
                    break;
                }
        }
    }
    return users;
}

} // namespace

// The users of every file, after each change the lists meet, are the ones a
// walk over every link finds.
TEST_F(DepFixture, UsersFollowEveryChangeOfTheRecords)
{
    CPartition& programs = Record(Programs);
    CPartition& pianos = Record(Pianos);
    programs.AddFile(File(Programs, 0, 0, "P1", {ByName(Pianos, 0, "Grand A"), ByLocation(Samples, 0, 0, 3)}));
    programs.AddFile(File(Programs, 0, 1, "P2", {ByLocation(Pianos, 0, 1, 2)}));
    // Points to bank 3, location 0, which is empty at first. The first move brings a piano there
    // and thereby gives P3 something to use.
    programs.AddFile(File(Programs, 0, 2, "P3", {ByLocation(Pianos, 0, 3, 0), ByName(Samples, 1, "Gone")}));
    programs.AddFile(File(Programs, 0, 3, "P4", {ByName(Pianos, 0, "Upright"), ByLocation(Pianos, 1, 2, 2)}));
    programs.AddFile(File(Programs, 0, 4, "P5", {ByLocation(Samples, 0, 0, 5)}, 1)); // not read yet
    const CDepWalker walker(&command);

    // Stores the new links with state 0, that is as read, which is also how P5's unread list
    // becomes known later on.
    const auto relink = [&](const SFileId& id, std::vector<SDepSpec> deps) {
        programs.SetFileDependencies(id, 0, deps);
    };
    // The changes build on each other, so their order is part of the test. After the swap, for
    // example, Grand A lies at 3:0 and has two users: P1 by name and P3 by location.
    struct
    {
        const char* label;
        std::function<void()> change;
        SFileId probe; // a file whose users the change alters
        // Pins the number itself, as two wrong answers that agree would pass the comparison with
        // the walk.
        size_t users;  // its users after the change
    } cases[] = {
        {"as listed", [] {}, SFileId(Pianos, 0, 0), 1},
        {"a piano linked by location moves to a linked empty place",
         [&] { pianos.MoveFile(SFileId(Pianos, 1, 2), SFileId(Pianos, 3, 0)); }, SFileId(Pianos, 3, 0), 1},
        {"two pianos swap", [&] { pianos.SwapFiles(SFileId(Pianos, 0, 0), SFileId(Pianos, 3, 0)); },
         SFileId(Pianos, 3, 0), 2},
        {"a piano is renamed to a linked name", [&] { pianos.RenameFile(SFileId(Pianos, 0, 1), "Upright"); },
         SFileId(Pianos, 0, 1), 1},
        {"a piano is renamed to the text of an empty linked place",
         [&] { pianos.RenameFile(SFileId(Pianos, 0, 0), "(2:3 is empty)"); }, SFileId(Pianos, 0, 0), 1},
        {"a piano is deleted", [&] { pianos.DeleteFileCounted(SFileId(Pianos, 3, 0), 1); }, SFileId(Pianos, 3, 0), 0},
        {"a piano is downloaded where a link points", [&] { pianos.AddFileCounted(File(Pianos, 1, 2, "Soft"), 1); },
         SFileId(Pianos, 1, 2), 1},
        {"a program is relinked",
         [&] {
             // Gives P3 two links by name. Soft then has P2 by location and P3 by name, hence 2.
             relink(SFileId(Programs, 0, 2), {ByName(Pianos, 0, "Soft"), ByName(Samples, 0, "Choir")});
         },
         SFileId(Pianos, 1, 2), 2},
        {"a program's links are read", [&] { relink(SFileId(Programs, 0, 4), {ByLocation(Samples, 0, 0, 5)}); },
         SFileId(Samples, 0, 5), 2},
        {"a program is downloaded",
         [&] { programs.AddFileCounted(File(Programs, 1, 0, "P6", {ByName(Pianos, 0, "Soft")}), 1); },
         SFileId(Pianos, 1, 2), 3},
        {"a program moves", [&] { programs.MoveFile(SFileId(Programs, 0, 4), SFileId(Programs, 2, 0)); },
         SFileId(Samples, 0, 5), 2},
        {"a program is deleted", [&] { programs.DeleteFileCounted(SFileId(Programs, 0, 0), 1); },
         SFileId(Samples, 0, 3), 0},
        {"the programs are listed again",
         [&] {
             // A new listing replaces all programs at once: the earlier ones are gone, and of the
             // new ones only Q1 links to Strings.
             CPartition::FileMap listing;
             for (CFile file : {File(Programs, 0, 0, "Q1", {ByLocation(Samples, 0, 0, 3)}),
                                File(Programs, 0, 1, "Q2", {ByName(Pianos, 0, "Upright")})})
                 listing.emplace(file.GetFileId(), std::make_unique<CFile>(file));
             programs.ReplaceFiles(std::move(listing));
         },
         SFileId(Samples, 0, 3), 1},
        {"the program partition no longer records links",
         [&] {
             // Without this flag the programs stop being users even though their links remain
             // recorded.
             SPartInfo info = programs.GetInfo();
             FM::SetPartInfoFlag(info, FM::PartFlagDependencies, false);
             programs.SetInfo(info);
         },
         SFileId(Samples, 0, 3), 0},
    };
    for (const auto& c : cases) {
        // No new walker is made after a change, so the one created at the start has to notice each
        // change in the records by itself.
        c.change();
        // Goes over all files and not just the probe, since a change can also alter the users of
        // files it does not touch.
        for (int p = 0; p < command.GetPartitionCount(); ++p)
            for (auto it = Record(p).FilesBegin(); it != Record(p).FilesEnd(); ++it) {
                std::vector<SFileId> users;
                ASSERT_EQ(walker.GetUsers(it->first, users), 0) << c.label;
                const std::vector<SFileId> walked = WalkUsers(command, it->first);
                EXPECT_EQ(users, walked) << c.label << ": " << it->second->GetName();
            }
        std::vector<SFileId> users;
        // The result is not asserted because the probe may just have been deleted, as with the
        // piano at 3:0. The list then stays empty and gives the expected 0.
        walker.GetUsers(c.probe, users);
        EXPECT_EQ(users.size(), c.users) << c.label;
    }
}
