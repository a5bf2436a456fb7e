/*
 * Checks which files a product accepts and which warnings a partition's contents raise. The first
 * half tests a single format's version range, then a list of formats searched by extension, type
 * and version, where the result code tells how far the match got. The second half fills small
 * partitions through Fixture and runs checks over them; a check answers pass or fail and keeps its
 * message and kind for reading afterwards. A check list runs its checks in the order they were
 * added and takes over the message and kind of the one that fails.
 */
#include <gtest/gtest.h>

#include "framework/filemodel/partition.h"
#include "framework/filestream/filetype.h"
#include "framework/product/check.h"
#include "framework/product/acceptedfiles.h"

using namespace Kolm::Product;
using Kolm::FileStream::SFileType;
using Kolm::FileStream::TypePiano;
using Kolm::FileStream::TypeSample;
using Kolm::Protocol::FileTransfer::SFileId;

namespace {

// The value -1 takes as a uint32_t, used for a file without a version. Compared unsigned, it lies
// above every real upper bound.
const uint32_t kNone = 0xFFFFFFFFu;

SFileType Tag(const char* text)
{
    return SFileType(wxString(text));
}

} // namespace

TEST(FileSpec, VersionBounds)
{
    const CFileSpec bounded(wxT("vpno"), TypePiano, 500, 599, wxT("5.x"));
    const CFileSpecSampLib sampBounded(wxT("vsmp"), TypeSample, 500, 599, wxT("5.x"));
    const CFileSpec open(wxT("vkp"), Tag("vkp"));
    // An upper bound of -1 leaves the top open, so even kNone passes, while 299 still fails the
    // lower bound of 300.
    const CFileSpec fromBelow(wxT("x"), Tag("x"), 300, -1, wxString());
    struct Case
    {
        const CFileSpec* format;
        uint32_t version;
        bool ok;
        const char* label;
    };
    // The two bounded formats share the range 500 to 599, both ends included, and differ in class:
    // the plain one refuses kNone, the sample one takes it.
    const Case cases[] = {
        {&bounded, 500, true, "lower bound"},
        {&bounded, 599, true, "upper bound"},
        {&bounded, 499, false, "below"},
        {&bounded, 600, false, "above"},
        {&bounded, kNone, false, "no version"},
        {&sampBounded, kNone, true, "sample without version"},
        {&sampBounded, 600, false, "sample above"},
        {&open, 0, true, "unbounded zero"},
        {&open, kNone, true, "unbounded none"},
        {&fromBelow, 299, false, "open top, below"},
        {&fromBelow, kNone, true, "open top, none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.format->IsVersionSupported(c.version), c.ok) << c.label;

    // A clone keeps its class: the sample format still takes "no version".
    std::unique_ptr<CFileSpec> clone(sampBounded.Clone());
    // A copy cut down to the base class would refuse this, as the plain bounded format does above.
    EXPECT_TRUE(clone->IsVersionSupported(kNone));
    EXPECT_EQ(clone->GetVersionLabel(), wxString("5.x"));

    // Equality is extension and type only; a type-only format is named after its tag.
    EXPECT_TRUE(CFileSpec(wxT("vpno"), TypePiano) == bounded);
    EXPECT_FALSE(CFileSpec(wxT("vpn"), TypePiano) == bounded);
    EXPECT_EQ(CFileSpec(TypeSample).GetExtension(), wxString("vsmp"));
}

TEST(FileSpecList, LookUps)
{
    // Result codes in this test: 0 is a match, 1 an unknown extension, 2 an unknown type, 3 a
    // known type whose formats all refuse the version. An empty list fails even the "*" wildcard.
    CFileSpecList list;
    CFileSpecList empty;
    list.Add(new CFileSpec(wxT("vpno"), TypePiano, 500, 599, wxT("5.x")));
    list.Add(new CFileSpec(wxT("vpno"), TypePiano, 600, 699, wxT("6.x")));
    list.Add(new CFileSpec(wxT("vsmp3"), TypeSample, 300, 399, wxT("3.x")));

    EXPECT_EQ(list.CheckExtension(wxT("vsmp3")), 0);
    EXPECT_EQ(list.CheckExtension(wxT("VSMP3")), 1); // exact, case-sensitive
    EXPECT_EQ(list.CheckExtension(wxT("*")), 0);
    EXPECT_EQ(empty.CheckExtension(wxT("*")), 1);

    EXPECT_EQ(list.CheckType(TypeSample), 0);
    EXPECT_EQ(list.CheckType(Tag("vkp")), 2);
    EXPECT_EQ(list.CheckType(Tag("*")), 0);
    EXPECT_EQ(empty.CheckType(Tag("*")), 2);

    // The first piano format ends at 599 and refuses 650, so the search has to go on to the one
    // covering 600 to 699. Version 450 is refused by both, which gives 3 and not 2.
    EXPECT_EQ(list.CheckTypeAndVersion(TypePiano, 650), 0); // second format of the type
    EXPECT_EQ(list.CheckTypeAndVersion(TypePiano, 450), 3);
    EXPECT_EQ(list.CheckTypeAndVersion(Tag("vkp"), 650), 2);
    EXPECT_EQ(list.CheckTypeAndVersion(Tag("*"), 350), 0); // the wildcard matches the sample format
    // The wildcard waives the type but not the version: 100 lies below all three ranges.
    EXPECT_EQ(list.CheckTypeAndVersion(Tag("*"), 100), 3);
    EXPECT_EQ(empty.CheckTypeAndVersion(Tag("*"), 100), 2);

    EXPECT_EQ(list.GetExtension(TypeSample, 350), wxString("vsmp3"));
    EXPECT_EQ(list.GetExtension(TypeSample, 999), wxString("vsmp3")); // first of the type
    EXPECT_EQ(list.GetExtension(Tag("vkp"), 0), wxString("vpno"));    // first of the list
    // Without formats the tag's own text is the answer, not a read past the list.
    EXPECT_EQ(empty.GetExtension(Tag("vkp"), 0), wxString("vkp"));
}

namespace {

// A small partition record: files keyed by bank and location.
struct Fixture
{
    Kolm::FileManager::CPartition partition;

    // The status decides most checks, so it comes before the version, which has a default. A
    // failed assertion here leaves only this helper, and the calling test runs on.
    void Add(int bank, int location, const SFileType& type, int status, int version = 100)
    {
        Kolm::Protocol::FileTransfer::CFile file(SFileId(0, bank, location), wxT("f"), 0, 10, type, wxDateTime(),
                                                 version, -1, 0, status);
        ASSERT_TRUE(partition.AddFile(file));
    }
    // Reads the status back from the partition, so a test can see what a check changed there. A
    // file that isn't found gives -1 besides the failed expectation.
    int StatusAt(int bank, int location)
    {
        Kolm::Protocol::FileTransfer::CFile* file = nullptr;
        EXPECT_EQ(partition.GetFile(SFileId(0, bank, location), &file), 0);
        return file ? file->GetFileStatus() : -1;
    }
};

} // namespace

TEST(Checks, FileStatusMessages)
{
    // The text a check holds before it has found anything. It differs from the text for other bad
    // statuses only in "broken sounds" against "broken pianos".
    const wxString initial = wxT("Warning: One or more pianos seem to be broken.\nPlease delete the broken sounds and "
                                 "restart your Vesk unit.");
    const wxString broken = wxT("Warning: One or more pianos are broken.\nPlease delete the broken pianos and restart "
                                "your Vesk unit.");
    const wxString unsupported = wxT("Warning: One or more pianos are not supported.\nPlease replace those pianos, or "
                                     "upgrade the OS in your Vesk unit.");
    const wxString other = wxT("Warning: One or more pianos seem to be broken.\nPlease delete the broken pianos and "
                               "restart your Vesk unit.");
    struct Case
    {
        int status;
        bool passes;
        wxString message;
    };
    // Status 0 passes and leaves the initial text. 2 has its own text, 3 and 4 share one, and 1, 5
    // and 7 get the general one.
    const Case cases[] = {
        {0, true, initial},      {1, false, other}, {2, false, broken}, {3, false, unsupported},
        {4, false, unsupported}, {5, false, other}, {7, false, other},
    };
    for (const Case& c : cases) {
        // A new check for each row, since the message stays in the object and would carry over
        // from the row before.
        CCheckFileStatus check(wxT("piano"));
        Fixture f;
        f.Add(0, 0, TypePiano, c.status);
        EXPECT_EQ(check.CheckPartition(f.partition), c.passes) << c.status;
        EXPECT_EQ(check.GetMessage(), c.message) << c.status;
        EXPECT_EQ(check.GetKind(), 0);
    }

    // The walk stops at the first bad file in key order.
    CCheckFileStatus check(wxT("piano"));
    Fixture f;
    // Added in reverse on purpose: bank 1 with status 2 goes in first, but bank 0 with status 3
    // comes first by key. Walking in the order of adding would report "broken" instead.
    f.Add(1, 0, TypePiano, 2);
    f.Add(0, 5, TypePiano, 3);
    EXPECT_FALSE(check.CheckPartition(f.partition));
    EXPECT_EQ(check.GetMessage(), unsupported);

    Fixture emptyPartition;
    EXPECT_TRUE(CCheckFileStatus(wxT("piano")).CheckPartition(emptyPartition.partition));
}

TEST(Checks, CountsAndVersions)
{
    Fixture seven, eight, nine, none;
    // Leaves 7, 8 and 9 files in the three partitions, one on each side of the wanted count and
    // one on it.
    for (int i = 0; i < 9; ++i) {
        if (i < 7)
            seven.Add(0, i, TypeSample, 0);
        if (i < 8)
            eight.Add(0, i, TypeSample, 0);
        nine.Add(0, i, TypeSample, 0);
    }
    // The count must match exactly, so nine files fail as well as seven. The check adds the plural
    // "s" to the given name itself.
    CCheckFileCnt count(wxT("SRevo file"), 8);
    EXPECT_FALSE(count.CheckPartition(seven.partition));
    EXPECT_TRUE(count.CheckPartition(eight.partition));
    EXPECT_FALSE(count.CheckPartition(nine.partition));
    EXPECT_TRUE(count.GetMessage().StartsWith(wxT("Warning: This partition does not contain 8 SRevo files.\n")));
    EXPECT_EQ(count.GetKind(), 1);

    CCheckFileCntNonZero nonZero(wxT("revo"));
    EXPECT_FALSE(nonZero.CheckPartition(none.partition));
    EXPECT_TRUE(nonZero.CheckPartition(seven.partition));
    EXPECT_TRUE(nonZero.GetMessage().StartsWith(wxT("Warning: This partition does not contain any revos.\n")));
    EXPECT_EQ(nonZero.GetKind(), 2);

    // 6 is the lowest version that passes. The -1 added below turns into the largest unsigned
    // value and passes too; one file of version 5 is then enough to fail the whole partition.
    CCheckFileVersion version(6, wxT("Tip: convert"));
    Fixture versions;
    versions.Add(0, 0, Tag("vt2p"), 0, -1); // no version passes (unsigned)
    versions.Add(0, 1, Tag("vt2p"), 0, 6);
    EXPECT_TRUE(version.CheckPartition(versions.partition));
    versions.Add(0, 2, Tag("vt2p"), 0, 5);
    EXPECT_FALSE(version.CheckPartition(versions.partition));
    EXPECT_EQ(version.GetMessage(), wxString("Tip: convert"));
    EXPECT_EQ(version.GetKind(), 3);
}

TEST(Checks, OldPedalSoundsSpreadTheBadStatus)
{
    Fixture f;
    f.Add(0, 0, Kolm::FileStream::TypePedal, 0);
    f.Add(0, 1, TypePiano, 0);
    f.Add(0, 2, TypePiano, 3);
    f.Add(0, 3, TypePiano, 0);
    CCheckOldPedalSounds check;
    // This check passes even with a bad file present; its result is the changed statuses. The 3 at
    // location 2 reaches location 1 before it and location 3 after it, so the bad status has to be
    // known before earlier files are marked.
    EXPECT_TRUE(check.CheckPartition(f.partition));
    EXPECT_EQ(f.StatusAt(0, 0), 0); // not a piano file
    EXPECT_EQ(f.StatusAt(0, 1), 3);
    EXPECT_EQ(f.StatusAt(0, 3), 3);

    Fixture good;
    good.Add(0, 0, TypePiano, 0);
    good.Add(0, 1, Kolm::FileStream::TypePedal, 2); // a bad pedal file is not its business
    EXPECT_TRUE(check.CheckPartition(good.partition));
    EXPECT_EQ(good.StatusAt(0, 0), 0);
    EXPECT_EQ(good.StatusAt(0, 1), 2);
}

namespace {

// Counts how often it is asked, to show that a list stops at its first failure.
class CCountingCheck : public CCheck
{
public:
    CCountingCheck(bool result, int* calls) : CCheck(wxT("counted"), 9), m_result(result), m_calls(calls) {}
    // The copy shares the pointer to the counter, so calls made on a clone are counted in the
    // test's own variable too.
    CCheck* Clone() const override { return new CCountingCheck(*this); }
    bool CheckFile(const CFile&) override { return true; }
    bool CheckPartition(CPartition&) override
    {
        ++*m_calls;
        return m_result;
    }

private:
    bool m_result;
    int* m_calls;
};

} // namespace

TEST(Checks, ListStopsAtFirstFailure)
{
    Fixture f;
    f.Add(0, 0, TypePiano, 2);
    int secondCalls = 0;
    CCheckList list;
    EXPECT_TRUE(list.RunChecks(f.partition)); // no checks: passes
    // One piano with status 2 satisfies the non-zero check, fails the status check and so keeps
    // the counting check from being asked. Kind 0 below is that of the status check, not 2 or 9.
    list.Add(new CCheckFileCntNonZero(wxT("piano")));
    list.Add(new CCheckFileStatus(wxT("piano")));
    list.Add(new CCountingCheck(false, &secondCalls));
    EXPECT_FALSE(list.RunChecks(f.partition));
    EXPECT_EQ(list.GetKind(), 0);
    EXPECT_TRUE(list.GetMessage().StartsWith(wxT("Warning: One or more pianos are broken.")));
    EXPECT_EQ(secondCalls, 0);

    // A passing run leaves the stored message and kind alone.
    Fixture good;
    good.Add(0, 0, TypePiano, 0);
    CCheckList passing;
    passing.Add(new CCheckFileStatus(wxT("piano")));
    EXPECT_TRUE(passing.RunChecks(good.partition));
    // The status check holds its initial warning text from the start, so an empty message here
    // shows that the list copies nothing from a check that passed.
    EXPECT_EQ(passing.GetMessage(), wxString());
}
