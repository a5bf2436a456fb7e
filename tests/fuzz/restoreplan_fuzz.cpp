// Arbitrary archive contents against an arbitrary partition, as a restore
// maps them: archive files by name and by the bank and location their meta
// data give (duplicate names and places included, banks the partition lacks,
// negative places), planned into deletes, swaps and moves. The plan is then
// carried out on a model of the partition: no step may move a file that is
// not there or onto one that is, and where the archive's names and places
// are unique every file the instrument keeps ends at its archived place.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <wx/init.h>

#include "framework/filemanager/feature/restoreplan.h"
#include "framework/filemodel/partition.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;
using Kolm::Protocol::FileTransfer::CFile;
using Kolm::Protocol::FileTransfer::SPartInfo;

namespace {

constexpr int Part = 2;
using Place = std::pair<int, int>;

// Few names, so that the same name comes often, and two that differ in case
// only.
wxString Name(FuzzedDataProvider& in)
{
    static const char* const names[] = {"Grand", "grand", "Strings", "Pad", "Organ", "A", "B", "C"};
    return wxString(names[in.ConsumeIntegralInRange<size_t>(0, 7)]);
}

// What the input made, printed when a check fails.
std::string g_case;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "restore plan: %s\n%s", what, g_case.c_str());
    std::abort();
}

std::string Text(const wxString& name, int bank, int location)
{
    return std::string(name.utf8_str()) + "@" + std::to_string(bank) + ":" + std::to_string(location) + " ";
}

std::string Text(const FileIdList& ids)
{
    std::string out;
    for (const SFileId& id : ids)
        out += std::to_string(id.bank) + ":" + std::to_string(id.location) + " ";
    return out + "\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    g_case.clear();
    SPartInfo info;
    info.index = Part;
    info.name = wxT("Sounds");
    info.eraseUnitSize = in.ConsumeIntegralInRange<uint32_t>(0, 4096);
    info.perFileOverhead = in.ConsumeIntegralInRange<uint32_t>(0, 512);
    info.bankCount = in.ConsumeIntegralInRange<uint32_t>(0, 4);
    info.state[1] = in.ConsumeIntegral<uint32_t>();
    CPartition record;
    record.SetInfo(info);

    std::map<Place, wxString> model;
    const size_t onInstrument = in.ConsumeIntegralInRange<size_t>(0, 12);
    for (size_t i = 0; i < onInstrument; ++i) {
        const int bank = in.ConsumeIntegralInRange<int>(0, 3);
        const int location = in.ConsumeIntegralInRange<int>(0, 7);
        CFile file(SFileId(Part, bank, location));
        file.SetName(Name(in));
        if (record.AddFile(file)) {
            model[{bank, location}] = file.GetName();
            g_case += "instrument " + Text(file.GetName(), bank, location) + "\n";
        }
    }
    const bool whole = in.ConsumeBool();
    std::vector<SArchivedFile> files;
    const size_t archived = in.ConsumeIntegralInRange<size_t>(0, 12);
    for (size_t i = 0; i < archived; ++i) {
        const wxString name = Name(in);
        const int bank = in.ConsumeIntegralInRange<int>(-1, 4);
        const int location = in.ConsumeIntegralInRange<int>(-1, 8);
        files.push_back({name, SFileId(Part, bank, location), in.ConsumeIntegral<uint32_t>()});
        g_case += "archive " + Text(name, bank, location) + "\n";
    }

    // As the restore does: a partition restored in part refuses an archive
    // with a name twice.
    const bool duplicates = !FindDuplicateName(files).empty();
    if (!whole && duplicates)
        return 0;
    CountRestoreBlocks(record, files);
    RestoreCapacity(record);
    SRestorePlan plan;
    BuildRestoreDeleteList(record, whole, files, plan.deletes);
    PlanRestoreSwapsAndMoves(record, whole, files, plan);
    g_case += "banks " + std::to_string(info.bankCount) + (whole ? " whole" : "") + "\ndeletes " + Text(plan.deletes) +
        "swaps " + Text(plan.swapSources) + "  with " + Text(plan.swapTargets) + "moves " + Text(plan.moveSources) +
        "  to " + Text(plan.moveTargets);
    if (plan.swapSources.size() != plan.swapTargets.size() || plan.moveSources.size() != plan.moveTargets.size())
        Fail("unpaired lists");

    // Carried out in the order the restore queues them.
    for (const SFileId& id : plan.deletes) {
        if (model.erase({id.bank, id.location}) != 1)
            Fail("deletes a file that is not there");
    }
    for (size_t i = 0; i < plan.swapSources.size(); ++i) {
        const Place a{plan.swapSources[i].bank, plan.swapSources[i].location};
        const Place b{plan.swapTargets[i].bank, plan.swapTargets[i].location};
        if (model.count(a) == 0 || model.count(b) == 0)
            Fail("swaps with an empty place");
        std::swap(model[a], model[b]);
    }
    for (size_t i = 0; i < plan.moveSources.size(); ++i) {
        const Place from{plan.moveSources[i].bank, plan.moveSources[i].location};
        const Place to{plan.moveTargets[i].bank, plan.moveTargets[i].location};
        if (model.count(from) == 0)
            Fail("moves a file that is not there");
        if (model.count(to) != 0)
            Fail("moves onto a file");
        model[to] = model[from];
        model.erase(from);
    }
    if (whole) {
        if (!model.empty())
            Fail("a whole partition keeps a file");
        return 0;
    }

    std::set<Place> places;
    const int banks = int(info.bankCount);
    for (const SArchivedFile& file : files) {
        const Place place{file.position.bank, file.position.location};
        if (file.position.bank < 0 || file.position.location < 0 || (banks > 0 && file.position.bank >= banks))
            return 0; // such a file stays where it is
        if (!places.insert(place).second)
            return 0; // two files claim one place: only the safety above holds
    }
    std::set<wxString> kept;
    for (const auto& [place, name] : model)
        kept.insert(name);
    for (const SArchivedFile& file : files) {
        if (kept.count(file.name) == 0)
            continue; // downloaded, not moved
        const auto at = model.find({file.position.bank, file.position.location});
        if (at == model.end() || at->second != file.name)
            Fail("a kept file is not at its archived place");
    }
    return 0;
}
