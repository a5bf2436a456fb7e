// Programs keep their sounds through moves and bank replacements made in the
// window, and what the window shows of links follows the instrument after each
// operation: the program's window against the simulated instrument, whose store
// is read back after each step.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/tokenzr.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "framework/filemanager/featuredialog/dlgbankdownload.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/feddroptarget.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/filelistsimple.h"
#include "framework/filemanager/view/idlistdataobject.h"
#include "framework/filemanager/view/inspector.h"
#include "framework/filemanager/view/item.h"
#include "framework/filemanager/view/librarianctrl.h"
#include "framework/filemanager/view/partitionctrl.h"
#include "framework/filemanager/view/pnlinfo.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/protocolmanager/manager.h"
#include "guienv.h"
#include "src/app.h"
#include "src/frmmain.h"
#include "src/notebook.h"
#include "support/clickbutton.h"
#include "support/scriptedquestion.h"
#include "support/simprocess.h"

using AppTest::App;
using AppTest::Field;
using AppTest::PumpUntil;
using Kolm::FileManager::SFileId;
using Kolm::FileManager::SQuestion;
namespace PM = Kolm::ProtocolManager;
namespace View = Kolm::FileManager::View;

namespace {

using Place = std::pair<int, int>; // bank, location

// A program's link as the simulated instrument keeps it.
struct SStoredLink
{
    int type = -1; // 0 by name, 1 by location
    int partition = -1;
    Place place;
    std::string name;
};

// A file of the simulated instrument's store and its links.
struct SStored
{
    std::string name;
    std::vector<SStoredLink> links;
};

// The model whose seeded programs use samples by location: "Soft Ballad"
// uses "Strings Lush" at A2.
constexpr const char* kModel = "43";

// The window with scripted questions and boxes, connected to a simulated
// instrument of that model.
class Links : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int n = 0;
        m_root = AppTest::Root() + "/links-" + std::to_string(++n);
        m_work = m_root + "/work";
        ASSERT_TRUE(wxFileName::Mkdir(m_work, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        App().CreateMainFrame(SCmdLineOptions());
        m_frame = App().GetMainFrame();
        m_frame->SetQuestion(&m_question);
        App().StartMainFrame();
        std::vector<std::string> args = AppTest::SimArgs(m_root + "/store");
        args.insert(args.end(), {"--model", kModel});
        args.insert(args.end(), m_simOptions.begin(), m_simOptions.end());
        ASSERT_TRUE(m_sim.Start(args));
        if (!m_waitForList) {
            // Only the partition list: the files are still being read.
            ASSERT_TRUE(PumpUntil([this] {
                return m_frame->GetManager() && PartitionNamed("Program") >= 0 && PartitionNamed("Samp Lib") >= 0;
            })) << Field(m_frame, 0);
            m_programs = PartitionNamed("Program");
            m_samples = PartitionNamed("Samp Lib");
            return;
        }
        ASSERT_TRUE(PumpUntil([this] { return AppTest::ConnectedAndIdle(m_frame) && AppTest::CurrentPage(m_frame); }))
            << Field(m_frame, 0) << " | " << Field(m_frame, 3);
        m_programs = PartitionNamed("Program");
        m_samples = PartitionNamed("Samp Lib");
        ASSERT_GE(m_programs, 0);
        ASSERT_GE(m_samples, 0);
    }
    void TearDown() override
    {
        m_dialogs.script = nullptr;
        AppTest::CloseMainWindow();
        m_sim.Stop();
        AppTest::Flush();
    }

    bool WaitIdle()
    {
        return PumpUntil([this] { return m_frame->GetManager()->GetState() == PM::CManager::StateIdle; });
    }
    int PartitionNamed(const wxString& name) const
    {
        PM::CManager* manager = m_frame->GetManager();
        for (int i = 0; i < manager->GetPartitionCount(); ++i)
            if (manager->GetPartition(i) && manager->GetPartition(i)->GetName() == name)
                return i;
        return -1;
    }
    // Shows the page of a partition with every bank listed, in organize mode
    // when asked.
    View::CPartitionCtrl* ShowPage(int partition, bool organize)
    {
        CNotebook* pages = m_frame->GetNotebook();
        const wxString name = m_frame->GetManager()->GetPartition(partition)->GetName();
        for (size_t i = 0; i < pages->GetPageCount(); ++i)
            if (pages->GetPageText(i) == name)
                pages->SetSelection(i);
        View::CPartitionCtrl* page = AppTest::CurrentPage(m_frame);
        EXPECT_TRUE(page && page->GetPartitionIndex() == partition) << name;
        if (!page)
            return nullptr;
        if (page->IsOrganizeMode() != organize)
            Command("ID_TOOL_SHOW_EMPTY");
        page->SelectBank(-2);
        AppTest::Flush();
        return page;
    }
    void Command(const char* name)
    {
        wxCommandEvent event(wxEVT_MENU, XRCID(name));
        event.SetEventObject(m_frame);
        m_frame->GetEventHandler()->ProcessEvent(event);
    }

    // The partition's files as the instrument keeps them (its table is
    // replaced whole at every change).
    std::map<Place, SStored> Stored(int partition) const
    {
        wxString text;
        wxFFile(m_root + wxString::Format("/store/p%02d/partition.txt", partition)).ReadAll(&text);
        std::map<Place, SStored> files;
        SStored* last = nullptr;
        // Every field before the name is a number; the name may hold commas.
        const auto fields = [](const wxString& line, size_t count, std::string& name) {
            std::vector<long> values;
            wxString rest = line;
            for (size_t i = 0; i < count; ++i) {
                long value = 0;
                rest.BeforeFirst(',').ToLong(&value);
                values.push_back(value);
                rest = rest.AfterFirst(',');
            }
            name = rest.ToStdString();
            return values;
        };
        for (const wxString& line : wxSplit(text, '\n')) {
            std::string name;
            wxString rest;
            if (line.StartsWith("file=", &rest)) {
                const std::vector<long> v = fields(rest, 13, name);
                last = &files[Place(int(v[0]), int(v[1]))];
                last->name = name;
            } else if (line.StartsWith("dep=", &rest) && last) {
                // flag, status, partition, hash, type, bank, location, name
                const std::vector<long> v = fields(rest, 7, name);
                last->links.push_back({int(v[4]), int(v[2]), Place(int(v[5]), int(v[6])), name});
            }
        }
        return files;
    }
    // The places of the programs that use the sample at `at` by location.
    std::vector<Place> UsersByLocation(const Place& at) const
    {
        std::vector<Place> users;
        for (const auto& [place, file] : Stored(m_programs))
            for (const SStoredLink& link : file.links)
                if (link.type == 1 && link.partition == m_samples && link.place == at)
                    users.push_back(place);
        return users;
    }
    Place PlaceOf(int partition, const std::string& name) const
    {
        for (const auto& [place, file] : Stored(partition))
            if (file.name == name)
                return place;
        return Place(-1, -1);
    }
    // A location of the bank without a file.
    Place FreePlace(int partition, int bank) const
    {
        const auto files = Stored(partition);
        const int count = int(m_frame->GetManager()->GetPartition(partition)->GetInfo().banks[bank].number);
        for (int location = 0; location < count; ++location)
            if (!files.count(Place(bank, location)))
                return Place(bank, location);
        return Place(-1, -1);
    }

    // Drops rows of the page's first list on the row of a location, as the
    // list's drop target receives a drag of its own rows.
    wxDragResult DropRows(View::CPartitionCtrl* page, const std::vector<Place>& rows, const Place& at)
    {
        View::CFileListCtrl* list = page->GetList(0)->GetList();
        int y = -1;
        for (long row = 0; row < list->GetRowCount() && y < 0; ++row) {
            if (list->GetRow(row)->GetBank() != at.first || list->GetRow(row)->GetLocation() != at.second)
                continue;
            list->EnsureVisible(row);
            // The toolkit scrolls the row into sight in its own time.
            PumpUntil([&] {
                for (int py = 0; py < list->GetRowWindow()->GetClientSize().y; ++py) {
                    int flags = 0;
                    if (list->HitTest(wxPoint(1, py), flags) == row) {
                        y = py;
                        return true;
                    }
                }
                return false;
            });
        }
        EXPECT_GE(y, 0) << "no row on screen for " << at.first << ":" << at.second;
        View::IDListDataObject data(page->GetPartitionIndex());
        for (const Place& place : rows)
            data.Add(place.first, place.second);
        std::string bytes(data.GetDataSize(), '\0');
        data.GetDataHere(bytes.data());
        OrvanneTest::CFedDropTarget target(list);
        target.Feed(View::IDListDataObject::GetFormat(), bytes);
        return target.OnData(1, y, wxDragMove);
    }

    // The window's Info panel.
    View::CInspector* Info() const
    {
        View::CInspector* info = nullptr;
        std::function<void(wxWindow*)> find = [&](wxWindow* window) {
            if (auto* found = dynamic_cast<View::CInspector*>(window))
                info = found;
            for (wxWindow* child : window->GetChildren())
                find(child);
        };
        find(m_frame);
        return info;
    }

    // The mark a page shows for the file at a place.
    wxString Mark(View::CPartitionCtrl* page, const Place& at)
    {
        View::CFileListCtrl* list = page->GetList(0)->GetList();
        for (long row = 0; row < list->GetRowCount(); ++row) {
            View::CItem* item = list->GetRow(row);
            if (!item->IsEmpty() && item->GetBank() == at.first && item->GetLocation() == at.second)
                return list->GetStatusText(*item);
        }
        return "(no row)";
    }

    // Set by a fixture before its SetUp: more options for the simulated
    // instrument, and whether to wait until every list has been read.
    std::vector<std::string> m_simOptions;
    bool m_waitForList = true;
    std::string m_root;
    wxString m_work;
    TestSupport::CScriptedQuestion m_question;
    AppTest::CDialogRecorder m_dialogs;
    CFrmMain* m_frame = nullptr;
    TestSupport::CSimProcess m_sim;
    int m_programs = -1;
    int m_samples = -1;
};

TEST_F(Links, MovingASampleProgramsUseByLocationAsksAndYesTakesTheirLinksAlong)
{
    const Place ballad = PlaceOf(m_programs, "Soft Ballad");
    const Place from = PlaceOf(m_samples, "Strings Lush");
    ASSERT_NE(from.first, -1);
    const std::vector<Place> users = UsersByLocation(from);
    ASSERT_NE(std::find(users.begin(), users.end(), ballad), users.end()) << "the seeded program uses it by location";
    const Place to = FreePlace(m_samples, from.first);
    ASSERT_NE(to.first, -1);
    View::CPartitionCtrl* page = ShowPage(m_samples, true);
    ASSERT_TRUE(page && page->IsOrganizeMode());

    // Cancel: asked, naming the program, and nothing moves.
    m_question.buttons = {SQuestion::ButtonCancel};
    DropRows(page, {from}, to);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(m_question.asked[0].caption, "Move");
    EXPECT_TRUE(m_question.asked[0].text.Contains("\"Soft Ballad\"")) << m_question.asked[0].text;
    EXPECT_EQ(m_question.asked[0].buttons, SQuestion::ButtonYes | SQuestion::ButtonNo | SQuestion::ButtonCancel);
    EXPECT_EQ(Stored(m_samples).count(from), 1u);
    EXPECT_EQ(Stored(m_samples).count(to), 0u);
    EXPECT_EQ(Field(m_frame, 0), "Move cancelled.");

    // Yes: the sample moves and every program that used it by location
    // finds it at its new place.
    m_question.buttons = {SQuestion::ButtonYes};
    DropRows(page, {from}, to);
    ASSERT_TRUE(PumpUntil([&] { return Stored(m_samples).count(to) && UsersByLocation(to).size() == users.size(); }))
        << Field(m_frame, 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_question.asked.size(), 2u);
    EXPECT_EQ(Stored(m_samples).count(from), 0u);
    EXPECT_EQ(Stored(m_samples).at(to).name, "Strings Lush");
    EXPECT_EQ(UsersByLocation(to), users);
    EXPECT_TRUE(UsersByLocation(from).empty());
    View::CPartitionCtrl* programs = ShowPage(m_programs, false);
    ASSERT_TRUE(PumpUntil([&] { return Mark(programs, ballad).empty(); })) << Mark(programs, ballad);

    // No: the sample moves back alone and the programs say what they lost.
    m_question.buttons = {SQuestion::ButtonNo};
    page = ShowPage(m_samples, true);
    DropRows(page, {to}, from);
    ASSERT_TRUE(PumpUntil([&] { return Stored(m_samples).count(from) == 1; })) << Field(m_frame, 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_question.asked.size(), 3u);
    EXPECT_EQ(UsersByLocation(to), users);
    programs = ShowPage(m_programs, false);
    EXPECT_TRUE(PumpUntil([&] { return Mark(programs, ballad).StartsWith("Not found: "); })) << Mark(programs, ballad);
}

TEST_F(Links, ReplacingABankWhoseSamplesProgramsUseAsksFirstNamingThem)
{
    // A sample of the computer that the instrument does not hold: one no
    // program uses, uploaded and then deleted.
    const auto samples = Stored(m_samples);
    Place spare(-1, -1);
    for (const auto& [place, file] : samples) {
        bool used = false;
        for (const auto& [at, program] : Stored(m_programs))
            for (const SStoredLink& link : program.links)
                used = used || (link.partition == m_samples && (link.place == place || link.name == file.name));
        if (!used)
            spare = place;
    }
    ASSERT_NE(spare.first, -1) << "the seeded samples are all used";
    const SFileId spareId(m_samples, spare.first, spare.second);
    const wxString folder = m_work + "/from-computer";
    ASSERT_TRUE(wxMkdir(folder));
    ASSERT_EQ(m_frame->GetManager()->UploadAsync({spareId}, Kolm::FileManager::FolderModeFlat, folder), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(m_frame->GetManager()->DeleteAsync({spareId}), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Stored(m_samples).count(spare), 0u);

    // The bank to replace: one whose samples programs use.
    const int bank = PlaceOf(m_samples, "Strings Lush").first == 0 ? 1 : 0;
    std::vector<std::string> expected;
    const auto before = Stored(m_samples);
    for (const auto& [place, program] : Stored(m_programs))
        for (const SStoredLink& link : program.links)
            if (link.partition == m_samples && link.type == 1 && link.place.first == bank && before.count(link.place))
                expected.push_back(program.name);
    ASSERT_FALSE(expected.empty());

    using Bank = Kolm::FileManager::Feature::CDlgBankDownload;
    m_question.folders = {folder};
    m_question.buttons = {SQuestion::ButtonNo};
    bool shown = false;
    m_dialogs.script = [&](wxDialog* dialog) {
        auto* window = dynamic_cast<Bank*>(dialog);
        if (!window)
            return int(wxID_CANCEL);
        shown = true;
        window->CallAfter([window, bank] {
            OrvanneTest::ClickButton(window, Bank::IdFolder);
            auto* replace = dynamic_cast<wxRadioButton*>(window->FindWindow(Bank::IdReplace));
            ASSERT_TRUE(replace);
            replace->SetValue(true);
            wxCommandEvent chosen(wxEVT_RADIOBUTTON, Bank::IdReplace);
            chosen.SetEventObject(replace);
            replace->GetEventHandler()->ProcessEvent(chosen);
            auto* choice = dynamic_cast<wxChoice*>(window->FindWindow(Bank::IdBank));
            ASSERT_TRUE(choice);
            for (unsigned i = 0; i < choice->GetCount() && window->GetDestinationBank() != bank; ++i) {
                choice->SetSelection(int(i));
                wxCommandEvent picked(wxEVT_CHOICE, Bank::IdBank);
                picked.SetEventObject(choice);
                picked.SetInt(int(i));
                choice->GetEventHandler()->ProcessEvent(picked);
            }
            EXPECT_EQ(window->GetDestinationBank(), bank);
            EXPECT_TRUE(window->IsReplace());
            EXPECT_TRUE(window->FindWindow(Bank::IdDownload)->IsEnabled());
            OrvanneTest::ClickButton(window, Bank::IdDownload);
            if (window->IsModal())
                window->EndModal(wxID_CANCEL);
        });
        return int(wxID_NONE);
    };
    ShowPage(m_samples, false);
    Command("ID_MENUITEM_SOUND_DOWNLOAD");
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(shown);
    ASSERT_EQ(m_question.asked.size(), 1u);
    const wxString& text = m_question.asked[0].text;
    EXPECT_EQ(m_question.asked[0].caption, "Bank Download");
    EXPECT_TRUE(text.StartsWith("This will replace all samples in the destination bank.")) << text;
    EXPECT_TRUE(text.EndsWith("Do you wish to continue?")) << text;
    for (const std::string& name : expected)
        EXPECT_TRUE(text.Contains("\"" + name + "\"")) << name << " in " << text;
    EXPECT_EQ(m_question.asked[0].icon, SQuestion::IconWarning);
    // No: the bank stays as it was.
    EXPECT_EQ(Stored(m_samples).size(), before.size());
    for (const auto& [place, file] : before)
        EXPECT_EQ(Stored(m_samples)[place].name, file.name);
}

TEST_F(Links, AfterARestoreTheMarksAndTheInfoPanelMatchTheInstrument)
{
    const Place ballad = PlaceOf(m_programs, "Soft Ballad");
    const Place from = PlaceOf(m_samples, "Strings Lush");
    ASSERT_NE(ballad.first, -1);
    ASSERT_NE(from.first, -1);
    const wxString archive = m_work + "/before." + Kolm::Product::GetCurrentProduct()->GetBackupExtension();
    m_question.files = {{archive}};
    Command("ID_MENUITEM_BACKUP");
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(PumpUntil([&] { return wxFileExists(archive); })) << Field(m_frame, 0);
    ASSERT_TRUE(WaitIdle());

    // The sample moves without its links: Soft Ballad loses it.
    View::CPartitionCtrl* samples = ShowPage(m_samples, true);
    m_question.buttons = {SQuestion::ButtonNo};
    DropRows(samples, {from}, FreePlace(m_samples, from.first));
    ASSERT_TRUE(PumpUntil([&] { return Stored(m_samples).count(from) == 0; })) << Field(m_frame, 0);
    ASSERT_TRUE(WaitIdle());
    View::CPartitionCtrl* programs = ShowPage(m_programs, false);
    ASSERT_TRUE(PumpUntil([&] { return Mark(programs, ballad).StartsWith("Not found: "); })) << Mark(programs, ballad);

    // The restore brings the store back as it was.
    m_question.files = {{archive}};
    Command("ID_MENUITEM_RESTORE");
    ASSERT_TRUE(PumpUntil([&] { return Field(m_frame, 0) == "Restore completed successfully."; }, 60000))
        << Field(m_frame, 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Stored(m_samples).count(from), 1u);
    ASSERT_EQ(Stored(m_samples).at(from).name, "Strings Lush");
    const std::vector<Place> users = UsersByLocation(from);
    ASSERT_NE(std::find(users.begin(), users.end(), ballad), users.end());

    // The page marks nothing for the program, the sample library has its
    // user, and the program's Info panel lists the sample as found.
    programs = ShowPage(m_programs, false);
    EXPECT_TRUE(PumpUntil([&] { return Mark(programs, ballad).empty(); })) << Mark(programs, ballad);
    samples = ShowPage(m_samples, false);
    EXPECT_TRUE(PumpUntil([&] { return Mark(samples, from).empty(); })) << Mark(samples, from);
    programs = ShowPage(m_programs, false);
    programs->SelectFiles({SFileId(m_programs, ballad.first, ballad.second)});
    View::CInspector* info = Info();
    ASSERT_TRUE(info);
    const auto linkTexts = [&] {
        std::vector<wxString> texts;
        if (info->GetPanels().empty() || !info->GetPanels()[0]->IsShown())
            return texts;
        const View::CFileListSimple* list = info->GetPanels()[0]->GetLinks();
        for (long row = 0; row < list->GetItemCount(); ++row)
            texts.push_back(list->GetItemText(row, View::CFileListSimple::ColName));
        return texts;
    };
    const auto shows = [&](const wxString& what) {
        for (const wxString& text : linkTexts())
            if (text.Contains(what))
                return true;
        return false;
    };
    const bool found = PumpUntil([&] { return shows("Strings Lush") && !shows("Not found: "); });
    wxString shown;
    for (const wxString& text : linkTexts())
        shown += text + " | ";
    EXPECT_TRUE(found) << shown;
}

} // namespace

namespace {

// The names of the files the store keeps in a partition, by place.
std::map<Place, std::string> NamesByPlace(const std::map<Place, SStored>& files)
{
    std::map<Place, std::string> names;
    for (const auto& [place, file] : files)
        names[place] = file.name;
    return names;
}

} // namespace

// A swap of two samples that programs use by location, answered No: the
// question says which program will then play which other sound, and the
// store afterwards holds exactly that. Then a move whose question lists two
// programs of the same name names the bank of each.
TEST_F(Links, SwapAnsweredNoSaysWhichProgramPlaysWhichSoundAndSameNamesCarryTheirBank)
{
    // Two samples that programs use by location, and those programs.
    const auto samples = Stored(m_samples);
    std::vector<Place> used;
    for (const auto& [place, file] : samples)
        if (!UsersByLocation(place).empty())
            used.push_back(place);
    ASSERT_GE(used.size(), 2u) << "the seeded programs use fewer than two samples by location";
    const Place a = used[0], b = used[1];
    const std::string nameA = samples.at(a).name, nameB = samples.at(b).name;
    const std::vector<Place> usersA = UsersByLocation(a), usersB = UsersByLocation(b);
    const auto programs = Stored(m_programs);

    View::CPartitionCtrl* page = ShowPage(m_samples, true);
    ASSERT_TRUE(page);
    m_question.buttons = {SQuestion::ButtonNo};
    DropRows(page, {a}, b);
    ASSERT_TRUE(PumpUntil([&] { return Stored(m_samples).at(a).name == nameB; })) << Field(m_frame, 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(m_question.asked.size(), 1u);
    // A copy: the list of questions grows.
    const wxString text = m_question.asked[0].text;
    EXPECT_EQ(m_question.asked[0].caption, "Swap");
    // Nothing is left incomplete by a swap: every program finds a sound.
    EXPECT_FALSE(text.Contains("incomplete")) << text;
    EXPECT_TRUE(text.Contains("No: swap only, and then ")) << text;
    for (const Place& user : usersA)
        EXPECT_TRUE(text.Contains("\"" + programs.at(user).name + "\" will use \"" + nameB + "\" in place of \"" +
                                  nameA + "\""))
            << text;
    for (const Place& user : usersB)
        EXPECT_TRUE(text.Contains("\"" + programs.at(user).name + "\" will use \"" + nameA + "\" in place of \"" +
                                  nameB + "\""))
            << text;

    // The store: the samples changed places, the links stayed where they
    // were, so each program now plays what the question said.
    const auto after = NamesByPlace(Stored(m_samples));
    EXPECT_EQ(after.at(a), nameB);
    EXPECT_EQ(after.at(b), nameA);
    EXPECT_EQ(UsersByLocation(a), usersA);
    EXPECT_EQ(UsersByLocation(b), usersB);

    // A second program of the same name in another bank, a copy of one that
    // uses a sample by location.
    const Place user = usersA.front();
    const std::string userName = programs.at(user).name;
    const int banks = m_frame->GetManager()->GetPartition(m_programs)->GetInfo().bankCount;
    ASSERT_GE(banks, 2);
    const Place copy = FreePlace(m_programs, (user.first + 1) % banks);
    ASSERT_NE(copy.first, -1);
    ASSERT_EQ(m_frame->GetManager()->CopyAsync({SFileId(m_programs, user.first, user.second)},
                                               {SFileId(m_programs, copy.first, copy.second)}),
              0);
    ASSERT_TRUE(PumpUntil([&] { return Stored(m_programs).count(copy) == 1; })) << Field(m_frame, 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Stored(m_programs).at(copy).name, userName);

    // Moving the sample both use asks, naming each with its bank.
    page = ShowPage(m_samples, true);
    m_question.buttons = {SQuestion::ButtonCancel};
    DropRows(page, {a}, FreePlace(m_samples, a.first));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(m_question.asked.size(), 2u);
    const wxString move = m_question.asked[1].text;
    const Kolm::Protocol::FileTransfer::SPartInfo& info = m_frame->GetManager()->GetPartition(m_programs)->GetInfo();
    for (const Place& at : {user, copy})
        EXPECT_TRUE(move.Contains("\"" + userName + "\" (" + info.banks[at.first].GetLabel() + ")")) << move;
    EXPECT_EQ(Stored(m_samples).at(a).name, nameB) << "Cancel moved nothing";
}

// A range of programs selected as a user does it, a click and a Shift+click,
// then Shift+Up twice: the status bar, the Info panel and Relink follow the
// range the list holds, as Delete and Bundle Upload do.
TEST_F(Links, RangeSelectionsByShiftClickAndShiftArrowAreWhatEveryViewCounts)
{
    View::CPartitionCtrl* page = ShowPage(m_programs, false);
    ASSERT_TRUE(page);
    m_frame->SetInspectorShown(true);
    View::CFileListCtrl* list = page->GetList(0)->GetList();
    ASSERT_TRUE(PumpUntil([&] { return list->GetRowCount() >= 7; }));
    View::CInspector* info = Info();
    ASSERT_TRUE(info);
    wxMenuBar* menus = m_frame->GetMenuBar();
    const int relink = XRCID("ID_MENUITEM_RELINK");
    m_frame->Raise();
    list->EnsureVisible(0);
    AppTest::Flush();
    const auto rowMiddle = [list](long row) {
        wxRect rect;
        list->GetItemRect(row, rect);
        return list->ClientToScreen(wxPoint(rect.x + 40, rect.y + rect.height / 2));
    };
    // One click: the pointer there first, then the button.
    const auto click = [&](long row, bool shift) {
        wxUIActionSimulator hand;
        const wxPoint at = rowMiddle(row);
        hand.MouseMove(at);
        ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == at; }));
        if (shift) {
            hand.KeyDown(WXK_SHIFT);
            ASSERT_TRUE(PumpUntil([] { return wxGetKeyState(WXK_SHIFT); }));
        }
        hand.MouseClick();
        if (shift)
            hand.KeyUp(WXK_SHIFT);
        AppTest::Flush();
    };
    const auto views = [&](size_t n) {
        const wxString status = wxString::Format("%lu program%s selected", (unsigned long)n, n > 1 ? "s" : "");
        return Field(m_frame, 2) == status && info->GetSummaryText() == status + ":";
    };

    click(0, false);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelectedRows().size() == 1 && views(1); }))
        << Field(m_frame, 2) << " | " << info->GetSummaryText();
    EXPECT_TRUE(menus->IsEnabled(relink));

    struct SStep
    {
        const char* label;
        std::function<void()> act;
        size_t selected;
    };
    const SStep steps[] = {
        {"Shift+click", [&] { click(6, true); }, 7},
        {"Shift+Up twice",
         [&] {
             AppTest::Type(list->GetRowWindow(), WXK_UP, wxMOD_SHIFT);
             AppTest::Type(list->GetRowWindow(), WXK_UP, wxMOD_SHIFT);
         },
         5},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.label);
        step.act();
        // GTK's selection is the range...
        ASSERT_TRUE(PumpUntil([&] { return list->GetSelectedRows().size() == step.selected; }))
            << list->GetSelectedRows().size();
        std::vector<SFileId> ids;
        page->GetSelection(ids);
        EXPECT_EQ(ids.size(), step.selected);
        // ...and what the window says of it follows.
        EXPECT_TRUE(PumpUntil([&] { return views(step.selected); }))
            << Field(m_frame, 2) << " | " << info->GetSummaryText();
        EXPECT_FALSE(menus->IsEnabled(relink)) << "Relink is for one program";
    }
}

namespace {

// An instrument over a slow link: its lists come one after the other, the
// programs first.
class LinksWhileListing : public Links
{
protected:
    LinksWhileListing()
    {
        m_simOptions = {"--link-rate", "16"};
        m_waitForList = false;
    }
};

} // namespace

// While a large instrument's lists are read, a program whose sounds lie in a
// partition not listed yet is not marked "Not found": nothing is known to be
// missing until that list has come.
TEST_F(LinksWhileListing, NoProgramIsMarkedNotFoundBeforeItsSoundsPartitionIsListed)
{
    PM::CManager* manager = m_frame->GetManager();
    ASSERT_GE(m_programs, 0);
    const auto listed = [&](int partition) {
        const Kolm::FileManager::CPartition* record = manager->GetPartition(partition);
        return record && record->IsStateValid();
    };
    // The program page, shown as soon as it can be browsed.
    View::CPartitionCtrl* page = nullptr;
    size_t looked = 0;
    wxString wrong;
    const bool done = PumpUntil(
        [&] {
            if (!page && listed(m_programs))
                page = ShowPage(m_programs, false);
            if (page && !listed(m_samples) && page->IsEnabled()) {
                View::CFileListCtrl* list = page->GetList(0)->GetList();
                for (long row = 0; row < std::min<long>(list->GetRowCount(), 40); ++row) {
                    View::CItem* item = list->GetRow(row);
                    const wxString mark = item->IsEmpty() ? wxString() : list->GetStatusText(*item);
                    ++looked;
                    if (mark.StartsWith("Not found") && wrong.empty())
                        wrong = item->GetName() + ": " + mark;
                }
            }
            return AppTest::ConnectedAndIdle(m_frame);
        },
        120000);
    ASSERT_TRUE(done) << Field(m_frame, 0);
    EXPECT_GT(looked, 0u) << "the programs were never shown before the samples were listed";
    EXPECT_TRUE(wrong.empty()) << wrong;
}
