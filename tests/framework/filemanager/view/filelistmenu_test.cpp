/*
 * Turns a file list's menu state into menu entries, prints those entries as text lines and
 * compares the complete list, so order, ids, separators and enabling are all checked at once.
 * Table cases start from a fresh baseline state and change just the fields they are about. The
 * relink tests also hand the state a pointer to a slot layout and, where slots are filled, a
 * callback that supplies the text of each slot.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/filemanager/view/filelistmenu.h"
#include "framework/product/partition.h"

namespace {

using Kolm::FileManager::View::BuildFileListMenu;
using Kolm::FileManager::View::SFileListMenuState;
using Kolm::FileManager::View::SMenuEntry;
using Kolm::Product::SDependencyLayout;

// One line per entry: "-" a separator, "label#id" an enabled entry,
// "label#id (off)" a disabled one, "[label]" a submenu with its entries
// indented below.
void Describe(const std::vector<SMenuEntry>& menu, std::vector<std::string>& out, const std::string& indent = "")
{
    for (const auto& entry : menu) {
        switch (entry.kind) {
        case SMenuEntry::Separator: out.push_back(indent + "-"); break;
        case SMenuEntry::SubMenu:
            out.push_back(indent + "[" + entry.label.ToStdString() + "]");
            // Each level adds two spaces, so a line that begins with two spaces is an entry inside
            // a submenu. The relink test relies on this to pick those lines out.
            Describe(entry.children, out, indent + "  ");
            break;
        case SMenuEntry::Item:
            out.push_back(indent + entry.label.ToStdString() + "#" + std::to_string(entry.id) +
                          (entry.enabled ? "" : " (off)"));
            break;
        }
    }
}

std::vector<std::string> Describe(const SFileListMenuState& state)
{
    std::vector<std::string> out;
    Describe(BuildFileListMenu(state), out);
    return out;
}

// Baseline of one selected, deletable file; fields not set here keep their defaults. The two nouns
// end up in the labels, as in "Relink programs using this sample...".
SFileListMenuState FileSelected()
{
    SFileListMenuState state;
    state.noFile = false;
    state.selectedCount = 1;
    state.selectionDeletable = true;
    state.noun = "sample";
    state.userNounPlural = "programs";
    return state;
}

TEST(FileListMenu, EntriesOrderAndEnablingByFlags)
{
    struct SCase
    {
        const char* label;
        // Changes the baseline in place, so a case names just the flags that differ from it.
        std::function<void(SFileListMenuState&)> set;
        std::vector<std::string> expected;
    } const cases[] = {
        {"no flags", [](auto&) {}, {"-"}},
        {"everything of a used-by partition, one file",
         [](auto& s) {
             // Download stays off even with every flag set, because a file is selected; the last
             // case shows the reverse.
             s.selectOnInstrument = s.canTransfer = s.hasUsers = s.renameAllowed = true;
             s.canDuplicate = s.deleteAllowed = s.canSubstitute = s.canRelink = true;
         },
         {"Select In Instrument#20024", "-", "Upload...#20020", "Download...#20023 (off)", "-", "Substitute...#20028",
          "Relink programs using this sample...#20029", "Rename...#20022", "Duplicate#20032", "-", "Delete#20021"}},
        {"used-by entries follow their rules",
         [](auto& s) { s.hasUsers = true; },
         {"-", "-", "Substitute...#20028 (off)", "Relink programs using this sample...#20029 (off)"}},
        {"dependencies without layout: bundle and a separator",
         [](auto& s) { s.hasDependencies = s.canTransfer = s.renameAllowed = true; },
         {"-", "Upload...#20020", "Upload To Bundle...#20031", "Download...#20023 (off)", "-", "Rename...#20022"}},
        {"free locations only",
         [](auto& s) {
             // With noFile set, Download is the single enabled entry and all others are kept but
             // greyed out. The entries are still listed because their flags are set.
             s.noFile = true;
             s.selectOnInstrument = s.canTransfer = s.hasDependencies = s.renameAllowed = true;
             s.canDuplicate = s.deleteAllowed = true;
         },
         {"Select In Instrument#20024 (off)", "-", "Upload...#20020 (off)", "Upload To Bundle...#20031 (off)",
          "Download...#20023", "-", "Rename...#20022 (off)", "Duplicate#20032 (off)", "-", "Delete#20021 (off)"}},
    };
    for (const auto& c : cases) {
        // Built anew for every case, so flags from one case can't leak into the next.
        auto state = FileSelected();
        c.set(state);
        EXPECT_EQ(Describe(state), c.expected) << c.label;
    }
}

TEST(FileListMenu, QueueListHasOneEntry)
{
    struct SCase
    {
        const char* label;
        // Filled by position in the table, so the order of these five matters. The "all queued"
        // case leaves deleteAllowed false and still expects an entry: that flag governs the plain
        // Delete entry, not the one for the download queue.
        bool deleteAllowed, noFile, noneTransferring, allQueued, deletable;
        std::vector<std::string> expected;
    } const cases[] = {
        {"idle files", true, false, true, false, true, {"Delete#20021"}},
        {"idle files, not deletable", true, false, true, false, false, {"Delete#20021 (off)"}},
        {"nothing selected", true, true, true, true, false, {"Delete#20021 (off)"}},
        {"delete not allowed: empty", false, false, true, false, true, {}},
        {"all queued", false, false, false, true, true, {"Delete From Download Queue#20027"}},
        {"queued and downloading", true, false, false, false, true, {"Delete From Download Queue#20027 (off)"}},
    };
    for (const auto& c : cases) {
        auto state = FileSelected();
        state.queueList = true;
        // These flags add entries to an ordinary list. Here they are set to show that a queue list
        // ignores them.
        state.selectOnInstrument = state.canTransfer = state.renameAllowed = state.hasUsers = true;
        state.deleteAllowed = c.deleteAllowed;
        state.noFile = c.noFile;
        state.noneTransferring = c.noneTransferring;
        state.allQueued = c.allQueued;
        state.selectionDeletable = c.deletable;
        EXPECT_EQ(Describe(state), c.expected) << c.label;
    }
}

// Slots are numbered in the order of the AddSection calls: 0 is Upper Piano, 1 Upper Samp Lib, 2
// Lower Piano, 3 Lower Samp Lib.
SDependencyLayout TwoLevelLayout()
{
    SDependencyLayout layout;
    layout.labelled = true;
    layout.AddSection("Piano", "Upper");
    layout.AddSection("Samp Lib", "Upper");
    layout.AddSection("Piano", "Lower");
    layout.AddSection("Samp Lib", "Lower", {"Piano", "Samp Lib"});
    return layout;
}

TEST(FileListMenu, RelinkSubmenusOfATwoLevelLayout)
{
    const auto layout = TwoLevelLayout();
    auto state = FileSelected();
    state.hasDependencies = true;
    // The state keeps just the address, so the layout has to outlive every use of the state.
    state.layout = &layout;
    // One less than the four slots, so slot 3 has no dependency: it shows "No dep" and its text is
    // never requested.
    state.dependencyCount = 3;
    std::vector<std::pair<int, wxString>> asked;
    state.dependencyText = [&](int slot, const wxString& partition) {
        asked.emplace_back(slot, partition);
        return wxString::Format("dep%d", slot);
    };
    // Submenus group the slots by partition, while the ids keep the slot number: Lower Piano is
    // slot 2, so its id is 25000 + 2 = 25002 although it is listed second.
    EXPECT_EQ(Describe(state),
              (std::vector<std::string>{"-", "Upload To Bundle...#20031", "-", "[Relink Piano]", "  Upper:  dep0#25000",
                                        "  Lower:  dep2#25002", "[Relink Samp Lib]", "  Upper:  dep1#25001",
                                        "  Lower:  No dep#25003"}));
    // Has to come before the next Describe call, which builds the menu again and would append to
    // the recorded calls.
    EXPECT_EQ(asked, (std::vector<std::pair<int, wxString>>{{0, "Piano"}, {2, "Piano"}, {1, "Samp Lib"}}));

    state.selectedCount = 2;
    for (const auto& line : Describe(state)) {
        // Tests for a prefix of two spaces, which selects the submenu entries, "No dep" included,
        // and passes over headings and top-level lines.
        if (line.rfind("  ", 0) == 0) {
            EXPECT_NE(line.find("(For entire selection)"), std::string::npos) << line;
        }
    }
}

TEST(FileListMenu, RelinkSubmenusOfAOneLevelLayoutCoverEightSlots)
{
    SDependencyLayout layout;
    // Slots 0 to 5 (A to F) go to Samp Lib, slots 6 and 7 (G and H) to Piano.
    for (int i = 0; i < 8; ++i)
        layout.AddSection(i < 6 ? "Samp Lib" : "Piano", wxString::Format("%c", 'A' + i));
    auto state = FileSelected();
    state.hasDependencies = true;
    state.layout = &layout;
    state.dependencyCount = 8;
    // Yields a literal "%s0", "%s1" and so on. A percent sign in a dependency's name must reach
    // the label unchanged, which would fail if the text were used as a format string.
    state.dependencyText = [](int slot, const wxString&) { return wxString::Format("%%s%d", slot); };
    const auto lines = Describe(state);
    // Three leading lines, then a heading with six entries and a heading with two: 13 lines. The
    // assertion stops the test before the indexes below could run past the end.
    ASSERT_EQ(lines.size(), 3u + 1 + 6 + 1 + 2);
    EXPECT_EQ(lines[3], "[Relink Samp Lib]");
    EXPECT_EQ(lines[4], "  %s0#25000");
    // The first heading is at 3 and its six entries fill 4 to 9, so the second heading is at 10
    // and slot 7 at 12.
    EXPECT_EQ(lines[10], "[Relink Piano]");
    EXPECT_EQ(lines[12], "  %s7#25007");
}

TEST(FileListMenu, NoRelinkSubmenusWithoutAFile)
{
    const auto layout = TwoLevelLayout();
    auto state = FileSelected();
    state.noFile = true;
    state.hasDependencies = true;
    state.renameAllowed = true;
    state.layout = &layout;
    // The layout alone would give two submenus; noFile removes them altogether, whereas the bundle
    // and rename entries remain, disabled.
    EXPECT_EQ(Describe(state),
              (std::vector<std::string>{"-", "Upload To Bundle...#20031 (off)", "-", "Rename...#20022 (off)"}));
}

} // namespace
