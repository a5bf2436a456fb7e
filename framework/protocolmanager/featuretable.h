#pragma once

#include <functional>
#include <vector>

namespace Kolm::FileManager {
class ICommandEx;
class IQuestion;
} // namespace Kolm::FileManager
namespace Kolm::FileManager::Feature {
class CFeatureBase;
class IFeature;
class IFeatureDialogs;
struct SBackupSetup;
} // namespace Kolm::FileManager::Feature

namespace Kolm::ProtocolManager {

// The feature bits; the main window enables all six (126).
enum EFeatureBit : int {
    FeatureNone = 1,
    FeatureBackup = 2,
    FeatureBundle = 4,
    FeatureReplace = 8,
    FeatureExport = 16,
    FeatureProgramConvert = 32,
    FeatureBank = 64,
    FeatureAll = 126,
};

// What a feature is made with. backupSetup is set only for the backup bit.
struct SFeatureArgs
{
    Kolm::FileManager::ICommandEx* command = nullptr;
    Kolm::FileManager::Feature::IFeature* owner = nullptr;
    const Kolm::FileManager::Feature::SBackupSetup* backupSetup = nullptr;
    bool hasDependencyPartitions = false; // a piano or sample-library partition
    // Where the feature asks the user and opens its windows; either may be
    // null (a feature then answers as if the user had cancelled).
    Kolm::FileManager::IQuestion* question = nullptr;
    Kolm::FileManager::Feature::IFeatureDialogs* dialogs = nullptr;
};

using FeatureConstructor = std::function<Kolm::FileManager::Feature::CFeatureBase*(const SFeatureArgs&)>;

struct SFeatureMaker
{
    int bit;
    FeatureConstructor make;
};

using FeatureMakerTable = std::vector<SFeatureMaker>;

// The program's features, one row per bit that has a class.
const FeatureMakerTable& DefaultFeatureMakers();

} // namespace Kolm::ProtocolManager
