// Arbitrary manifests as the bundle download plans them once read: the
// contents built from the "file" records (names listed twice, dependencies
// on names no record lists, chains as long as a manifest may hold, cycles),
// the lookups by name, the selection, and the order of the downloads, which
// must put every file after the files it uses.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <wx/init.h>

#include "framework/filemanager/feature/bundle.h"
#include "framework/filemanager/feature/bundlecontents.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;

namespace {

// Reaches the download's ordering step; never made.
class CBundleOrder : public CBundle
{
public:
    using CBundle::OrderUsedFilesFirst;
    using CBundle::Plan;
    using CBundle::SPlanEntry;
};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bundle plan: %s\n", what);
    std::abort();
}

wxString ItemName(size_t index)
{
    static const char* const folders[] = {"Program/Bank 1/", "Samp Lib/Bank 1/", "Piano/Bank 2/", ""};
    return wxString::FromAscii((folders[index % 4] + ("f" + std::to_string(index / 4))).c_str());
}

// A manifest from the input: either records picked from a few names, or a
// chain in which each file uses the next, long enough to reach depths a
// manifest of 16 MB can hold.
BundleMetaFileList Manifest(FuzzedDataProvider& in)
{
    BundleMetaFileList files;
    if (in.ConsumeBool()) {
        // Now and then a chain as deep as a manifest may make one; short
        // ones the rest of the time, so that a run tries many.
        const bool deep = in.ConsumeIntegral<uint8_t>() == 0xFF;
        const size_t length =
            deep ? in.ConsumeIntegralInRange<size_t>(30000, 40000) : in.ConsumeIntegralInRange<size_t>(1, 300);
        const size_t back = in.ConsumeIntegralInRange<size_t>(0, length);
        for (size_t i = 0; i < length; ++i) {
            SBundleMetaFile file{ItemName(i), {}};
            if (i + 1 < length)
                file.dependencies.push_back(ItemName(i + 1));
            else if (back < length)
                file.dependencies.push_back(ItemName(back)); // the last closes a cycle
            files.push_back(file);
        }
        return files;
    }
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 64);
    for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        SBundleMetaFile file{ItemName(in.ConsumeIntegralInRange<size_t>(0, 40)), {}};
        const size_t dependencies = in.ConsumeIntegralInRange<size_t>(0, 8);
        for (size_t d = 0; d < dependencies; ++d)
            file.dependencies.push_back(ItemName(in.ConsumeIntegralInRange<size_t>(0, 40)));
        files.push_back(file);
    }
    return files;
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
    const BundleMetaFileList files = Manifest(in);
    CBundleContents contents(files, wxT("/bundle"));
    for (const SBundleMetaFile& file : files) {
        const SBundleItem* item = contents.FindByName(file.name);
        if (!item || item->name != file.name)
            Fail("a listed file is not found by its name");
        if (file.dependencies.size() > 0 && item->dependencies.empty())
            Fail("a file lost its dependencies");
    }
    CBundleContents::ItemList all;
    contents.Collect(-1, all);
    CBundleContents::ItemList selected;
    contents.Collect(CBundleContents::CollectSelected, selected);
    if (selected.size() != contents.CountSelected())
        Fail("selection miscounted");
    const bool cycle = contents.HasCycle();
    // The list of items on cycles walks from each item (the upload's check
    // of contents read from the instrument, a few files deep): a manifest's
    // long chains are for the test above.
    if (all.size() <= 2000 && cycle != !contents.CollectOnCycles().empty())
        Fail("cycle test and cycle list disagree");

    // Every item is downloaded, targets in reverse list order so that the
    // ordering has work to do.
    CBundleOrder::Plan plan;
    for (size_t i = 0; i < all.size(); ++i) {
        CBundleOrder::SPlanEntry entry;
        entry.download = 1;
        entry.target = SFileId(0, 0, int(all.size() - i));
        entry.item = all[i];
        plan.push_back(entry);
    }
    CBundleOrder::OrderUsedFilesFirst(plan);
    if (plan.size() != all.size())
        Fail("the ordering lost or added entries");
    // A manifest whose files lead back to themselves is refused when read;
    // for the others the order is a complete one.
    if (cycle)
        return 0;
    std::map<const SBundleItem*, size_t> at;
    for (size_t i = 0; i < plan.size(); ++i)
        at[plan[i].item] = i;
    for (size_t i = 0; i < plan.size(); ++i) {
        for (const SBundleItem* dependency : plan[i].item->dependencies) {
            const auto used = at.find(dependency);
            if (used != at.end() && used->second > i)
                Fail("a file comes before a file it uses");
        }
    }
    return 0;
}
