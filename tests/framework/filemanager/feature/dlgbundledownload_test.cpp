/*
 * Checks the bundle download window against a small bundle on disk and a stub instrument. The
 * fixture writes the bundle's files and sets up two partitions; a test then adjusts the instrument
 * through Store or SampLib, or the bundle through m_files, and only afterwards builds the window
 * from Request, which reads that state. Choose and ChooseBank act as the user by sending the
 * events the window listens for. What the window shows is read from its controls and tree, and the
 * last test follows its answers back into the request.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "../util/util_fixture.h"
#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemanager/featuredialog/dlgbundledownload.h"
#include "framework/filemanager/featuredialog/featuredialogs.h"
#include "framework/filemanager/featuredialog/treectrl.h"
#include "framework/filemodel/partition.h"
#include "framework/product/caps.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "shared/crc/crc32.h"
#include "support/guiapp.h"
#include "bundlefixture.h"
#include "support/dialogscript.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;
using Kolm::Protocol::FileTransfer::SPartInfo;
using OrvanneTest::ClickButton;
using OrvanneTest::CModalAnswer;

namespace {

// Also the block size of the "Samp Lib" partition, so sizes there come in whole megabytes.
constexpr uint32_t MB = 1048576;
// These index the stub's records, which is why it is built with two.
constexpr int kProgram = 0;
constexpr int kSampLib = 1;
// Program files are written with these bytes and Store takes its size from them, so a held program
// can be made equal to the bundle's by its checksum.
const std::vector<uint8_t> kPayload(100, 9);

// Selects the radio button as a user's click does.
void Choose(wxRadioButton* radio)
{
    // SetValue alone sends no event, so the window would keep its old mode; the event below tells
    // it.
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
    event.SetEventObject(radio);
    event.SetInt(1);
    radio->GetEventHandler()->ProcessEvent(event);
}

void ChooseBank(CDlgBundleDownload& dialog, int bank)
{
    // Here the entry's position equals the bank's number, as the list shows every bank in order.
    wxComboBox* choice = dialog.GetBankChoice();
    choice->SetSelection(bank);
    wxCommandEvent event(wxEVT_COMBOBOX, CDlgBundleDownload::IdBank);
    event.SetEventObject(choice);
    event.SetInt(bank);
    choice->GetEventHandler()->ProcessEvent(event);
}

// Whether a static text of the window reads the text, however it is wrapped.
bool HasText(wxWindow& window, const wxString& text)
{
    // Searches all levels, since a text may sit inside a panel. Line breaks from wrapping are
    // turned back into blanks, and the whole text must then match.
    for (wxWindow* child : window.GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child)) {
            wxString shown = label->GetLabel();
            shown.Replace(wxT("\n"), wxT(" "));
            if (shown == text)
                return true;
        }
        if (HasText(*child, text))
            return true;
    }
    return false;
}

std::vector<wxString> Entries(const wxComboBox& choice)
{
    std::vector<wxString> entries;
    for (unsigned i = 0; i < choice.GetCount(); ++i)
        entries.push_back(choice.GetString(i));
    return entries;
}

// The bundle's three programs (P1 uses the sample) and an instrument with a
// "Program" partition of banks A (10), B (2) and C (5), compared by checksum,
// and a "Samp Lib" of 1 MB blocks.
class DlgBundleDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        ASSERT_EQ(FeatureTest::SelectStandInProduct(), 0);
        SPartInfo program = FeatureTest::LocationPartition(kProgram, wxT("Program"), {10, 2, 5});
        SetPartInfoFlag(program, PartFlagFileCache, true);
        m_command.Records()[kProgram].SetInfo(program);
        SampLib(40, 0);
        // Comes after both partitions have their information, because the product works from what
        // the command reports.
        Kolm::Product::GetCurrentProduct()->OrderPartitions(m_command);

        for (const wxChar* name : {wxT("Program/A/P1.vt4p"), wxT("Program/A/P2.vt4p"), wxT("Program/A/P3.vt4p")})
            Write(name, "vt4p", kPayload);
        // One byte more than a block, so the sample takes two blocks and counts as 2.0 MB.
        Write(wxT("Samp Lib/Lib/S1.vsmp4"), "vsmp", std::vector<uint8_t>(MB + 1, 5));
        // Names are relative to the bundle's folder and must match the files written above. Each
        // program is listed with the files it uses, so only P1 brings the sample along.
        m_files = {{wxT("Program/A/P1.vt4p"), {wxT("Samp Lib/Lib/S1.vsmp4")}},
                   {wxT("Program/A/P2.vt4p"), {}},
                   {wxT("Program/A/P3.vt4p"), {}}};
    }

    void SampLib(uint32_t free, uint32_t used)
    {
        // Replaces the whole partition information, so a test can call it again after SetUp to
        // make space short.
        m_command.Records()[kSampLib].SetInfo(FeatureTest::UnitPartition(kSampLib, wxT("Samp Lib"), MB, free, used));
    }

    void Write(const wxString& name, const char* type, const std::vector<uint8_t>& payload)
    {
        const wxFileName path(m_dir.File(name));
        // A failed ASSERT leaves only this method, while the calling test goes on.
        ASSERT_TRUE(wxFileName::Mkdir(path.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        ASSERT_TRUE(UtilTest::WriteContainer(path.GetFullPath(), type, 0, 0, payload));
    }

    // Files named Xn in the bank; crc is the checksum the instrument reports.
    void Store(int bank, int count, const wxString& name = wxString(), uint32_t crc = 0)
    {
        for (int i = 0; i < count; ++i) {
            // The counter runs on over banks and calls, so no two stored files share an id. It has
            // already moved when the name is made: the first file is at location 0 and is called
            // X1.
            CPartition::CFile file(SFileId(kProgram, bank, m_next++));
            file.SetName(name.empty() ? wxString::Format("X%d", m_next) : name);
            file.SetSize(int(kPayload.size()));
            file.SetCRC(crc);
            ASSERT_TRUE(m_command.Records()[kProgram].AddFile(file));
        }
    }

    // -1 proposes no bank and leaves the choice to the window.
    SBundleDownloadRequest Request(int proposedBank = -1, bool sourceKnown = false)
    {
        // The request holds only a plain pointer, so the fixture owns the contents. They are made
        // from m_files as it is now; later changes to the list do not reach them.
        m_contents = std::make_unique<CBundleContents>(m_files, m_dir.Path());
        SBundleDownloadRequest request;
        // Nothing needs to exist at this path: it gives the window the name "My Set", while the
        // files come from the test's folder.
        request.bundlePath = wxT("/somewhere/My Set.vt4pbundle");
        request.bundleName = wxT("Program Bundle");
        request.noun = wxT("program");
        request.dependencyNounPlural = wxT("pianos/samples");
        request.contents = m_contents.get();
        request.command = &m_command;
        request.proposed = SFileId(kProgram, proposedBank, -1);
        request.sourceBankKnown = sourceKnown;
        request.hasDependencyPartitions = true;
        return request;
    }

    UtilTest::CTempDir m_dir;
    FileManagerTest::CCommandStub m_command{2};
    BundleMetaFileList m_files;
    std::unique_ptr<CBundleContents> m_contents;
    int m_next = 0;
};

TEST_F(DlgBundleDownload, TitleSourceBanksAndPreselection)
{
    // A is full and B has one of its two locations free.
    Store(0, 10);
    Store(1, 1);
    CDlgBundleDownload dialog(Request());
    EXPECT_EQ(dialog.GetTitle(), "Program Bundle Download");
    EXPECT_TRUE(HasText(dialog, wxT("Program Bundle: \"My Set\"")));
    EXPECT_TRUE(HasText(dialog,
                        wxT("This will download the programs in the Program Bundle to the destination bank, "
                            "including all used pianos/samples.")));
    EXPECT_EQ(Entries(*dialog.GetBankChoice()),
              (std::vector<wxString>{wxT("A (10 programs)"), wxT("B (1 program)"), wxT("C (0 programs)")}));
    // Room means at least one free location, not enough for the bundle: B has 1 for three programs
    // and still comes before C with 5.
    EXPECT_EQ(dialog.GetSelectedBank(), 1) << "the first bank with room";
    EXPECT_FALSE(dialog.IsReplace());

    // A known source bank is proposed and replaced.
    CDlgBundleDownload known(Request(2, true));
    EXPECT_EQ(known.GetSelectedBank(), 2);
    EXPECT_TRUE(known.IsReplace());
}

TEST_F(DlgBundleDownload, LocationShortageFollowsBankAndMode)
{
    // 8 of A's 10 locations are taken, so 2 are free for 3 programs and 1 is missing.
    Store(0, 8);
    CDlgBundleDownload dialog(Request(0));
    wxWindow* download = dialog.FindWindow(CDlgBundleDownload::IdDownload);
    EXPECT_TRUE(dialog.GetBankWarning()->IsShown());
    EXPECT_EQ(dialog.GetBankWarning()->GetLabel(), "Destination bank requires 1 additional free location.");
    EXPECT_FALSE(download->IsEnabled());
    EXPECT_FALSE(dialog.GetBytesWarning()->IsShown());

    // Replacing frees all 10 locations of A, so the shortage ends without a change of bank.
    Choose(dialog.GetReplaceButton());
    EXPECT_TRUE(dialog.IsReplace());
    EXPECT_FALSE(dialog.GetBankWarning()->IsShown());
    EXPECT_TRUE(download->IsEnabled());

    // Replace stays on, but B has only 2 locations in all, so even emptying it leaves no room for
    // 3 programs.
    ChooseBank(dialog, 1);
    EXPECT_TRUE(dialog.GetBankWarning()->IsShown());
    EXPECT_EQ(dialog.GetBankWarning()->GetLabel(), "Program Bundle contains 3 program, but bank can only contain 2.");
    EXPECT_FALSE(download->IsEnabled());
    EXPECT_TRUE(dialog.GetBankChoice()->IsEnabled()) << "another bank can help";
}

TEST_F(DlgBundleDownload, ByteShortageDisablesTheDestination)
{
    SampLib(1, 9); // the sample takes two blocks, one is free
    CDlgBundleDownload dialog(Request(2));
    EXPECT_TRUE(dialog.GetBytesWarning()->IsShown());
    EXPECT_EQ(dialog.GetBytesWarning()->GetLabel(),
              "Samp Lib partition requires an additional 1.0 MB of free space.\n"
              "Please delete some sounds and try again.");
    EXPECT_FALSE(dialog.FindWindow(CDlgBundleDownload::IdDownload)->IsEnabled());
    // The shortage is in the sample partition, which neither another program bank nor another mode
    // changes, so the whole destination is turned off.
    EXPECT_FALSE(dialog.GetBankChoice()->IsEnabled());
    EXPECT_FALSE(dialog.GetAddButton()->IsEnabled());
    EXPECT_FALSE(dialog.GetReplaceButton()->IsEnabled());
    // Bank C has 5 free locations for 3 programs, so only the space is short.
    EXPECT_FALSE(dialog.GetBankWarning()->IsShown());
}

TEST_F(DlgBundleDownload, TreeMarksWhatTheInstrumentHolds)
{
    // The checksum is taken over the same bytes SetUp wrote for P2, so name and content both
    // match; P3 matches by name alone.
    Store(2, 1, wxT("P2"), Pryd::CRC::Crc32(kPayload.data(), kPayload.size())); // the same
    Store(2, 1, wxT("P3"), 1);                                                  // differs
    CDlgBundleDownload dialog(Request(2));
    const CTreeCtrl& tree = *dialog.GetTree();
    wxTreeItemIdValue cookie;
    const wxTreeItemId p1 = tree.GetFirstChild(tree.GetRootItem(), cookie);
    // The cookie carries the position from one call to the next, so these calls must stay in
    // order.
    const wxTreeItemId p2 = tree.GetNextChild(tree.GetRootItem(), cookie);
    const wxTreeItemId p3 = tree.GetNextChild(tree.GetRootItem(), cookie);
    ASSERT_TRUE(p1.IsOk() && p2.IsOk() && p3.IsOk());
    wxTreeItemIdValue inner;
    const wxTreeItemId sample = tree.GetFirstChild(p1, inner);
    ASSERT_TRUE(sample.IsOk());

    EXPECT_EQ(tree.GetItemText(p1), "P1");
    // The sample's size is shown in whole blocks: 1 MB and one byte round up to two.
    EXPECT_EQ(tree.GetItemText(sample), "S1 [2.0 MB]");
    EXPECT_EQ(tree.GetItemText(p2), "P2 (already downloaded)");
    EXPECT_EQ(tree.GetItemText(p3), "P3 (already downloaded, but content differs)");
    EXPECT_EQ(tree.GetItemTextColour(p2), CTreeCtrl::PresentColour());
    EXPECT_NE(tree.GetItemTextColour(p3), CTreeCtrl::PresentColour());
    EXPECT_NE(tree.GetItemTextColour(p1), CTreeCtrl::PresentColour());
    // The tally leaves out only the program the instrument holds the same:
    // the other replaces the instrument's.
    EXPECT_EQ(dialog.GetContentsLabel()->GetLabel(),
              "Total download size is 2.0 MB.\n\nProgram Bundle contains 2 programs:");
}

// The tree below `item`, one indented line per entry.
std::string TreeText(const wxTreeCtrl& tree, const wxTreeItemId& item, int depth = 0)
{
    std::string text;
    wxTreeItemIdValue cookie;
    // Each level keeps its own cookie, so going down into a child does not disturb the walk at
    // this level. A child's line comes before those of its own children, two blanks further in per
    // level.
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk(); child = tree.GetNextChild(item, cookie))
        text += std::string(size_t(depth) * 2, ' ') + tree.GetItemText(child).ToStdString() + "\n" +
            TreeText(tree, child, depth + 1);
    return text;
}

TEST_F(DlgBundleDownload, TreeEndsOnContentsThatLeadBackToThemselves)
{
    // P1 and P2 use each other, P3 uses itself: each shows once on its path.
    m_files = {{wxT("Program/A/P1.vt4p"), {wxT("Program/A/P2.vt4p")}},
               {wxT("Program/A/P2.vt4p"), {wxT("Program/A/P1.vt4p"), wxT("Samp Lib/Lib/S1.vsmp4")}},
               {wxT("Program/A/P3.vt4p"), {wxT("Program/A/P3.vt4p")}}};
    // Request reads m_files, so the list has to be replaced before this.
    CDlgBundleDownload dialog(Request(2));
    const CTreeCtrl& tree = *dialog.GetTree();
    // Below P1 comes P2, whose link back to P1 is dropped because P1 is already on that path,
    // while its sample is kept. P2 gets no second entry at the top, and P3 appears without itself
    // below.
    EXPECT_EQ(TreeText(tree, tree.GetRootItem()), "P1\n  P2\n    S1 [2.0 MB]\nP3\n");
}

TEST_F(DlgBundleDownload, ShowDetailsTwiceRestoresTheSize)
{
    CDlgBundleDownload dialog(Request(2));
    // Taken before the first click, as the size that hiding the details must restore exactly.
    const wxSize first = dialog.GetSize();
    EXPECT_FALSE(dialog.GetTree()->IsShown());
    ClickButton(dialog, CDlgBundleDownload::IdDetails);
    EXPECT_TRUE(dialog.GetTree()->IsShown());
    EXPECT_TRUE(dialog.GetContentsLabel()->IsShown());
    EXPECT_EQ(dialog.FindWindow(CDlgBundleDownload::IdDetails)->GetLabel(), "Hide Details <<");
    EXPECT_GT(dialog.GetSize().y, first.y);
    ClickButton(dialog, CDlgBundleDownload::IdDetails);
    EXPECT_FALSE(dialog.GetTree()->IsShown());
    EXPECT_EQ(dialog.FindWindow(CDlgBundleDownload::IdDetails)->GetLabel(), "Show Details >>");
    EXPECT_EQ(dialog.GetSize(), first);
}

TEST_F(DlgBundleDownload, UnreadableFileIsReportedAndBlocksTheDownload)
{
    // Removed before the contents are read, so the bundle still lists a sample that is no longer
    // on disk.
    ASSERT_TRUE(wxRemoveFile(m_dir.File(wxT("Samp Lib/Lib/S1.vsmp4"))));
    // Must exist before the window, because the error box comes up while the window is being
    // built.
    OrvanneTest::CQuestions boxes(wxID_OK);
    CDlgBundleDownload dialog(Request(2));
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].caption, "Bundle Error");
    const wxString& message = boxes.asked[0].message;
    EXPECT_TRUE(message.StartsWith(wxT("An error occured while processing files inside the bundle:\n\n"))) << message;
    EXPECT_NE(message.Find(wxT("S1")), wxNOT_FOUND) << message;
    EXPECT_EQ(dialog.GetBankWarning()->GetLabel(), "A file inside bundle could not be opened");
    EXPECT_TRUE(dialog.GetBankWarning()->IsShown());
    EXPECT_FALSE(dialog.FindWindow(CDlgBundleDownload::IdDownload)->IsEnabled());
}

TEST_F(DlgBundleDownload, TheWindowsAnswerReachesTheRequest)
{
    struct SCase
    {
        const char* label;
        std::function<void(wxDialog*)> act;
        bool accepted;
    };
    const SCase cases[] = {
        {"Download",
         [](wxDialog* d) {
             auto* dialog = dynamic_cast<CDlgBundleDownload*>(d);
             // Inside the callback this ASSERT only leaves the callback, not the test.
             ASSERT_NE(dialog, nullptr);
             ChooseBank(*dialog, 1);
             Choose(dialog->GetReplaceButton());
             ClickButton(*d, CDlgBundleDownload::IdDownload);
         },
         true},
        {"Cancel", [](wxDialog* d) { ClickButton(*d, CDlgBundleDownload::IdCancel); }, false},
        {"close box", [](wxDialog* d) { d->Close(); }, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        SBundleDownloadRequest request = Request(2);
        // A value no bank has, so the check below can tell an untouched request from one the
        // window filled in.
        request.bank = -7;
        CModalAnswer answer(c.act);
        CFeatureDialogs dialogs(nullptr);
        EXPECT_EQ(dialogs.ShowBundleDownload(request), c.accepted);
        // Exactly one window must have been shown and answered in each case.
        EXPECT_EQ(answer.GetCount(), 1);
        // Only an accepted window writes its bank back; after Cancel or the close box the -7 is
        // still there.
        EXPECT_EQ(request.bank, c.accepted ? 1 : -7);
        EXPECT_EQ(request.replace, c.accepted);
    }
}

} // namespace
