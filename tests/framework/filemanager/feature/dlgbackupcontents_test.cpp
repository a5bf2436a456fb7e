#include <functional>
#include <string>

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
        EXPECT_EQ(Dump(tree, tree.GetRootItem()), whole);
        int expanded = 0;
        int collapsed = 0;
        CountExpanded(tree, tree.GetRootItem(), expanded, collapsed);
        EXPECT_EQ(expanded, 3);
        EXPECT_EQ(collapsed, 0);
    }
}
