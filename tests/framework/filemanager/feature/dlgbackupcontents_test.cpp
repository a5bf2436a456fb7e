#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/stattext.h>

#include "../util/util_fixture.h"
#include "framework/filemanager/featuredialog/dlgbackupcontents.h"
#include "framework/filemanager/featuredialog/treectrlbackup.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "support/clickbutton.h"
#include "support/guiapp.h"

using Kolm::FileManager::Feature::CDlgBackupContents;
using Kolm::FileManager::Feature::CTreeCtrlBackup;
using Kolm::Product::CProductBase;
using Kolm::Product::SPartition;
using OrvanneTest::CModalAnswer;

namespace {

// A product that knows the partitions "Samples" (files with icon 7) and
// "Perf" (icon 11).
class CKnownProduct : public CProductBase
{
public:
    CKnownProduct() : CProductBase(wxT("Test"), Kolm::Product::SCaps())
    {
        AddPartition(new SPartition(1, wxT("Samples"), wxT("sample")));
        AddPartition(new SPartition(3, wxT("Perf"), wxT("performance")));
    }
};

bool Write(const UtilTest::CTempDir& root, const wxString& relative)
{
    const wxFileName path(root.File(relative));
    return wxFileName::Mkdir(path.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL) &&
        UtilTest::WriteBytes(path.GetFullPath(), {1, 2, 3});
}

// The tree below item as "name[image]{children}", children in order.
std::string Dump(const wxTreeCtrl& tree, const wxTreeItemId& item)
{
    std::string out;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk(); child = tree.GetNextChild(item, cookie)) {
        if (!out.empty())
            out += " ";
        out += tree.GetItemText(child).utf8_string() + "[" + std::to_string(tree.GetItemImage(child)) + "]";
        if (tree.ItemHasChildren(child))
            out += "{" + Dump(tree, child) + "}";
    }
    return out;
}

// Items with children that are expanded, and those that are not.
void CountExpanded(const wxTreeCtrl& tree, const wxTreeItemId& item, int& expanded, int& collapsed)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk(); child = tree.GetNextChild(item, cookie)) {
        if (!tree.ItemHasChildren(child))
            continue;
        ++(tree.IsExpanded(child) ? expanded : collapsed);
        CountExpanded(tree, child, expanded, collapsed);
    }
}

// Every item with children is expanded.
bool AllOpen(const wxTreeCtrl& tree)
{
    int expanded = 0;
    int collapsed = 0;
    CountExpanded(tree, tree.GetRootItem(), expanded, collapsed);
    return collapsed == 0;
}

wxString Label(wxDialog& dialog, int id)
{
    wxWindow* button = dialog.FindWindow(id);
    return button ? button->GetLabel() : wxString(wxT("<none>"));
}

} // namespace

TEST(DlgBackupContents, TreeShowsPartitionsBanksAndFiles)
{
    UtilTest::CTempDir root;
    ASSERT_TRUE(root.Ok());
    for (const wchar_t* file : {wxT("meta.xml"), wxT("Samples/Samples/s2.smp"), wxT("Samples/Samples/s1.smp"),
                                wxT("Samples/Bank A/x.smp"), wxT("Samples/loose.smp"), wxT("Other/B1/y.zzz"),
                                wxT("Perf/Perf/deep/z.prf"), wxT("Perf/Perf/.hidden.prf"), wxT("Perf/Perf/Thumbs.db")})
        ASSERT_TRUE(Write(root, file)) << file;

    const CKnownProduct product;
    CDlgBackupContents dialog(wxT("/somewhere/My Backup.tb"), root.Path(), &product);
    EXPECT_EQ(dialog.GetTitle(), wxT("Restore"));
    const auto* text = dynamic_cast<wxStaticText*>(dialog.FindWindow(wxT("staticText")));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetLabel(),
              wxT("The contents of your instrument will be replaced by the contents of backup "
                  "archive \"My Backup\".\n\nDo you wish to continue?"));

    const CTreeCtrlBackup& tree = *dialog.GetTree();
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()), wxT("Backup Root"));
    EXPECT_EQ(tree.GetItemImage(tree.GetRootItem()), 4);
    // Folders as the scan lists them (by name); "meta.xml" and files directly
    // in a partition folder are not shown; unknown partitions get icon 2
    // throughout; a bank named like its partition is merged into it; files
    // deeper in a bank count, hidden ones too (instrument names may begin
    // with "."), the desktop's bookkeeping files do not.
    EXPECT_EQ(Dump(tree, tree.GetRootItem()),
              "Other[2]{B1[2]{y[2]}} Perf[4]{.hidden[11] z[11]} Samples[4]{Bank A[4]{x[7]} s1[7] s2[7]}");

    UtilTest::CTempDir empty;
    CDlgBackupContents none(wxT("Empty.tb"), empty.Path(), nullptr);
    EXPECT_EQ(Dump(*none.GetTree(), none.GetTree()->GetRootItem()), "");
}

TEST(DlgBackupContents, DetailsAndExpansionToggleBackAndForth)
{
    UtilTest::CTempDir root;
    ASSERT_TRUE(Write(root, wxT("Samples/Bank A/x.smp")));
    ASSERT_TRUE(Write(root, wxT("Samples/Bank B/y.smp")));
    const CKnownProduct product;
    CDlgBackupContents dialog(wxT("B.tb"), root.Path(), &product);
    const CTreeCtrlBackup& tree = *dialog.GetTree();

    const wxSize first = dialog.GetSize();
    EXPECT_FALSE(tree.IsShown());
    EXPECT_FALSE(dialog.FindWindow(CDlgBackupContents::IdExpand)->IsShown());
    EXPECT_EQ(Label(dialog, CDlgBackupContents::IdDetails), wxT("Show Details >>"));

    OrvanneTest::ClickButton(&dialog, CDlgBackupContents::IdDetails);
    EXPECT_TRUE(dialog.AreDetailsShown());
    EXPECT_EQ(Label(dialog, CDlgBackupContents::IdDetails), wxT("Hide Details <<"));
    EXPECT_TRUE(tree.IsShown());
    EXPECT_TRUE(dialog.FindWindow(CDlgBackupContents::IdExpand)->IsShown());
    EXPECT_TRUE(dialog.FindWindow(wxT("staticLine"))->IsShown());
    EXPECT_GT(dialog.GetSize().y, first.y);

    int expanded = 0;
    int collapsed = 0;
    OrvanneTest::ClickButton(&dialog, CDlgBackupContents::IdExpand);
    EXPECT_EQ(Label(dialog, CDlgBackupContents::IdExpand), wxT("Collapse"));
    CountExpanded(tree, tree.GetRootItem(), expanded, collapsed);
    EXPECT_EQ(expanded, 3);
    EXPECT_EQ(collapsed, 0);

    OrvanneTest::ClickButton(&dialog, CDlgBackupContents::IdExpand);
    EXPECT_EQ(Label(dialog, CDlgBackupContents::IdExpand), wxT("Expand"));
    expanded = collapsed = 0;
    CountExpanded(tree, tree.GetRootItem(), expanded, collapsed);
    EXPECT_EQ(expanded, 0);
    EXPECT_EQ(collapsed, 3);

    OrvanneTest::ClickButton(&dialog, CDlgBackupContents::IdDetails);
    EXPECT_FALSE(dialog.AreDetailsShown());
    EXPECT_EQ(Label(dialog, CDlgBackupContents::IdDetails), wxT("Show Details >>"));
    EXPECT_FALSE(tree.IsShown());
    EXPECT_FALSE(dialog.FindWindow(wxT("staticLine"))->IsShown());
    EXPECT_EQ(dialog.GetSize(), first);
}

TEST(DlgBackupContents, OnlyRestoreConfirms)
{
    struct Case
    {
        const char* label;
        std::function<void(wxDialog*)> act;
        int result;
    };
    const Case cases[] = {
        {"Restore", [](wxDialog* d) { OrvanneTest::ClickButton(d, CDlgBackupContents::IdRestore); }, wxID_OK},
        {"Cancel", [](wxDialog* d) { OrvanneTest::ClickButton(d, CDlgBackupContents::IdCancel); }, wxID_CANCEL},
        {"close box", [](wxDialog* d) { d->Close(); }, wxID_CANCEL},
        {"Escape",
         [](wxDialog* d) {
             wxKeyEvent key(wxEVT_CHAR_HOOK);
             key.m_keyCode = WXK_ESCAPE;
             key.SetEventObject(d);
             d->GetEventHandler()->ProcessEvent(key);
         },
         wxID_CANCEL},
        // The instrument goes away while the dialog is open: whoever handles
        // that ends it from outside, later in the event loop.
        {"ended from outside",
         [](wxDialog* d) {
             auto* contents = dynamic_cast<CDlgBackupContents*>(d);
             ASSERT_NE(contents, nullptr);
             contents->CallAfter([contents] { contents->EndCancelled(); });
         },
         wxID_CANCEL},
    };
    UtilTest::CTempDir root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CDlgBackupContents dialog(wxT("B.tb"), root.Path(), nullptr);
        CModalAnswer answer(c.act);
        EXPECT_EQ(dialog.ShowModal(), c.result);
        EXPECT_EQ(answer.GetCount(), 1);
    }
    // Outside a modal loop, ending from outside does nothing.
    CDlgBackupContents idle(wxT("B.tb"), root.Path(), nullptr);
    idle.EndCancelled();
    EXPECT_FALSE(idle.IsModal());
}

TEST(DlgBackupContents, ALargeArchiveIsWholeOnceItsItemsAreOpenedOrAfterItsTurns)
{
    // One bank of more files than a turn lists and adds, a bank named like
    // its partition between two others, and one holding only a skipped file.
    UtilTest::CTempDir root;
    const size_t many = CDlgBackupContents::FilesPerTurn + 1;
    std::string bank;
    for (size_t i = 0; i < many; ++i) {
        const std::string name = wxString::Format(wxT("a%04zu"), i).utf8_string();
        ASSERT_TRUE(Write(root, wxT("Samples/A/") + wxString::FromUTF8(name) + wxT(".smp")));
        bank += (i ? " " : "") + name + "[7]";
    }
    for (const wchar_t* file : {wxT("Samples/Samples/m1.smp"), wxT("Samples/Samples/m2.smp"), wxT("Samples/Z/z.smp"),
                                wxT("Samples/Empty/Thumbs.db")})
        ASSERT_TRUE(Write(root, file)) << file;
    const std::string whole = "Samples[4]{A[4]{" + bank + "} Empty[4] m1[7] m2[7] Z[4]{z[7]}}";
    const size_t items = many + 7;
    const CKnownProduct product;

    // Left to the window's turns.
    {
        CDlgBackupContents dialog(wxT("B.tb"), root.Path(), &product);
        const CTreeCtrlBackup& tree = *dialog.GetTree();
        EXPECT_LT(tree.GetChildrenCount(tree.GetRootItem()), items) << "the fixture fits in one turn";
        ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return tree.GetChildrenCount(tree.GetRootItem()) == items; },
                                              OrvanneTest::kWaitMs));
        EXPECT_EQ(Dump(tree, tree.GetRootItem()), whole);
    }
    // Opened before the turns came: each item gets its files as it opens.
    {
        CDlgBackupContents dialog(wxT("B.tb"), root.Path(), &product);
        const CTreeCtrlBackup& tree = *dialog.GetTree();
        OrvanneTest::ClickButton(dialog, CDlgBackupContents::IdExpand);
        ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return AllOpen(tree); }, OrvanneTest::kWaitMs));
        EXPECT_EQ(Dump(tree, tree.GetRootItem()), whole);
        int expanded = 0;
        int collapsed = 0;
        CountExpanded(tree, tree.GetRootItem(), expanded, collapsed);
        EXPECT_EQ(expanded, 3);
        EXPECT_EQ(collapsed, 0);
    }
}

TEST(DlgBackupContents, ExpandOpensEverythingOverTurnsAndCollapseDropsWhatIsLeft)
{
    // Two banks of more rows than a turn opens (one merged into its
    // partition), small banks around them, one of only a skipped file.
    UtilTest::CTempDir root;
    const size_t many = CDlgBackupContents::RowsPerExpandTurn + 1;
    std::string big;
    std::string merged;
    for (size_t i = 0; i < many; ++i) {
        const wxString name = wxString::Format(wxT("f%04zu"), i);
        ASSERT_TRUE(Write(root, wxT("Samples/Big/") + name + wxT(".smp")));
        ASSERT_TRUE(Write(root, wxT("Perf/Perf/") + name + wxT(".prf")));
        big += (i ? " " : "") + name.utf8_string() + "[7]";
        merged += (i ? " " : "") + name.utf8_string() + "[11]";
    }
    for (const wchar_t* file : {wxT("Samples/A/a.smp"), wxT("Samples/Z/z1.smp"), wxT("Samples/Z/z2.smp"),
                                wxT("Samples/Empty/Thumbs.db"), wxT("Other/B1/y.zzz")})
        ASSERT_TRUE(Write(root, file)) << file;
    const std::string whole = "Other[2]{B1[2]{y[2]}} Perf[4]{" + merged + "} Samples[4]{A[4]{a[7]} Big[4]{" + big +
        "} Empty[4] Z[4]{z1[7] z2[7]}}";
    // Other, B1, Perf, Samples, A, Big, Z; Empty has no button once listed.
    const int openable = 7;
    const size_t items = 2 * many + 12;
    const CKnownProduct product;

    const auto listed = [&](const CDlgBackupContents& dialog) {
        const CTreeCtrlBackup& tree = *dialog.GetTree();
        return tree.GetChildrenCount(tree.GetRootItem()) == items;
    };
    const auto counts = [](const CDlgBackupContents& dialog) {
        int expanded = 0;
        int collapsed = 0;
        CountExpanded(*dialog.GetTree(), dialog.GetTree()->GetRootItem(), expanded, collapsed);
        return std::make_pair(expanded, collapsed);
    };
    const auto allOpen = [&](const CDlgBackupContents& dialog) { return counts(dialog).first == openable; };

    CDlgBackupContents dialog(wxT("B.tb"), root.Path(), &product);
    const CTreeCtrlBackup& tree = *dialog.GetTree();
    ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return listed(dialog); }, OrvanneTest::kWaitMs));

    // Collapse pressed before the turns: what was left stays closed. A
    // second box, pressed then, shows the turns have passed once it is open.
    OrvanneTest::ClickButton(dialog, CDlgBackupContents::IdExpand);
    OrvanneTest::ClickButton(dialog, CDlgBackupContents::IdExpand);
    EXPECT_EQ(Label(dialog, CDlgBackupContents::IdExpand), wxT("Expand"));
    EXPECT_FALSE(dialog.IsExpanded());
    {
        // Pressed, then the loop's turns: not all at once, every item in
        // the end.
        CDlgBackupContents witness(wxT("B.tb"), root.Path(), &product);
        ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return listed(witness); }, OrvanneTest::kWaitMs));
        OrvanneTest::ClickButton(witness, CDlgBackupContents::IdExpand);
        EXPECT_EQ(Label(witness, CDlgBackupContents::IdExpand), wxT("Collapse"));
        EXPECT_TRUE(witness.IsExpanded());
        EXPECT_LT(counts(witness).first, openable) << "opened within the press";
        ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return allOpen(witness); }, OrvanneTest::kWaitMs))
            << counts(witness).first << " of " << openable << " open";
        EXPECT_EQ(counts(witness), std::make_pair(openable, 0));
        EXPECT_EQ(Dump(*witness.GetTree(), witness.GetTree()->GetRootItem()), whole);
    }
    EXPECT_EQ(counts(dialog), std::make_pair(0, openable));

    // Pressed again, it starts over and opens everything; then closes all.
    OrvanneTest::ClickButton(dialog, CDlgBackupContents::IdExpand);
    ASSERT_TRUE(OrvanneTest::GuiPumpUntil([&] { return allOpen(dialog); }, OrvanneTest::kWaitMs))
        << counts(dialog).first << " of " << openable << " open";
    EXPECT_EQ(Dump(tree, tree.GetRootItem()), whole);
    OrvanneTest::ClickButton(dialog, CDlgBackupContents::IdExpand);
    EXPECT_EQ(counts(dialog), std::make_pair(0, openable));
}
