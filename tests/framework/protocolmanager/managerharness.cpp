/*
 * Turns manager activity and file contents into plain strings that tests can compare. The window
 * log records callbacks as lines, registers a page for each partition and offers searches over
 * those lines, while fake features stand in for the real ones and note the downloads they are
 * asked for. Other helpers build instrument descriptions and pick product models the factory can
 * create. Snapshots flatten the partitions' files into a sorted map, so that two states can be
 * taken at different times and their differences printed.
 */
#include "managerharness.h"

#include <stdlib.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "framework/filemanager/feature/backupsetup.h"
#include "framework/filemodel/localfile.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "support/product.h"
#include "support/tempfolder.h"

namespace ManagerTest {

// Without a manager only the line is recorded, and the hook is skipped as well. Pages are added to
// those of earlier lists and stay owned by the log, because the manager is given bare pointers.
void CWindowLog::OnPartitionListReady()
{
    Add("partition-list");
    // As the main window: one page per partition, registered at once.
    if (!manager)
        return;
    const int count = manager->GetPartitionCount();
    for (int i = 0; i < count; ++i) {
        pages.emplace_back(new CPage);
        manager->Register(i, pages.back().get());
    }
    // Runs last, so a test's hook finds the pages already registered.
    if (onPartitionList)
        onPartitionList();
}

// Counts exact matches of the whole line, unlike the prefix searches below.
int CWindowLog::Count(const std::string& line) const
{
    int n = 0;
    for (const auto& l : lines)
        n += l == line;
    return n;
}

int CWindowLog::CountPrefix(const std::string& prefix) const
{
    int n = 0;
    for (const auto& l : lines)
        n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Returns the index of the first match at or after from, or -1. A negative from starts at the
// beginning; passing the previous result plus one walks through successive matches.
int CWindowLog::Find(const std::string& prefix, int from) const
{
    for (int i = from < 0 ? 0 : from; i < int(lines.size()); ++i)
        if (lines[size_t(i)].compare(0, prefix.size(), prefix) == 0)
            return i;
    return -1;
}

int CFakeFeature::Download(const Kolm::FileManager::CLocalFilePtr& bundle, const Kolm::FileManager::SFileId& target)
{
    // Keeps only the path and the partition, for example bundle:/tmp/a:2; bank and location of the
    // target are not recorded.
    calls.push_back("bundle:" + bundle->GetFullPath().ToStdString() + ":" + std::to_string(target.partition));
    return 0;
}

// Makes the same fake for all three feature bits. The makers keep the pointer to made, so that
// vector must outlive the table. Its entries do not own the features, which go to whoever calls
// the maker.
Kolm::ProtocolManager::FeatureMakerTable FakeFeatures(std::vector<CFakeFeature*>* made)
{
    using namespace Kolm::ProtocolManager;
    Kolm::ProtocolManager::FeatureMakerTable table;
    for (int bit : {FeatureBackup, FeatureBundle, FeatureBank})
        table.push_back({bit, [made](const SFeatureArgs& args) {
                             auto* feature = new CFakeFeature(args.command, args.owner);
                             // The setup may be null, in which case the fake keeps its own default
                             // name.
                             if (args.backupSetup)
                                 feature->defaultArchiveName = args.backupSetup->defaultArchiveName;
                             made->push_back(feature);
                             return static_cast<Kolm::FileManager::Feature::CFeatureBase*>(feature);
                         }});
    return table;
}

// Versions count hundredths, so 300 stands for 3.00. Version and build are narrowed to 16 bits and
// must stay below 65536.
Kolm::USB::SInstrumentInfo MadeUpInstrument(int productId, int osVersion, int osBuild,
                                            const std::vector<std::pair<int, int>>& protocols)
{
    Kolm::USB::SUSBDeviceInfo device(0);
    device.SetProductId(productId);
    device.SetOSVersion(uint16_t(osVersion));
    device.SetOSBuild(uint16_t(osBuild));
    device.SetProductName(wxT("Vesk Test"));
    device.SetInterfaceType(0);
    Kolm::USB::SInstrumentInfo info(device);
    for (auto [id, version] : protocols) {
        info.SetProtocolPresent(id, true);
        info.SetProtocolVersion(id, version);
    }
    return info;
}

std::string MakeScratchFolder(const std::string& prefix)
{
    std::string path = TestSupport::ScratchRoot() + "/" + prefix + "-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so path holds the real name by the time it
    // is returned. An empty string means the folder could not be created.
    return mkdtemp(path.data()) ? path : std::string();
}

void RemoveFolder(const std::string& path)
{
    (void)!std::system(("rm -rf '" + path + "'").c_str());
}

// Tries ids 0 to 255 and skips those for which the factory gives no product or one named Generic.
std::vector<int> KnownModelIds()
{
    std::vector<int> models;
    for (int model = 0; model < 256; ++model) {
        const std::unique_ptr<Kolm::Product::CProductBase> product(Kolm::Product::CreateProductForModel(model));
        if (product && product->GetName() != wxT("Generic"))
            models.push_back(model);
    }
    return models;
}

// Builds command line arguments for a model, using the first keyboard variant from 0 to 3 that the
// factory accepts. If 0 is refused and 1 works for model 43, the result is --model 43 --variant 1.
// Empty when no variant fits.
std::vector<std::string> ModelIdentity(int model)
{
    const int lowest = OrvanneTest::LowestOS(model);
    // A lowest OS of zero or less is replaced by 100, so creation is still tried with a positive
    // version.
    Kolm::Product::SCaps caps = OrvanneTest::Caps(model, lowest > 0 ? lowest : 100, 1);
    for (caps.keyboardVariant = 0; caps.keyboardVariant < 4; ++caps.keyboardVariant) {
        Kolm::Product::CProductBase* created = nullptr;
        const int result = Kolm::Product::CreateProduct(caps, &created);
        // Takes ownership before the result is checked, so a product is freed on both paths.
        const std::unique_ptr<Kolm::Product::CProductBase> product(created);
        if (result == Kolm::Product::CreateProductOk)
            return {"--model", std::to_string(model), "--variant", std::to_string(caps.keyboardVariant)};
    }
    return {};
}

// Maps keys such as "Name 2:5" (partition, bank, location) to a line describing the file.
// Partitions need distinct names, since a repeated key overwrites the earlier entry. An empty
// filter accepts every partition.
FileSnapshot SnapshotFiles(Kolm::FileManager::ICommandEx& command,
                           const std::function<bool(const Kolm::FileManager::CPartition&)>& filter)
{
    FileSnapshot files;
    for (int i = 0; i < command.GetPartitionCount(); ++i) {
        Kolm::FileManager::CPartition* record = command.GetPartition(i);
        if (!record || (filter && !filter(*record)))
            continue;
        const std::string partition = record->GetName().utf8_string();
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it) {
            Kolm::Protocol::FileTransfer::CFile& file = *it->second;
            std::ostringstream key, line;
            key << partition << " " << it->first.bank << ":" << it->first.location;
            line << "\"" << file.GetName().utf8_string() << "\" size " << file.GetSize() << " crc " << file.GetCRC()
                 << " version " << file.GetVersion() << " category " << file.GetCategory() << " date "
                 << (file.GetDate().IsValid() ? int64_t(file.GetDate().GetTicks()) : int64_t(-1));
            // Links are written only once they have been read, so snapshots taken before and after
            // that differ even if the files are the same.
            if (file.GetDependencyState() == Kolm::Protocol::FileTransfer::DependenciesRead)
                for (const auto& dep : file.GetDependencies())
                    line << " | link " << dep.status << " " << dep.partition << " " << dep.depType << " " << dep.bank
                         << ":" << dep.location << " \"" << dep.name << "\"";
            files[key.str()] = line.str();
        }
    }
    return files;
}

// Returns an empty string when both snapshots agree. The keys of both sides are merged first, so a
// file missing on either side shows up as (none), and the sorted set keeps the report's order
// stable.
std::string SnapshotDifferences(const FileSnapshot& expected, const FileSnapshot& actual)
{
    std::string out;
    std::set<std::string> keys;
    for (const auto& [key, line] : expected)
        keys.insert(key);
    for (const auto& [key, line] : actual)
        keys.insert(key);
    for (const std::string& key : keys) {
        const auto e = expected.find(key);
        const auto a = actual.find(key);
        const std::string was = e == expected.end() ? "(none)" : e->second;
        const std::string is = a == actual.end() ? "(none)" : a->second;
        if (was != is)
            out += key + "\n  expected " + was + "\n  actual   " + is + "\n";
    }
    return out;
}

} // namespace ManagerTest
