// The bank download window on a hand-made partition of 8 banks of 50
// locations: the switch to every bank, the destination's warnings, bank
// preselection and the bank remap, the replace question, the details, a
// conversion that keeps the window from ending, and an instrument that goes
// away while it is open.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "../command_stub.h"
#include "../util/util_fixture.h"
#include "fixturegen.h"
#include "framework/filemanager/feature/bankrequest.h"
#include "framework/filemanager/featuredialog/dlgbankdownload.h"
#include "framework/filemanager/featuredialog/featuredialogs.h"
#include "framework/filemanager/featuredialog/treectrlbank.h"
#include "framework/filemodel/partition.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/thread/threadbase.h"
#include "support/guiapp.h"
#include "support/scriptedquestion.h"
#include "support/product.h"

using namespace Kolm;
using namespace Kolm::FileManager;
using Kolm::FileManager::Feature::CDlgBankDownload;
using Kolm::FileManager::Feature::CFeatureDialogs;
using Kolm::FileManager::Feature::SBankDownloadRequest;
using OrvanneTest::ClickButton;
using OrvanneTest::CModalAnswer;
using TestSupport::CScriptedQuestion;
using Dlg = CDlgBankDownload;

namespace {

// SetUp gives the partition this name and Descriptor looks the product's entry up by it, so both
// must use the same text or SetUp stops at its null check.
const wxString kSampLib = wxT("Samp Lib");

// A command interface over one sample partition that takes every file.
class CBankCommand : public FileManagerTest::CCommandStub
{
public:
    // One record is enough, since the whole fixture works on partition 0 through Records()[0].
    CBankCommand() : CCommandStub(1) {}
    // Accepts each file and leaves the message alone, so a refusal seen in a test, such as the one
    // for mixed file types, does not start here.
    bool CanDownloadTo(int, const CLocalFileCollection&, wxString*) override { return true; }
};

class DlgBankDownload : public ::testing::Test
{
public:
    // The cases of a table prepare the instrument side through these.
    CPartition& Record() { return m_command.Records()[0]; }
    // Returns a copy: a case that changes it must hand it back through SetInfo, or the partition
    // stays as it was.
    Protocol::FileTransfer::SPartInfo Info() { return Record().GetInfo(); }
    // count instrument files named prefix0... in the bank.
    void Hold(int bank, int count, const std::string& prefix)
    {
        // Locations start at 0 on each call, so a second call for the same bank repeats the first
        // ids instead of going on after them.
        for (int i = 0; i < count; ++i) {
            Protocol::FileTransfer::CFile file(SFileId(0, bank, i));
            file.SetName(wxString(prefix + std::to_string(i)));
            file.SetSize(1000);
            Record().AddFile(file);
        }
    }

protected:
    // Runs before each test and is also called by hand for each entry of the warnings table. It
    // resets the partition's information but not its files, so a caller that reuses the fixture
    // has to clear those itself.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        // Model 46 converts sample files of the older format.
        ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(46, 95, 1)), 0);
        // The descriptor comes from the current product, so this check only makes sense after
        // UseProduct.
        ASSERT_NE(Descriptor(), nullptr);
        // 8 banks A to H of 50 locations, 1 KiB blocks, plenty of room.
        Protocol::FileTransfer::SPartInfo info;
        info.index = 0;
        info.name = kSampLib;
        info.bankCount = 8;
        info.eraseUnitSize = 1024;
        // Free space is counted in blocks: a million of 1 KiB is about 1 GB, so space runs short
        // only in cases that lower this number.
        info.state[Protocol::FileTransfer::StateFreeUnits] = 1000000;
        for (int b = 0; b < 8; ++b) {
            info.banks[b].number = 50;
            info.banks[b].SetName(wxString(wxUniChar('A' + b)));
            info.banks[b].SetLabel(wxString(wxUniChar('A' + b)));
        }
        Record().SetInfo(info);
    }
    void TearDown() override
    {
        // The descriptor belongs to the current product and not to the fixture, so a remap left on
        // could reach the next test. The null check covers a SetUp that stopped before there was a
        // product.
        if (Product::SPartition* desc = Descriptor())
            desc->BankRemap = false;
        // Worker threads must be done before the fixture's members go, since the folder and the
        // command stub are destroyed right after this.
        EXPECT_TRUE(Thread::CThreadBase::WaitForWorkers(10000));
    }

    static Product::SPartition* Descriptor()
    {
        // Looked up afresh on each call, because SetUp selects the product again; null while there
        // is no product or it has no partition of that name.
        Product::CProductBase* product = Product::GetCurrentProduct();
        return product ? product->GetPartitionByName(kSampLib) : nullptr;
    }
    // count sample files prefix0.vsmp4 ... in the folder (below the test's).
    CLocalFileCollection Samples(int count, const std::string& prefix, const wxString& folder = wxString(),
                                 size_t bytes = 16)
    {
        CLocalFileCollection files;
        const wxString dir = folder.empty() ? m_dir.Path() : m_dir.File(folder);
        // The full flag creates missing parents, as "bank/inner" needs, and accepts a folder that
        // is already there, so several calls can fill the same one.
        wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        for (int i = 0; i < count; ++i) {
            const wxString path = dir + wxT("/") + wxString(prefix + std::to_string(i)) + wxT(".vsmp4");
            // The two -1 stand where InBank passes a bank and a 0, so these files name no bank of
            // their own. EXPECT is used because an ASSERT cannot return from a function that has a
            // result.
            EXPECT_TRUE(UtilTest::WriteContainer(path, "vsmp", -1, -1, std::vector<uint8_t>(bytes, 3), 1, -1, 400));
            files.AddFile(path);
        }
        return files;
    }
    // A file whose container names its bank (the product keeps it as it is).
    CLocalFileCollection InBank(const std::string& name, const wxString& folder, int bank)
    {
        // Calls with the same folder put their files side by side, so each needs its own name. The
        // tests join such files into one collection with Add.
        const wxString dir = m_dir.File(folder);
        wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        const wxString path = dir + wxT("/") + wxString(name) + wxT(".vkp");
        EXPECT_TRUE(UtilTest::WriteContainer(path, "vkp", bank, 0, std::vector<uint8_t>(16, 1)));
        CLocalFileCollection files;
        files.AddFile(path);
        return files;
    }
    std::unique_ptr<Dlg> Open(const CLocalFileCollection& files, int bank = 0)
    {
        // The last number before the question is the proposed mode, 0 for add. The window works
        // with the fixture's own question object, so answers must be scripted before the step that
        // asks, and what was asked can be read back from it.
        return std::make_unique<Dlg>(files, wxT("sample"), &m_command, 0, bank, 0, m_question);
    }

    template <typename T> static T* Find(wxDialog& dialog, int id)
    {
        // A control of the wrong type counts as missing too, since the cast then gives null. The
        // failure is recorded with the id, but the test goes on with the null result.
        T* window = dynamic_cast<T*>(dialog.FindWindow(id));
        EXPECT_NE(window, nullptr) << id;
        return window;
    }
    static wxChoice* Banks(wxDialog& d) { return Find<wxChoice>(d, Dlg::IdBank); }
    static void Choose(wxDialog& dialog, int radio)
    {
        auto* button = Find<wxRadioButton>(dialog, radio);
        // SetValue changes the button without sending an event, so the event of a real click is
        // built and sent by hand; without it the window would not notice the new mode.
        button->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, radio);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    static void SelectEntry(wxDialog& dialog, int entry)
    {
        wxChoice* banks = Banks(dialog);
        // The entry is a position in the list, not a bank number: with a remap, entry 1 can stand
        // for bank 3. SetSelection sends no event either, hence the one below.
        banks->SetSelection(entry);
        wxCommandEvent event(wxEVT_CHOICE, Dlg::IdBank);
        event.SetEventObject(banks);
        banks->GetEventHandler()->ProcessEvent(event);
    }
    // The warning line as shown; empty while it is hidden.
    static wxString Warning(wxDialog& dialog)
    {
        auto* text = Find<wxStaticText>(dialog, Dlg::IdWarningText);
        return text && text->IsShown() ? text->GetLabel() : wxString();
    }
    static wxString Source(wxDialog& dialog) { return Find<wxStaticText>(dialog, Dlg::IdSourceText)->GetLabel(); }
    static bool Has(wxDialog& dialog, const wxString& label)
    {
        // Looks at the window's children and one level below them, for example inside a panel, and
        // no deeper. The label must match in full, and each control is asked only for its own
        // shown state, not for its parent's.
        for (wxWindow* child : dialog.GetChildren()) {
            if (child->IsShown() && child->GetLabel() == label)
                return true;
            for (wxWindow* inner : child->GetChildren())
                if (inner->IsShown() && inner->GetLabel() == label)
                    return true;
        }
        return false;
    }
    static bool CanDownload(wxDialog& d) { return Find<wxButton>(d, Dlg::IdDownload)->IsEnabled(); }

    // The windows get the command and the question from here and are local to the tests, so they
    // are gone before these members are.
    UtilTest::CTempDir m_dir;
    CBankCommand m_command;
    CScriptedQuestion m_question;
};

} // namespace

TEST_F(DlgBankDownload, MoreFilesThanABankSwitchToEveryBankAndBack)
{
    // One file in bank B gives the singular "1 sample" in the labels and in the total of the last
    // entry.
    Hold(1, 1, "held");
    // 51 files are one more than the 50 locations of a bank, the smallest number that no single
    // bank here can take.
    std::unique_ptr<Dlg> dialog = Open(Samples(51, "s"));
    EXPECT_EQ(dialog->GetTitle(), "Sample Download");
    wxChoice* banks = Banks(*dialog);
    // Eight banks and the added "All Banks" entry, which is selected and locked because no other
    // choice could hold the files.
    ASSERT_EQ(banks->GetCount(), 9u);
    EXPECT_EQ(banks->GetString(0), "A (0 samples)");
    EXPECT_EQ(banks->GetString(1), "B (1 sample)");
    EXPECT_EQ(banks->GetString(8), "All Banks (1 sample)");
    EXPECT_EQ(banks->GetSelection(), 8);
    EXPECT_FALSE(banks->IsEnabled());
    EXPECT_TRUE(dialog->IsAllBanksMode());
    // The window was opened with mode 0, so replace comes from the switch to every bank and not
    // from the caller.
    EXPECT_TRUE(dialog->IsReplace());
    // -2 is the destination the window reports for every bank, as no single bank number would fit.
    EXPECT_EQ(dialog->GetDestinationBank(), -2);
    EXPECT_EQ(dialog->GetCollection().GetCount(), 51u);
    EXPECT_EQ(Warning(*dialog), "This will replace all banks.");
    EXPECT_EQ(Source(*dialog), "51 samples");
    EXPECT_TRUE(CanDownload(*dialog));

    // Ten files fit one bank again, so the ninth entry must go, the list must be usable and the
    // bank proposed at opening, 0, must come back.
    dialog->SetSourceCollection(Samples(10, "t"));
    EXPECT_FALSE(dialog->IsAllBanksMode());
    EXPECT_EQ(banks->GetCount(), 8u);
    EXPECT_EQ(banks->GetSelection(), 0);
    EXPECT_TRUE(banks->IsEnabled());
    EXPECT_EQ(dialog->GetDestinationBank(), 0);
    EXPECT_EQ(Source(*dialog), "10 samples");
}

TEST_F(DlgBankDownload, DestinationWarnings)
{
    struct SCase
    {
        const char* name;
        std::function<void(DlgBankDownload&)> prepare; // instrument side
        int files;
        size_t bytes;
        int bank; // the proposed position
        int mode; // 0 add, 1 replace (chosen after opening)
        std::string warning;
        bool download;
    };
    // Free locations are the bank's 50 less those held. With 45 held, 5 are free and 8 files lack
    // 3; with 49 held, 1 is free and 2 files lack 1, which also checks the singular wording.
    const std::vector<SCase> cases = {
        {"room", [](DlgBankDownload&) {}, 8, 16, 0, 0, "", true},
        {"bank short", [](DlgBankDownload& t) { t.Hold(0, 45, "h"); }, 8, 16, 0, 0,
         "Bank requires 3 additional free locations.", false},
        {"one short", [](DlgBankDownload& t) { t.Hold(0, 49, "h"); }, 2, 16, 0, 0,
         "Bank requires 1 additional free location.", false},
        {"partition full",
         [](DlgBankDownload& t) {
             // All 400 locations are taken, and 500 files would not fit even an empty partition.
             // The bank number in the prefix keeps names from repeating across banks.
             for (int b = 0; b < 8; ++b)
                 t.Hold(b, 50, "h" + std::to_string(b) + "_");
         },
         500, 16, 0, 0, "Partition does not have 500 locations.", false},
        {"replace small bank",
         [](DlgBankDownload& t) {
             // Bank B shrinks to 30 locations. 40 files stay below the 50 that lead to every bank,
             // but even an emptied B cannot take them, so the warning names its size and not a
             // shortage.
             auto info = t.Info();
             info.banks[1].number = 30;
             t.Record().SetInfo(info);
         },
         40, 16, 1, 1, "Bank can only contain 30 samples.", false},
        {"space short",
         [](DlgBankDownload& t) {
             auto info = t.Info();
             // With no free block the whole need is missing: 3 files of 512 KiB are 1536 blocks of
             // 1 KiB, shown as 1.5 MB.
             info.state[Protocol::FileTransfer::StateFreeUnits] = 0;
             t.Record().SetInfo(info);
         },
         3, 512 * 1024, 0, 0, "1.5 MB additional free space required.", false},
        {"both short",
         [](DlgBankDownload& t) {
             auto info = t.Info();
             info.state[Protocol::FileTransfer::StateFreeUnits] = 0;
             t.Record().SetInfo(info);
             // 48 held leave 2 locations for 3 files, so 1 is missing along with the 1.5 MB, and
             // both shortages share one warning.
             t.Hold(0, 48, "h");
         },
         3, 512 * 1024, 0, 0, "Bank requires 1 additional free location\nand 1.5 MB additional free space.", false},
        {"deleted space counts",
         [](DlgBankDownload& t) {
             auto info = t.Info();
             // 512 free and 1024 deleted blocks make 1536, exactly what the 3 files need. Deleted
             // space must count as usable, and an exact fit must be enough.
             info.state[Protocol::FileTransfer::StateFreeUnits] = 512;
             info.state[Protocol::FileTransfer::StateDeletedUnits] = 1024;
             t.Record().SetInfo(info);
         },
         3, 512 * 1024, 0, 0, "", true},
        {"no block size",
         [](DlgBankDownload& t) {
             auto info = t.Info();
             // Without a block size the number of free blocks says nothing about bytes, so no
             // space warning is expected although that number is 0.
             info.eraseUnitSize = 0;
             info.state[Protocol::FileTransfer::StateFreeUnits] = 0;
             t.Record().SetInfo(info);
         },
         3, 512 * 1024, 0, 0, "", true},
        {"replace frees the bank's space",
         [](DlgBankDownload& t) {
             auto info = t.Info();
             info.state[Protocol::FileTransfer::StateFreeUnits] = 0;
             t.Record().SetInfo(info);
             // The old file of 2 MiB sits in the bank being replaced, and its space covers the 1.5
             // MB needed. In add mode the same partition would be short, as in the "space short"
             // case.
             Protocol::FileTransfer::CFile big(SFileId(0, 0, 0));
             big.SetName(wxT("old"));
             big.SetSize(2 * 1024 * 1024);
             t.Record().AddFile(big);
         },
         3, 512 * 1024, 0, 1, "", true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the bank sizes, block size and free space that the previous case may have
        // changed. The files are cleared separately, and only then does the case prepare its own
        // state.
        SetUp();
        Record().ClearFiles();
        c.prepare(*this);
        // The case name serves as folder and as file prefix, so no case picks up another's files
        // and no name matches a held one, which would drop that file from the count.
        std::unique_ptr<Dlg> dialog =
            Open(Samples(c.files, std::string(c.name) + "_", wxString(c.name), c.bytes), c.bank);
        // Only the case with 500 files passes the 50 locations of a bank.
        EXPECT_EQ(dialog->IsAllBanksMode(), c.files > 50);
        // Add is chosen explicitly as well: files for every bank open the window in replace mode,
        // where the 500 files would not give the warning expected for adding.
        Choose(*dialog, c.mode == 1 ? Dlg::IdReplace : Dlg::IdAdd);
        EXPECT_EQ(Warning(*dialog).ToStdString(), c.warning);
        EXPECT_EQ(CanDownload(*dialog), c.download);
    }
}

TEST_F(DlgBankDownload, FilesTheInstrumentHoldsAreLeftOut)
{
    // The instrument's s0 to s2 in bank C have the names of the sample files, and the window opens
    // on that bank, so nothing is left to send.
    Hold(2, 3, "s");
    std::unique_ptr<Dlg> dialog = Open(Samples(3, "s"), 2);
    EXPECT_EQ(Warning(*dialog), "All samples are already downloaded.");
    EXPECT_FALSE(CanDownload(*dialog));
    EXPECT_EQ(Source(*dialog), "3 samples (3 already downloaded)");

    // One new file: only it is sent, and the details say which were left out.
    CLocalFileCollection files = Samples(3, "s", wxT("x"));
    // A second folder makes the details show that files are grouped by folder.
    const CLocalFileCollection extra = Samples(1, "new", wxT("y"));
    files.Add(extra.GetAt(0));
    dialog->SetSourceCollection(files);
    EXPECT_EQ(Warning(*dialog), "");
    EXPECT_TRUE(CanDownload(*dialog));
    ASSERT_EQ(dialog->GetCollection().GetCount(), 1u);
    EXPECT_EQ(dialog->GetCollection().GetAt(0)->GetName(), "new0");
    EXPECT_EQ(Source(*dialog), "4 samples (3 already downloaded)");

    ClickButton(*dialog, Dlg::IdDetails);
    EXPECT_TRUE(Has(*dialog, "Hide Details <<"));
    // The sample count covers only what will be sent, while the folder count includes x, whose
    // files are all left out.
    EXPECT_TRUE(Has(*dialog, "1 sample in 2 folders to download:"));
    Feature::CTreeCtrlBank* tree = dialog->GetTree();
    ASSERT_TRUE(tree->IsShown());
    wxTreeItemIdValue cookie;
    // The tree has folders at the top and files below them; files left out stay listed, marked by
    // text and grey colour.
    const wxTreeItemId x = tree->GetFirstChild(tree->GetRootItem(), cookie);
    ASSERT_TRUE(x.IsOk());
    EXPECT_EQ(tree->GetItemText(x), "x");
    wxTreeItemIdValue inner;
    const wxTreeItemId s0 = tree->GetFirstChild(x, inner);
    EXPECT_EQ(tree->GetItemText(s0), "s0 (already downloaded)");
    EXPECT_EQ(tree->GetItemTextColour(s0), wxColour(128, 128, 128));
    ClickButton(*dialog, Dlg::IdDetails);
    EXPECT_TRUE(Has(*dialog, "Show Details >>"));
    EXPECT_FALSE(tree->IsShown());

    // Replacing the bank that holds them sends them again.
    Choose(*dialog, Dlg::IdReplace);
    // Replacing empties bank C first, so the three held files no longer count as present and all
    // four are sent.
    EXPECT_EQ(dialog->GetCollection().GetCount(), 4u);
    // Another bank: those of bank C are left out again.
    SelectEntry(*dialog, 3);
    // Replace is still on, but it now empties bank D and leaves C alone, so the three files there
    // count as present again and only new0 remains.
    EXPECT_EQ(dialog->GetCollection().GetCount(), 1u);
}

TEST_F(DlgBankDownload, BanksGoThroughTheRemap)
{
    // Set before the window opens, since its list is built from the mapping: the first entry
    // stands for bank 2 (C), the second for bank 3 (D).
    Descriptor()->SetBankRemap(2, 3, 4, 5, 6, 7);
    Hold(2, 2, "h");
    std::unique_ptr<Dlg> dialog = Open(Samples(1, "s"), 0);
    wxChoice* banks = Banks(*dialog);
    EXPECT_EQ(banks->GetString(0), "C (2 samples)");
    EXPECT_EQ(banks->GetString(1), "D (0 samples)");
    // The window was opened with position 0, which the remap turns into bank 2.
    EXPECT_EQ(dialog->GetDestinationBank(), 2);
    SelectEntry(*dialog, 1);
    EXPECT_EQ(dialog->GetDestinationBank(), 3);

    // Bank C holds 48 more: the check counts the files of C, not of A.
    SelectEntry(*dialog, 0);
    Hold(2, 50, "more");
    // Setting a source makes the window check again after the instrument's files changed behind
    // it. C now has no free location for the one file, while A is empty and would give no warning.
    dialog->SetSourceCollection(Samples(1, "t"));
    EXPECT_EQ(Warning(*dialog), "Bank requires 1 additional free location.");
}

TEST_F(DlgBankDownload, KnownBanksPreselectOrForbidReplace)
{
    Record().SetBankLock(true);
    // One known bank: chosen and fixed.
    CLocalFileCollection one = InBank("one", wxT("any"), 3);
    // Both files name bank 3, so the collection as a whole has a single known bank.
    one.Add(InBank("two", wxT("any"), 3).GetAt(0));
    std::unique_ptr<Dlg> dialog = Open(one);
    // The window was opened with bank 0; the bank named in the files wins.
    EXPECT_EQ(dialog->GetDestinationBank(), 3);
    EXPECT_FALSE(Banks(*dialog)->IsEnabled());

    // Two banks, not in folders named after them: every bank, add only.
    CLocalFileCollection mixed = InBank("b1", wxT("mixed"), 1);
    mixed.Add(InBank("b2", wxT("mixed"), 2).GetAt(0));
    dialog->SetSourceCollection(mixed);
    EXPECT_TRUE(dialog->IsAllBanksMode());
    EXPECT_FALSE(dialog->IsReplaceAllowed());
    // The event reaches the window although replace is not allowed, so this checks that the mode
    // holds against a direct choice too.
    Choose(*dialog, Dlg::IdReplace);
    EXPECT_FALSE(dialog->IsReplace());
    {
        // Has to exist before ShowModal, which does not return until the callback has ended the
        // window.
        CModalAnswer answer([](wxDialog* d) { ClickButton(*d, Dlg::IdDownload); });
        EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    }
    EXPECT_TRUE(m_question.asked.empty()); // no replace question

    // In folders named after their banks: replace stays allowed.
    CLocalFileCollection named = InBank("b1", wxT("B"), 1);
    // Bank 1 is B and bank 2 is C, so here the folder names agree with the banks in the files.
    named.Add(InBank("b2", wxT("C"), 2).GetAt(0));
    dialog->SetSourceCollection(named);
    EXPECT_TRUE(dialog->IsReplaceAllowed());
    EXPECT_TRUE(dialog->IsReplace());
}

TEST_F(DlgBankDownload, ReplaceAsksFirstAndCancelEnds)
{
    struct SCase
    {
        int answer;
        int entry;
        int result;
        const char* where;
    };
    for (const SCase& c : {SCase{SQuestion::ButtonYes, 0, wxID_OK, "the destination bank"},
                           SCase{SQuestion::ButtonNo, 0, wxID_CANCEL, "the destination bank"}}) {
        // Each case has its own question object, so the count of questions starts at zero and
        // m_question stays untouched for the check at the end of the test.
        CScriptedQuestion question({c.answer});
        // The 1 proposes replace at opening, so no radio button needs to be chosen.
        Dlg dialog(Samples(2, "r"), wxT("sample"), &m_command, 0, c.entry, 1, question);
        EXPECT_TRUE(dialog.IsReplace());
        CModalAnswer answer([](wxDialog* d) { ClickButton(*d, Dlg::IdDownload); });
        // Answering No ends the window as cancelled; it does not return to the choice of banks.
        EXPECT_EQ(dialog.ShowModal(), c.result);
        ASSERT_EQ(question.asked.size(), 1u);
        EXPECT_EQ(question.asked[0].caption, "Bank Download");
        EXPECT_EQ(question.asked[0].text,
                  wxString(wxT("This will replace all samples in ")) + c.where + wxT(".\n\nDo you wish to continue?"));
    }
    {
        // Every bank.
        CScriptedQuestion question({SQuestion::ButtonYes});
        // 60 files exceed one bank, so replace is on although mode 0 is passed, and the question
        // speaks of all banks.
        Dlg all(Samples(60, "many"), wxT("sample"), &m_command, 0, 0, 0, question);
        CModalAnswer download([](wxDialog* d) { ClickButton(*d, Dlg::IdDownload); });
        EXPECT_EQ(all.ShowModal(), wxID_OK);
        ASSERT_EQ(question.asked.size(), 1u);
        EXPECT_TRUE(question.asked[0].text.StartsWith(wxT("This will replace all samples in all banks.")));
    }
    std::unique_ptr<Dlg> dialog = Open(Samples(1, "c"));
    CModalAnswer cancel([](wxDialog* d) { ClickButton(*d, Dlg::IdCancel); });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);
    // Cancel leaves without a question, and adding one file would not need one either.
    EXPECT_TRUE(m_question.asked.empty());
}

TEST_F(DlgBankDownload, ConversionKeepsTheWindowOpen)
{
    // Files of the older format, chosen with "Files...", need converting.
    std::vector<wxString> paths;
    for (const char* name : {"A", "B", "C"}) {
        const wxString path = m_dir.File(wxString(name) + wxT(".vsmp"));
        ASSERT_TRUE(UtilTest::WriteContainer(
            path, "vsmp", 0, 0, Codec::Fixture::MakeFixture(Codec::SampleFormat(1, 0, 1, 0)).payload, 1, -1, 305));
        paths.push_back(path);
    }
    // One entry is the whole selection of one file box, so a single click on "Files..." brings all
    // three paths.
    m_question.files.push_back(paths);
    m_question.buttons.push_back(SQuestion::ButtonYes); // convert them
    std::unique_ptr<Dlg> dialog = Open(CLocalFileCollection());
    EXPECT_EQ(Source(*dialog), "Please browse for samples to download.");
    EXPECT_FALSE(CanDownload(*dialog));

    // The callback runs inside ShowModal, so it only notes what it saw; the checks follow once the
    // window has closed.
    bool sawWait = false, stayed = false, converted = false;
    std::vector<int> percents; // each "Converting samples... N%" seen
    CModalAnswer answer([&](wxDialog* d) {
        ClickButton(*d, Dlg::IdFiles);
        // Taken right after the click, while the conversion is still under way: the wait text is
        // shown and the buttons that could end the window or change the source are off.
        sawWait = dialog->IsConverting() && Warning(*d) == "Please wait for sample conversion to complete" &&
            !Find<wxButton>(*d, Dlg::IdCancel)->IsEnabled() && !Find<wxButton>(*d, Dlg::IdFiles)->IsEnabled() &&
            !Find<wxButton>(*d, Dlg::IdFolder)->IsEnabled();
        // Cancel, the close box and Download do nothing meanwhile.
        ClickButton(*d, Dlg::IdCancel);
        ClickButton(*d, Dlg::IdDownload);
        d->Close();
        // Still modal after all three attempts means that none of them ended the window.
        stayed = d->IsModal();
        // Keeps the window's events running so that progress can arrive, and gives up at the
        // limit; the check for "3 samples" below then fails instead of the test hanging.
        OrvanneTest::GuiPumpUntil(
            [&] {
                wxString rest;
                long percent = -1;
                // Takes the number out of the line in two steps: "Converting samples... 40%"
                // becomes "40%", then "40". A value is kept only if it differs from the last one,
                // as the line is read many times between changes.
                if (Source(*d).StartsWith(wxT("Converting samples... "), &rest) && rest.EndsWith(wxT("%"), &rest) &&
                    rest.ToLong(&percent) && (percents.empty() || percents.back() != int(percent)))
                    percents.push_back(int(percent));
                return !dialog->IsConverting();
            },
            120000);
        // Read before the last Cancel, while the window still shows its state after the
        // conversion.
        converted = Source(*d) == "3 samples" && Warning(*d).empty() && CanDownload(*d);
        // The same button that did nothing during the conversion must now end the window, which
        // gives the wxID_CANCEL below.
        ClickButton(*d, Dlg::IdCancel);
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(sawWait);
    EXPECT_TRUE(stayed);
    ASSERT_FALSE(percents.empty());
    for (size_t i = 0; i < percents.size(); ++i) {
        // Progress may never step back; the first value is compared with 0.
        EXPECT_GE(percents[i], i == 0 ? 0 : percents[i - 1]) << i;
        EXPECT_LE(percents[i], 100) << i;
    }
    EXPECT_TRUE(converted);
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].caption, "Sample Conversion Required");
    EXPECT_EQ(m_question.asked[0].text,
              Product::GetCurrentProduct()->GetName() +
                  wxT(" does not support samples in .vsmp format.\n\nDo you want to convert these 3 samples to the "
                      "supported format before download?"));
    EXPECT_EQ(m_question.asked[0].buttons, SQuestion::ButtonYes | SQuestion::ButtonNo);
    // The source now lists the converted files in place of the chosen ones, as the new extension
    // shows.
    ASSERT_EQ(dialog->GetCollection().GetCount(), 3u);
    EXPECT_EQ(wxFileName(dialog->GetCollection().GetAt(0)->GetFullPath()).GetExt(), "vsmp4");
}

TEST_F(DlgBankDownload, FolderChoiceTakesTheFilesDirectlyInside)
{
    // The folder box is expected to start here, which the check of folderStarts confirms.
    m_command.SetLocalFolder(m_dir.Path());
    Samples(2, "top", wxT("bank"));
    // This file lies one level deeper and must not be taken: the count below stays at 2.
    Samples(1, "deep", wxT("bank/inner"));
    wxFileName::Mkdir(m_dir.File(wxT("empty")));
    // Answers are used in order, so the first click gets the empty folder and the second the one
    // with files.
    m_question.folders = {m_dir.File(wxT("empty")), m_dir.File(wxT("bank"))};
    std::unique_ptr<Dlg> dialog = Open(CLocalFileCollection());

    ClickButton(*dialog, Dlg::IdFolder);
    EXPECT_EQ(Source(*dialog), "No valid source files found!");
    EXPECT_FALSE(CanDownload(*dialog));
    ASSERT_EQ(m_question.folderMessages.size(), 1u);
    EXPECT_EQ(m_question.folderMessages[0], "Please select the bank folder");
    EXPECT_EQ(m_question.folderStarts[0], m_dir.Path());

    ClickButton(*dialog, Dlg::IdFolder);
    EXPECT_EQ(Source(*dialog), "2 samples");
    EXPECT_EQ(dialog->GetCollection().GetCount(), 2u);
    EXPECT_TRUE(CanDownload(*dialog));
    // Once a source is set, the button for browsing is hidden.
    EXPECT_FALSE(Find<wxButton>(*dialog, Dlg::IdFolder)->IsShown());
}

TEST_F(DlgBankDownload, RefusedFilesEmptyTheSource)
{
    // Two file types: the box, and the user browses again.
    CLocalFileCollection files = Samples(1, "s");
    const wxString other = m_dir.File(wxT("p.vkp"));
    ASSERT_TRUE(UtilTest::WriteContainer(other, "vkp", -1, -1, std::vector<uint8_t>(8, 1)));
    files.AddFile(other);
    std::unique_ptr<Dlg> dialog = Open(files);
    // The box already appears while the window is being built, before it is ever shown.
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].caption, "Download Error");
    EXPECT_TRUE(m_question.asked[0].text.StartsWith(
        wxT("The files you are trying to download are of different file types:\n ")));
    // The valid sample is dropped along with the other file; the source is not cut down to one
    // type.
    EXPECT_EQ(Source(*dialog), "Please browse for samples to download.");
    EXPECT_FALSE(CanDownload(*dialog));
}

TEST_F(DlgBankDownload, WindowEndsCancelledWhenTheInstrumentGoesAway)
{
    bool gone = false;
    SBankDownloadRequest request;
    request.files = Samples(2, "g");
    request.noun = wxT("sample");
    request.command = &m_command;
    request.question = &m_question;
    request.partition = 0;
    request.bank = 0;
    // The window asks this while it is open. It captures the flag by reference, so changing the
    // flag later is enough.
    request.abandoned = [&] { return gone; };
    CFeatureDialogs dialogs(nullptr);
    {
        // The callback clicks nothing, so the window has to end by itself once it sees the flag.
        CModalAnswer answer([&](wxDialog*) { gone = true; });
        EXPECT_FALSE(dialogs.ShowBankDownload(request));
        EXPECT_EQ(answer.GetCount(), 1);
    }

    // Accepted: the answers come back in the request.
    gone = false;
    CModalAnswer accept([](wxDialog* d) { ClickButton(*d, Dlg::IdDownload); });
    ASSERT_TRUE(dialogs.ShowBankDownload(request));
    EXPECT_EQ(request.destinationBank, 0);
    EXPECT_FALSE(request.replace);
    EXPECT_EQ(request.toDownload.GetCount(), 2u);

    // Nobody to ask: as cancelled, no window.
    request.question = nullptr;
    EXPECT_FALSE(dialogs.ShowBankDownload(request));
}
