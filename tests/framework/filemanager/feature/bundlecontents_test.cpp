#include <gtest/gtest.h>

#include <wx/filename.h>

#include "framework/filemanager/feature/bundlecontents.h"

namespace {

using namespace Kolm::FileManager::Feature;

using Id = BundleFileId;

BundleMetaFileList Manifest(std::initializer_list<SBundleMetaFile> files)
{
    return BundleMetaFileList(files);
}

// Names of the items, joined by blanks.
wxString Names(const CBundleContents::ItemList& items)
{
    wxString text;
    for (const SBundleItem* item : items)
        text << (text.empty() ? "" : " ") << item->name;
    return text;
}

wxString Collected(const CBundleContents& contents, int mode)
{
    CBundleContents::ItemList items;
    items.push_back(nullptr); // Collect replaces what the list held
    contents.Collect(mode, items);
    return Names(items);
}

TEST(BundleContents, KindsFromManifestOrder)
{
    // A names B before B's own element: B is both selected and a dependency.
    CBundleContents before(Manifest({{"A", {"B"}}, {"B", {}}}), "/w");
    ASSERT_EQ(before.GetItems().size(), 2u);
    EXPECT_EQ(before.FindByName("A")->kind, SBundleItem::KindSelected);
    EXPECT_EQ(before.FindByName("B")->kind, SBundleItem::KindBoth);
    ASSERT_EQ(before.FindByName("A")->dependencies.size(), 1u);
    EXPECT_EQ(before.FindByName("A")->dependencies[0], before.FindByName("B"));
    EXPECT_TRUE(before.HasSharedItems());

    // B listed first keeps kind 0 when A names it later.
    CBundleContents after(Manifest({{"B", {}}, {"A", {"B"}}}), "/w");
    EXPECT_EQ(after.FindByName("B")->kind, SBundleItem::KindSelected);
    EXPECT_EQ(after.FindByName("A")->dependencies[0], after.FindByName("B"));
    EXPECT_FALSE(after.HasSharedItems());
}

TEST(BundleContents, SharedDependencyIsOneItemAndRepeatedListsAreMerged)
{
    // S is named by two programs; B is written once per user, each time with
    // its own list, which must not double B's dependencies.
    CBundleContents contents(Manifest({{"P1", {"S", "B"}}, {"B", {"S"}}, {"P2", {"S", "B"}}, {"B", {"S"}}}), "/w");
    ASSERT_EQ(contents.GetItems().size(), 4u);
    const SBundleItem* s = contents.FindByName("S");
    EXPECT_EQ(s->kind, SBundleItem::KindDependency);
    EXPECT_EQ(contents.FindByName("P1")->dependencies[0], s);
    EXPECT_EQ(contents.FindByName("P2")->dependencies[0], s);
    EXPECT_EQ(contents.FindByName("B")->kind, SBundleItem::KindBoth);
    EXPECT_EQ(contents.FindByName("B")->dependencies.size(), 1u);
    EXPECT_EQ(contents.CountSelected(), 2u);
}

TEST(BundleContents, NamesAreCaseSensitive)
{
    CBundleContents contents(Manifest({{"Prog/Bank/Grand", {"Piano/B/Grand"}}, {"Prog/Bank/grand", {"Piano/B/grand"}}}),
                             "/w");
    EXPECT_EQ(contents.GetItems().size(), 4u);
    EXPECT_NE(contents.FindByName("Piano/B/Grand"), contents.FindByName("Piano/B/grand"));
    EXPECT_EQ(contents.FindByName("PROG/Bank/Grand"), nullptr);
    EXPECT_EQ(contents.FindByName("Prog/Bank/Gran"), nullptr);
}

TEST(BundleContents, SelectionAndDependenciesById)
{
    const Id p1(0, 0, 1), p2(0, 0, 2), piano(1, 0, 0), sample(2, 0, 0);
    CBundleContents contents({p1, p2, p1}, "/w");
    ASSERT_EQ(contents.GetItems().size(), 2u); // one item per id
    EXPECT_EQ(contents.FindById(p1)->kind, SBundleItem::KindSelected);
    EXPECT_EQ(contents.FindById(piano), nullptr);

    // A selected program that another program uses becomes a pure dependency.
    contents.AddDependencies(p1, {piano, sample, piano, p2}, false);
    const CBundleContents::ItemList expected = {contents.FindById(piano), contents.FindById(sample),
                                                contents.FindById(p2)};
    EXPECT_EQ(contents.FindById(p1)->dependencies, expected);
    EXPECT_EQ(contents.FindById(p2)->kind, SBundleItem::KindDependency);
    EXPECT_EQ(contents.FindById(piano)->kind, SBundleItem::KindDependency);
    EXPECT_EQ(contents.FindById(piano)->id, piano);

    // Its owner, now of kind 1, turns into kind 2 when it gets dependencies.
    contents.AddDependencies(p2, {sample, sample}, true);
    EXPECT_EQ(contents.FindById(p2)->kind, SBundleItem::KindBoth);
    EXPECT_EQ(contents.FindById(p2)->dependencies.size(), 2u);
    EXPECT_EQ(contents.GetItems().size(), 4u);

    // An id that has no item changes nothing.
    contents.AddDependencies(Id(5, 5, 5), {Id(6, 6, 6)}, false);
    EXPECT_EQ(contents.GetItems().size(), 4u);
}

TEST(BundleContents, PathsAreMadeRelativeToTheFolder)
{
    const wxString folder = wxFileName::DirName("/tmp/work").GetPath();
    const Id p1(0, 0, 1);
    CBundleContents contents({p1}, folder);
    contents.SetNameForId(p1, folder + "/Program/Bank A/Lead.vprg");
    EXPECT_EQ(contents.FindById(p1)->name, "Program/Bank A/Lead.vprg");
    EXPECT_EQ(contents.FindByPath(folder + "/Program/Bank A/Lead.vprg"), contents.FindById(p1));
    contents.SetNameForId(Id(9, 9, 9), folder + "/x"); // no such item
    EXPECT_EQ(contents.FindByName("x"), nullptr);

    contents.MarkHandled({p1, Id(9, 9, 9)});
    EXPECT_TRUE(contents.FindById(p1)->handled);
}

// Programs P1 and P2 use a piano and samples; P2 also uses P3, a selected
// program (kind 2) with a sample of its own.
BundleMetaFileList ProgramsWithPianosAndSamples()
{
    return Manifest({
        {"P1", {"Pn", "S1"}},
        {"P2", {"S1", "P3"}},
        {"P3", {"S2"}},
    });
}

TEST(BundleContents, CollectModes)
{
    CBundleContents contents(ProgramsWithPianosAndSamples(), "/w");
    struct Row
    {
        int mode;
        const char* expected;
    } rows[] = {
        {CBundleContents::CollectTree, "P1 Pn S1 P2 S1 P3 S2"},
        {CBundleContents::CollectSelected, "P1 P2"},
        {CBundleContents::CollectDependencies, "Pn S1 S1 S2 P3"},
        {7, "P1 Pn S1 P2 P3 S2"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Collected(contents, row.mode), row.expected) << "mode " << row.mode;
}

// A manifest may chain every file to the next, far deeper than a thread's
// stack would hold a call per link; the cycle check must still answer.
TEST(BundleContents, CycleCheckAnswersOnAChainOfManyFiles)
{
    constexpr int kChain = 300000;
    BundleMetaFileList files(kChain);
    for (int i = 0; i < kChain; ++i) {
        files[size_t(i)].name = wxString::Format("F%d", i);
        if (i + 1 < kChain)
            files[size_t(i)].dependencies.push_back(wxString::Format("F%d", i + 1));
    }
    EXPECT_FALSE(CBundleContents(files, "/w").HasCycle());
    files.back().dependencies.push_back("F0");
    EXPECT_TRUE(CBundleContents(files, "/w").HasCycle());
}

TEST(BundleContents, CycleIsSeenAndEveryWalkEnds)
{
    struct Row
    {
        const char* label;
        BundleMetaFileList files;
        bool cycle;
    } rows[] = {
        {"self", Manifest({{"A", {"A"}}}), true},
        {"two", Manifest({{"A", {"B"}}, {"B", {"A"}}}), true},
        {"three", Manifest({{"A", {"B"}}, {"B", {"C"}}, {"C", {"A"}}}), true},
        {"diamond", Manifest({{"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"D"}}}), false},
        {"plain", ProgramsWithPianosAndSamples(), false},
    };
    for (const Row& row : rows) {
        CBundleContents contents(row.files, "/w");
        EXPECT_EQ(contents.HasCycle(), row.cycle) << row.label;
        for (int mode : {0, 1, 2, 3}) {
            CBundleContents::ItemList items;
            contents.Collect(mode, items); // must return
            EXPECT_LE(items.size(), 16u) << row.label << " mode " << mode;
        }
    }
    // The walk stops where it would re-enter an item on its path.
    CBundleContents two(Manifest({{"A", {"B"}}, {"B", {"A"}}}), "/w");
    EXPECT_EQ(Collected(two, CBundleContents::CollectTree), "A B");
    EXPECT_EQ(Collected(two, CBundleContents::CollectDependencies), "B");
}

TEST(BundleContents, RemoveSelectedLeavesNoDanglingDependency)
{
    // B is selected (listed first) and also named by A.
    CBundleContents contents(Manifest({{"B", {"S"}}, {"A", {"B"}}}), "/w");
    const Id b(0, 0, 2);
    contents.FindByName("B")->SetId(b);
    contents.FindByName("S")->SetId(b); // kind 1 with the same id stays
    contents.RemoveSelected(b);
    EXPECT_EQ(contents.FindByName("B"), nullptr);
    EXPECT_NE(contents.FindByName("S"), nullptr);
    EXPECT_TRUE(contents.FindByName("A")->dependencies.empty());
    EXPECT_EQ(Collected(contents, CBundleContents::CollectTree), "A");

    contents.RemoveSelected(b); // only a kind-1 item has the id now
    EXPECT_NE(contents.FindByName("S"), nullptr);
}

} // namespace
