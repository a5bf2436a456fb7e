// Program conversion against the simulated instrument: which programs the
// instrument is asked to convert (its trace and its store), the question
// about programs that miss what they use, and how the conversion ends.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "featuresim.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"

using namespace FeatureSimTest;
using Kolm::FileManager::SQuestion;

namespace {

class ProgramConvertSimTest : public CFeatureSim
{
protected:
    // A store of the model whose programs below version 6 convert, with a
    // few such programs in each program partition.
    void Seed(const std::string& files)
    {
        Start();
        Connect({"--model", "33", "--old-programs", "--files", files});
        Unplug();
    }
    void Reconnect() { Connect({"--model", "33"}); }

    // The stored version of the file at "bank.location"; empty when absent.
    std::string StoredVersion(int partition, const std::string& key)
    {
        Sim::SStoredFile f;
        return StoredFile(m_store, partition, key, f) ? std::to_string(f.version) : std::string();
    }
    // Changes the stored file at "bank.location" of a partition.
    bool EditStored(int partition, const std::string& key, const std::function<bool(Sim::SStoredFile&)>& edit)
    {
        Sim::SStoredFile f;
        return StoredFile(m_store, partition, key, f) && edit(f) &&
            EditStore(m_store, [&](Sim::CStore& s) { return s.UpdateMeta(partition, f); });
    }

    // The stored files of a partition whose version is below the threshold.
    std::vector<std::string> OldPrograms(int partition)
    {
        std::vector<std::string> old;
        Kolm::FileManager::CPartition* record = m_manager->GetPartition(partition);
        for (auto it = record->FilesBegin(); it != record->FilesEnd(); ++it)
            if (it->second->GetVersion() < 6)
                old.push_back(std::to_string(it->first.bank) + "." + std::to_string(it->first.location));
        return old;
    }

    // "partition.bank.location" of each file, sorted.
    static std::vector<std::string> Keys(const Kolm::FileManager::FileIdList& files)
    {
        std::vector<std::string> keys;
        for (const auto& id : files)
            keys.push_back(std::to_string(id.partition) + "." + std::to_string(id.bank) + "." +
                           std::to_string(id.location));
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    int Converts() const
    {
        const auto names = Received();
        return int(std::count(names.begin(), names.end(), std::string("CReqFileConvert")));
    }

    int Run(const std::vector<int>& partitions)
    {
        m_log.lines.clear();
        const int result = m_manager->ConvertPrograms(partitions);
        EXPECT_TRUE(WaitFinished()) << Joined();
        return result;
    }
};

// Only programs with a good file status and a version below the threshold
// go to the instrument; the converted ones are selected and the window ends
// idle.
TEST_F(ProgramConvertSimTest, ConvertsOnlyGoodProgramsBelowTheThreshold)
{
    Seed("90");
    Reconnect();
    const std::vector<std::string> programs = OldPrograms(0);
    const std::vector<std::string> synths = OldPrograms(1);
    ASSERT_EQ(programs.size(), 3u);
    ASSERT_EQ(synths.size(), 3u);
    Unplug();
    // A broken program stays as it is.
    ASSERT_TRUE(EditStored(0, programs[1], [](Sim::SStoredFile& f) {
        f.fileStatus = 2;
        return true;
    }));
    Reconnect();

    ASSERT_EQ(Run({0, 1}), 0);
    const int syncing = m_log.Find("status0:Synchronizing...");
    const int converting = m_log.Find("status0:Converting...", syncing);
    const int selected = m_log.Find("select-files", converting);
    const int done = m_log.Find("status0:Conversion completed sucessfully.", selected);
    EXPECT_TRUE(syncing >= 0 && converting > syncing && selected > converting && done > selected) << Joined();
    EXPECT_GT(m_log.Find("cancel-off", done), done) << Joined();
    EXPECT_EQ(m_log.CountPrefix("progress-box:"), 0) << Joined();
    EXPECT_EQ(m_progress.percents.back(), 100.0);
    EXPECT_TRUE(m_question.asked.empty());
    EXPECT_EQ(Converts(), 5);
    // The converted programs are the ones selected.
    std::vector<std::string> converted = {"0." + programs[0], "0." + programs[2]};
    for (const auto& synth : synths)
        converted.push_back("1." + synth);
    std::sort(converted.begin(), converted.end());
    ASSERT_EQ(m_progress.selections.size(), 1u);
    EXPECT_EQ(Keys(m_progress.selections[0]), converted);

    Unplug();
    EXPECT_EQ(StoredVersion(0, programs[0]), "6");
    EXPECT_EQ(StoredVersion(0, programs[1]), "0");
    EXPECT_EQ(StoredVersion(0, programs[2]), "6");
    for (const auto& synth : synths)
        EXPECT_EQ(StoredVersion(1, synth), "6") << synth;
    EXPECT_EQ(StoredVersion(0, "0.1"), "100");
}

// One of three old programs uses a sample that is not there: the question
// names one program; No converts nothing, Yes converts all three.
TEST_F(ProgramConvertSimTest, AsksBeforeConvertingProgramsThatMissTheirSamples)
{
    Seed("90");
    Reconnect();
    const std::vector<std::string> programs = OldPrograms(0);
    ASSERT_EQ(programs.size(), 3u);
    Unplug();
    // Point the program's sample reference at an empty location.
    ASSERT_TRUE(EditStored(0, programs[0], [](Sim::SStoredFile& f) {
        if (f.deps.size() < 2 || f.deps[1].depType != 1) // by location
            return false;
        f.deps[1].location = 250;
        return true;
    }));
    Reconnect();

    m_question.buttons = {SQuestion::ButtonNo};
    ASSERT_EQ(Run({0}), 0);
    ASSERT_EQ(m_question.asked.size(), 1u);
    const SQuestion& q = m_question.asked[0];
    EXPECT_EQ(q.text,
              "1 of the programs to be converted cannot find their used pianos / samples. Since the old programs are "
              "based on location, this means that the piano / sample locations are empty.\n\nYou will have to relink "
              "the programs manually after the conversion by using the \"Relink\" command on the toolbar or "
              "menu.\n\nDo you wish to proceed with the conversion?");
    EXPECT_EQ(q.caption, "");
    EXPECT_EQ(q.buttons, SQuestion::ButtonYes | SQuestion::ButtonNo);
    EXPECT_EQ(q.defaultButton, SQuestion::ButtonNo);
    EXPECT_EQ(q.icon, SQuestion::IconWarning);
    EXPECT_TRUE(m_log.Has("status0:Conversion cancelled.")) << Joined();
    EXPECT_FALSE(m_log.Has("select-files"));
    EXPECT_EQ(m_log.CountPrefix("progress-box:"), 0) << Joined();
    EXPECT_EQ(Converts(), 0);
    EXPECT_EQ(OldPrograms(0), programs);

    m_question.buttons = {SQuestion::ButtonYes};
    ASSERT_EQ(Run({0}), 0);
    EXPECT_EQ(m_question.asked.size(), 2u);
    EXPECT_TRUE(m_log.Has("status0:Conversion completed sucessfully.")) << Joined();
    EXPECT_EQ(Converts(), 3);
    std::vector<std::string> converted;
    for (const auto& program : programs)
        converted.push_back("0." + program);
    std::sort(converted.begin(), converted.end());
    ASSERT_EQ(m_progress.selections.size(), 1u);
    EXPECT_EQ(Keys(m_progress.selections[0]), converted);
    Unplug();
    for (const auto& program : programs)
        EXPECT_EQ(StoredVersion(0, program), "6") << program;
}

// Twenty converted programs are not selected; a second run finds nothing to
// convert and ends at once; starts that cannot run say why.
TEST_F(ProgramConvertSimTest, ManyConvertedAreNotSelectedAndNothingToConvertEnds)
{
    Seed("600");
    Reconnect();
    ASSERT_EQ(OldPrograms(0).size(), 20u);

    EXPECT_EQ(m_manager->ConvertPrograms({}), 3);
    m_log.lines.clear();
    ASSERT_EQ(m_manager->ConvertPrograms({0}), 0);
    EXPECT_EQ(m_manager->ConvertPrograms({0}), 2);
    ASSERT_TRUE(WaitFinished()) << Joined();
    EXPECT_TRUE(m_log.Has("status0:Conversion completed sucessfully.")) << Joined();
    EXPECT_FALSE(m_log.Has("select-files")) << Joined();
    EXPECT_EQ(Converts(), 20);
    EXPECT_TRUE(OldPrograms(0).empty());

    ASSERT_EQ(Run({0}), 0);
    EXPECT_TRUE(m_log.Has("status0:Conversion completed sucessfully.")) << Joined();
    EXPECT_FALSE(m_log.Has("select-files"));
    EXPECT_FALSE(m_log.Has("status0:Converting..."));
    EXPECT_EQ(m_log.CountPrefix("progress-box:"), 0) << Joined();
    EXPECT_EQ(Converts(), 20);

    // While the manager is busy the synchronisation is refused.
    ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
    m_log.lines.clear();
    EXPECT_EQ(m_manager->ConvertPrograms({0}), 4);
    EXPECT_TRUE(m_log.Has("status0:Unable to synchronize: ")) << Joined();
    EXPECT_FALSE(m_manager->GetFeatureHandler()->IsFeatureRunning());
    ASSERT_TRUE(WaitFinished());
}

// The instrument goes away while it converts: the failure box, and the
// feature is no longer running.
TEST_F(ProgramConvertSimTest, UnplugDuringTheConversionShowsTheFailureBox)
{
    Seed("90");
    Connect({"--model", "33", "--fault", "silence:CReqFileConvert"});
    m_log.lines.clear();
    ASSERT_EQ(m_manager->ConvertPrograms({0}), 0);
    ASSERT_TRUE(WaitFor("status0:Converting...")) << Joined();
    m_sim->Command("unplug");
    ASSERT_TRUE(WaitFor("progress-box:Conversion Failed:")) << Joined();
    ASSERT_TRUE(WaitFor("disconnected")) << Joined();
    EXPECT_FALSE(m_log.Has("status0:Conversion completed sucessfully."));
    EXPECT_EQ(m_log.CountPrefix("progress-box:Conversion Failed:"), 1) << Joined();
    EXPECT_EQ(m_manager->GetFeatureHandler()->GetFeature(Kolm::ProtocolManager::FeatureProgramConvert), nullptr);
}

} // namespace
