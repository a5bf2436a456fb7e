/*
 * Builds hand-made files and partition records and drives a librarian panel with them. Feed turns
 * a list of ids into heap-allocated files kept in the fixture's map, and Report passes that map
 * and its record first to the command stub and then to the panel, so that both describe the same
 * partition. SetUp has to run before the other fixture methods, as they use the frame, the panel
 * and the two recorders it connects.
 */
#include "librarianharness.h"

#include "framework/filemodel/partition.h"
#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/librarianevents.h"
#include "guienv.h"

namespace LibrarianTest {

using Kolm::Protocol::FileTransfer::FileMapCopy;
using Kolm::Protocol::FileTransfer::FileMapDeleteAll;
using Kolm::Protocol::FileTransfer::FileMapInsert;

CFile* MakeFile(const SFileId& id, const wxString& name, int category)
{
    auto* file = new CFile(id);
    file->SetPartition(id.partition);
    file->SetName(name);
    file->SetSize(1000);
    file->SetCategory(category);
    return file;
}

SPartInfo MakeInfo(int index, const wxString& name, const std::vector<int>& bankLocations)
{
    SPartInfo info;
    info.index = index;
    info.name = name;
    info.bankCount = int(bankLocations.size());
    // At most 32 banks are filled in, while bankCount keeps the full length. {50, 50, 28} gives
    // banks labelled A, B and C with the numbers 50, 50 and 28.
    for (size_t i = 0; i < bankLocations.size() && i < 32; ++i) {
        info.banks[i].number = bankLocations[i];
        info.banks[i].SetLabel(wxString(wxChar('A' + i)));
        info.banks[i].SetName(wxString(wxChar('A' + i)));
    }
    for (int flag = 1; flag <= 6; ++flag)
        info.flags[flag] = true; // downloads, delete, copy, move, swap, rename
    info.eraseUnitSize = 512;
    info.fourthWord = 24;
    return info;
}

void Librarian::SetUp()
{
    OrvanneTest::FailOnToolkitAsserts();
    frame = new wxFrame(nullptr, wxID_ANY, "harness", wxPoint(0, 0), wxSize(900, 500));
    panel = new CTestPanel(frame);
    frame->Bind(Kolm::FileManager::View::EVT_LIBRARIAN_SELECTION,
                [this](wxCommandEvent& event) { selectionEvents.push_back(event.GetId()); });
    panel->SetPartitionIndex(kPartition);
    panel->SetCommand(&command);
    panel->SetCommandEx(&command);
    panel->SetProgress(&progress);
    viewInfo.noun = "sound";
    viewInfo.linkNounPlural = "programs";
    panel->SetPartitionViewInfo(viewInfo);
    frame->Show();
    ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*panel->GetList()->GetRowWindow()));
}

void Librarian::TearDown()
{
    FileMapDeleteAll(files);
    frame->Destroy();
    // Destroying a top-level window is deferred to idle time, so events are run until it has gone;
    // otherwise it would still be there when the next test starts.
    OrvanneTest::GuiPumpIdleUntil([] { return wxTopLevelWindows.empty(); }, OrvanneTest::kWaitMs);
}

void Librarian::Feed(const std::vector<int>& bankLocations, const std::vector<SFileId>& ids,
                     const std::vector<wxString>& names)
{
    info = MakeInfo(kPartition, "Piano", bankLocations);
    FileMapDeleteAll(files);
    for (size_t i = 0; i < ids.size(); ++i) {
        const wxString name =
            i < names.size() ? names[i] : wxString::Format("File %d-%d", ids[i].bank, ids[i].location);
        CFile* file = MakeFile(ids[i], name);
        // With a duplicate id the first file stays in the map and the newcomer is refused, so it
        // still belongs to this loop and is deleted here.
        if (!FileMapInsert(files, file).second)
            delete file;
    }
    Report();
}

void Librarian::Report()
{
    Kolm::FileManager::CPartition& record = command.Records()[kPartition];
    record.SetInfo(info);
    record.ReplaceFiles(files);
    panel->OnPartitionUpdated(kPartition, 0, info, files, wxString(), false);
}

void Librarian::TypeSearch(const wxString& text)
{
    panel->ClearSearch();
    panel->OnSearchTimer();
    // Counted after the cleared search has run, so that its own status text cannot end the wait
    // below; just a text added after SetValue does.
    const size_t reports = progress.statusTexts.size();
    panel->GetSearchField()->SetValue(text);
    ASSERT_TRUE(
        OrvanneTest::GuiPumpIdleUntil([&] { return progress.statusTexts.size() > reports; }, OrvanneTest::kWaitMs));
}

void Librarian::Select(const std::vector<SFileId>& ids)
{
    panel->SelectFiles(ids);
    // Compares counts, so an id the panel could not select is noticed here and not later as a
    // puzzling result.
    ASSERT_EQ(panel->GetSelectedFileIds().size(), ids.size());
}

std::vector<std::string> Librarian::Calls() const
{
    std::vector<std::string> out;
    for (const auto& call : command.calls)
        out.push_back(call.op);
    return out;
}

} // namespace LibrarianTest
