// SetFiles of the file list for 32 banks of 1024 locations, every other one
// holding a file, in organize mode with all banks shown: the rows of the
// files, the free locations merged in, the sort by location and the window
// update, as a partition page rebuilds its list.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "framework/filemanager/view/filelistctrl.h"
#include "framework/filemanager/view/ifilelistctrl.h"

namespace {

using Kolm::FileManager::View::CFileListCtrl;
using Kolm::FileManager::View::CItem;
using Kolm::FileManager::View::IDListDataObject;
using Kolm::FileManager::View::IFileListCtrl;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::FileMap;
using Kolm::Protocol::FileTransfer::FileMapInsert;
using Kolm::Protocol::FileTransfer::SFileId;

constexpr int kBanks = 32;
constexpr int kLocations = 1024;

// Stands in for the page that owns the list, answering each callback with a constant or a
// trivially built value so that little of the measured time is the owner's.
class COwner : public IFileListCtrl
{
public:
    wxDragResult OnDropFiles(const SFileId&, const wxArrayString&, wxDragResult def) override { return def; }
    wxDragResult OnDropIDList(const SFileId&, const IDListDataObject&, wxDragResult def) override { return def; }
    int GetPartitionIndex() const override { return 1; }
    wxString GetPartitionName() const override { return "Program"; }
    int GetSelectedBank() const override { return -2; }
    // Bank indexes start at 0 and labels at 1, so bank 31 is shown as "Bank 32".
    wxString GetBankName(int bank) const override { return wxString::Format("Bank %d", bank + 1); }
    bool IsAllBanks() const override { return true; }
    bool HasSingleBank() const override { return false; }
    void SetStatusText(const wxString&) override {}
    uint32_t GetSizeOnInstrument(uint32_t size) const override { return size; }
    wxString GetMissingText(CItem&, int& count) override
    {
        // The count is a second result beside the text, so it is set even when there is nothing to
        // report.
        count = 0;
        return wxString();
    }
    wxString GetUsedByText(CItem&, int& count) override
    {
        count = 0;
        return wxString();
    }
    Kolm::FileManager::ICommandEx* GetCommandEx() override { return nullptr; }
};

void SetFilesOrganizeAllBanks(benchmark::State& state)
{
    COwner owner;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1000, 600));
    auto* list = new CFileListCtrl(&owner, frame);
    Kolm::FileManager::View::SFileListOptions options;
    // One entry per bank, giving 32 x 1024 = 32768 locations.
    for (int bank = 0; bank < kBanks; ++bank)
        options.bankLayout.push_back({bank, kLocations});
    list->SetOptions(options);
    frame->Show();

    FileMap files;
    for (int bank = 0; bank < kBanks; ++bank)
        for (int location = 0; location < kLocations; location += 2) {
            // Only even locations are filled: 512 files a bank, 16384 in all, with a free odd
            // location after each. The id's leading 1 is the index GetPartitionIndex returns.
            auto* record = new CFile(SFileId(1, bank, location));
            record->SetName(wxString::Format("Program %d-%d", bank, location));
            // Sizes run from 4096 to 5118 and repeat in every bank.
            record->SetSize(4096 + location);
            FileMapInsert(files, record);
        }
    const wxArrayString titles = [] {
        wxArrayString t;
        for (const char* title : {"Bank", "Location", "Name", "Info", "Version", "Category", "Size", "Date", ""})
            t.push_back(title);
        return t;
    }();

    for (auto _ : state) {
        // The map is built once, outside the timing. The first call fills an empty list; later
        // ones replace rows already there.
        list->SetFiles(titles, files, true, false);
        benchmark::DoNotOptimize(list->GetRowCount());
    }
    // More rows than the 16384 files shows that free locations were merged in.
    state.counters["rows"] = list->GetRowCount();
    // The list is a child of the frame and goes with it, so neither is deleted here.
    frame->Destroy();
}
BENCHMARK(SetFilesOrganizeAllBanks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before wxEntryStart, which would otherwise make its own.
    // OnInit is called by hand because wxEntry, which normally calls it, is not used.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after the last benchmark, since windows need the toolkit; it also deletes the
    // application object.
    wxEntryCleanup();
    return 0;
}
