/*
 * Builds a live partition page in a frame for each test and records what comes out of it. SetUp
 * wires the page to the command and progress members, Feed or Report pushes partition data in, and
 * Events and Calls read back the page's notifications and the command operations as plain strings
 * that tests can compare.
 */
#include "pageharness.h"

#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/pageevents.h"
#include "guienv.h"

namespace PageTest {

using namespace Kolm::FileManager::View;
using Kolm::Protocol::FileTransfer::FileMapDeleteAll;
using Kolm::Protocol::FileTransfer::FileMapInsert;

void Page::SetUp()
{
    OrvanneTest::FailOnToolkitAsserts();
    frame = new wxFrame(nullptr, wxID_ANY, "harness", wxPoint(0, 0), wxSize(1000, 600));
    page = new CPartitionCtrl(true, frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    const std::pair<wxEventType, const char*> types[] = {
        {EVT_PARTITION_SELECTION_CHANGED, "selection"},
        {EVT_PARTITION_STATUS, "status"},
        {EVT_PARTITION_SUBSTITUTE, "substitute"},
        {EVT_PARTITION_SUBSTITUTE_FILE, "substitute file"},
        {EVT_PARTITION_RELINK, "relink"},
        {EVT_PARTITION_RELINK_TO, "relink to"},
        {EVT_PARTITION_NOTICE_BUTTON1, "button 1"},
        {EVT_PARTITION_NOTICE_BUTTON2, "button 2"},
    };
    for (const auto& type : types) {
        const std::string name = type.second;
        // Command events propagate from the page to its parent, so binding on the frame catches
        // them. The name is captured by value because the table is gone once SetUp returns.
        frame->Bind(wxEventTypeTag<wxCommandEvent>(type.first), [this, name](wxCommandEvent& event) {
            std::string line = name;
            if (event.GetEventObject() != page)
                line += " (not from the page)";
            // Zero and empty values are left out: a status event with int 3 and string "x" becomes
            // "status 3 x", with int 0 just "status x".
            if (event.GetInt() != 0)
                line += " " + std::to_string(event.GetInt());
            if (!event.GetString().empty())
                line += " " + event.GetString().ToStdString();
            events.push_back(line);
        });
    }
    page->SetCommand(&command, kPartition);
    page->SetCommandEx(&command);
    page->SetProgress(&progress);
    viewInfo.noun = "piano";
    viewInfo.linkNounPlural = "programs";
    page->SetPartitionViewInfo(viewInfo);
    page->ShowSecondList(false);
    page->SetOrganizeMode(false);
    frame->Show();
    ASSERT_TRUE(OrvanneTest::GuiWaitPainted(*List(0)->GetList()->GetRowWindow()));
}

void Page::TearDown()
{
    FileMapDeleteAll(files);
    frame->Destroy();
    // Destroy only schedules deletion of the frame, so idle events must run before it and its
    // child page are gone.
    OrvanneTest::GuiPumpIdleUntil([] { return wxTopLevelWindows.empty(); }, OrvanneTest::kWaitMs);
}

void Page::Feed(const std::vector<int>& bankLocations, const std::vector<SFileId>& ids)
{
    info = LibrarianTest::MakeInfo(kPartition, "Piano", bankLocations);
    FileMapDeleteAll(files);
    for (const SFileId& id : ids) {
        auto* file = LibrarianTest::MakeFile(id, wxString::Format("File %d-%d", id.bank, id.location));
        // The map refuses a duplicate id, leaving the new file unowned, so it is freed here.
        if (!FileMapInsert(files, file).second)
            delete file;
    }
    Report();
}

void Page::Report()
{
    // The record is updated before the page is notified, so both hold the same data.
    Kolm::FileManager::CPartition& record = command.Records()[kPartition];
    record.SetInfo(info);
    record.ReplaceFiles(files);
    page->OnPartitionUpdated(kPartition, 0, info, files, wxString(), false);
}

std::vector<std::string> Page::Events()
{
    // Delivers pending events first; the swap then empties the log, so the next call returns only
    // newer ones.
    OrvanneTest::GuiFlush();
    std::vector<std::string> out;
    out.swap(events);
    return out;
}

std::vector<std::string> Page::Calls() const
{
    // Unlike Events, this leaves the log intact, so results accumulate.
    std::vector<std::string> out;
    for (const auto& call : command.calls)
        out.push_back(call.op);
    return out;
}

} // namespace PageTest
