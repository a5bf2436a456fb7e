#include "managerharness.h"

#include <stdlib.h>

#include <cstdlib>

#include "framework/filemanager/feature/backupsetup.h"
#include "framework/filemanager/localfile.h"

namespace ManagerTest {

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
    if (onPartitionList)
        onPartitionList();
}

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

int CWindowLog::Find(const std::string& prefix, int from) const
{
    for (int i = from < 0 ? 0 : from; i < int(lines.size()); ++i)
        if (lines[size_t(i)].compare(0, prefix.size(), prefix) == 0)
            return i;
    return -1;
}

int CFakeFeature::Download(const Kolm::FileManager::CLocalFilePtr& bundle, const Kolm::FileManager::SFileId& target)
{
    calls.push_back("bundle:" + bundle->GetFullPath().ToStdString() + ":" + std::to_string(target.partition));
    return 0;
}

Kolm::ProtocolManager::FeatureMakerTable FakeFeatures(std::vector<CFakeFeature*>* made)
{
    using namespace Kolm::ProtocolManager;
    Kolm::ProtocolManager::FeatureMakerTable table;
    for (int bit : {FeatureBackup, FeatureBundle, FeatureBank})
        table.push_back({bit, [made](const SFeatureArgs& args) {
                             auto* feature = new CFakeFeature(args.command, args.owner);
                             if (args.backupSetup)
                                 feature->defaultArchiveName = args.backupSetup->defaultArchiveName;
                             made->push_back(feature);
                             return static_cast<Kolm::FileManager::Feature::CFeatureBase*>(feature);
                         }});
    return table;
}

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
    std::string path = std::string(ORVANNE_BINARY_DIR) + "/" + prefix + "-XXXXXX";
    return mkdtemp(path.data()) ? path : std::string();
}

void RemoveFolder(const std::string& path)
{
    (void)!std::system(("rm -rf '" + path + "'").c_str());
}

} // namespace ManagerTest
