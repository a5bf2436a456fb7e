// Sound-list export against the simulated instrument: the files it writes,
// the questions it asks and what the window is told.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/datetime.h>

#include "featuresim.h"
#include "framework/filemanager/feature/export.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "exporthtml.h"

using namespace FeatureSimTest;
using Kolm::FileManager::SQuestion;

namespace {

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// xmllint's HTML parser: its exit code and everything it printed.
int HtmlCheck(const std::string& path, std::string& said)
{
    const std::string command = "xmllint --html --noout '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        said.append(buffer, n);
    return pclose(pipe);
}

class ExportSimTest : public CFeatureSim
{
protected:
    void SetUp() override
    {
        CFeatureSim::SetUp();
        m_folder = m_tmp + "/lists";
        ASSERT_EQ(mkdir(m_folder.c_str(), 0755), 0);
    }

    // The list file of each partition the window shows, by partition index.
    std::vector<std::pair<int, std::string>> ShownLists()
    {
        std::vector<std::pair<int, std::string>> lists;
        const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
        const wxString date = wxDateTime::Now().Format(wxT("%Y-%m-%d"));
        for (int i = 0; i < m_manager->GetPartitionCount(); ++i) {
            const Kolm::Product::SPartition* descriptor = product->GetPartitionByIndex(unsigned(i));
            if (descriptor != nullptr && !descriptor->Hidden)
                lists.emplace_back(i,
                                   Kolm::FileManager::Feature::CExport::FileName(
                                       product->GetName(), m_manager->GetPartition(i)->GetName(), date)
                                       .utf8_string());
        }
        return lists;
    }

    // Runs one export into the folder and waits for its end.
    void Export()
    {
        m_question.folders.push_back(wxString(m_folder));
        m_log.lines.clear();
        m_progress.percents.clear();
        m_manager->ExportSoundLists();
        ASSERT_TRUE(WaitFinished()) << Joined();
    }

    std::string m_folder;
};

// Two samples are left in the sample library, one of them named with markup
// characters: every shown partition gets one file that the HTML parser
// takes without a complaint, the sample list has exactly the bytes the
// format fixes, and the gauge waits at the synchronisation's share until the
// end.
TEST_F(ExportSimTest, WritesOneWellFormedListPerShownPartition)
{
    Start();
    Connect();
    Unplug();
    // The sample library is the store's third partition; its files sort by
    // bank, then location. Only its first two stay; the second gets a name
    // full of the characters that HTML escapes.
    ASSERT_TRUE(EditStore(m_store, [](Sim::CStore& s) {
        auto& files = s.GetPartition(2)->files;
        if (files.size() <= 2)
            return false;
        files.erase(std::next(files.begin(), 2), files.end());
        Sim::SStoredFile second = std::next(files.begin())->second;
        second.name = "A<b & \"c\">";
        return s.UpdateMeta(2, second);
    }));

    Connect();
    const auto lists = ShownLists();
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(m_manager->GetPartition(2)->GetName(), "Samp Lib");
    Export();

    // The window's view.
    const int syncing = m_log.Find("status0:Synchronizing...");
    const int exporting = m_log.Find("status0:Exporting...", syncing);
    const int done = m_log.Find("status0:Sound lists exported successfully", exporting);
    EXPECT_TRUE(syncing >= 0 && exporting > syncing && done > exporting) << Joined();
    EXPECT_EQ(m_log.CountPrefix("progress-box:"), 0) << Joined();
    ASSERT_FALSE(m_progress.percents.empty());
    EXPECT_EQ(m_progress.percents.front(), 0.0);
    EXPECT_EQ(m_progress.percents.back(), 100.0);
    ASSERT_GE(m_progress.percents.size(), 3u);
    const double synced = *std::max_element(m_progress.percents.begin(), m_progress.percents.end() - 1);
    EXPECT_NEAR(synced, 100.0 * 100.0 / 110.0, 1e-6);
    ASSERT_EQ(m_question.folderMessages.size(), 1u);
    EXPECT_EQ(m_question.folderMessages[0], "Please select the folder where the exported sound lists will be placed.");
    EXPECT_EQ(m_question.folderStarts[0], m_manager->GetLocalFolder());
    EXPECT_TRUE(m_question.asked.empty());

    // One file per shown partition, nothing else (no temporary files).
    std::vector<std::string> expected;
    for (const auto& list : lists)
        expected.push_back(list.second);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(m_folder), expected);
    for (const auto& list : lists) {
        std::string said;
        EXPECT_EQ(HtmlCheck(m_folder + "/" + list.second, said), 0) << list.second << said;
        EXPECT_EQ(said, "") << list.second;
    }

    const std::string sampleList = ReadAll(m_folder + "/" + lists[2].second);
    // The sample library keeps no category for these sounds: its cell is
    // empty.
    EXPECT_EQ(sampleList,
              std::string(FeatureTest::kHtmlListHead) +
                  "<tr>\n<th>Partition</th>\n<th>Bank</th>\n<th>Location</th>\n<th>Name</th>\n<th>Category</th>\n"
                  "<th>Version</th>\n<th>Size</th>\n<th>Info</th>\n</tr>\n"
                  "<tr>\n<td class=odd>Samp Lib</td>\n<td class=odd>Bank A</td>\n<td class=odd>2</td>\n"
                  "<td class=odd>Strings Lush</td>\n<td class=odd></td>\n<td class=odd>3.00</td>\n"
                  "<td class=odd>0.1 MB</td>\n<td class=odd>Used by 1 program</td>\n</tr>\n"
                  "<tr>\n<td>Samp Lib</td>\n<td>Bank A</td>\n<td>3</td>\n"
                  "<td>A&lt;b &amp; &quot;c&quot;&gt;</td>\n<td></td>\n<td>3.00</td>\n<td>0.1 MB</td>\n"
                  "<td>Used by 1 program</td>\n</tr>\n"
                  "</table></html>\n");

    // The program list: the slot columns, and warnings for programs whose
    // samples are gone.
    const std::string programList = ReadAll(m_folder + "/" + lists[0].second);
    EXPECT_NE(programList.find("<th>Version</th>\n<th>Piano</th>\n<th>Samp Lib</th>\n<th>Info</th>\n"),
              std::string::npos);
    EXPECT_EQ(programList.find("<th>Size</th>"), std::string::npos);
    EXPECT_NE(programList.find("WARNING: program is missing 1 pianos/samples</td>"), std::string::npos);
    EXPECT_NE(programList.find(">Not found: "), std::string::npos);
    const std::string pianoList = ReadAll(m_folder + "/" + lists[1].second);
    EXPECT_NE(pianoList.find(">Used by 3 programs</td>"), std::string::npos);
}

// Existing lists: No keeps the old one and goes on, Yes replaces it, Cancel
// stops the export there without a failure box.
TEST_F(ExportSimTest, ExistingListsAreOverwrittenOnlyWhenTheUserSaysSo)
{
    Start();
    Connect();
    const auto lists = ShownLists();
    ASSERT_EQ(lists.size(), 3u);
    for (const auto& list : lists)
        WriteAll(m_folder + "/" + list.second, "old list");

    m_question.buttons = {SQuestion::ButtonNo, SQuestion::ButtonYes, SQuestion::ButtonNo};
    Export();
    ASSERT_EQ(m_question.asked.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const SQuestion& q = m_question.asked[i];
        EXPECT_EQ(q.text,
                  "File " + m_folder + "/" + lists[i].second + " does already exist. Do you wish to overwrite it?");
        EXPECT_EQ(q.caption, "Export Sound Lists");
        EXPECT_EQ(q.buttons, SQuestion::ButtonYes | SQuestion::ButtonNo | SQuestion::ButtonCancel);
        EXPECT_EQ(q.icon, SQuestion::IconQuestion);
    }
    EXPECT_EQ(ReadAll(m_folder + "/" + lists[0].second), "old list");
    EXPECT_EQ(ReadAll(m_folder + "/" + lists[1].second).compare(0, 7, "<html>\n"), 0);
    EXPECT_EQ(ReadAll(m_folder + "/" + lists[2].second), "old list");
    EXPECT_TRUE(m_log.Has("status0:Sound lists exported successfully")) << Joined();
    EXPECT_EQ(FilesIn(m_folder).size(), 3u);

    // Cancel at the first question: nothing more is written or asked.
    m_question.asked.clear();
    m_question.buttons = {SQuestion::ButtonCancel, SQuestion::ButtonYes};
    Export();
    EXPECT_EQ(m_question.asked.size(), 1u);
    EXPECT_EQ(ReadAll(m_folder + "/" + lists[0].second), "old list");
    EXPECT_EQ(ReadAll(m_folder + "/" + lists[2].second), "old list");
    EXPECT_TRUE(m_log.Has("status0:Sound list export cancelled.")) << Joined();
    EXPECT_FALSE(m_log.Has("status0:Sound lists exported successfully")) << Joined();
    EXPECT_EQ(m_log.CountPrefix("progress-box:"), 0) << Joined();
    EXPECT_EQ(m_progress.percents.back(), 100.0);
}

// Two lists that cannot be written: the others are, the failures are listed
// in one box with the advice once, and no temporary file stays behind.
TEST_F(ExportSimTest, ListsThatCannotBeWrittenAreReportedTogether)
{
    Start();
    Connect();
    const auto lists = ShownLists();
    ASSERT_EQ(lists.size(), 3u);
    // A folder where a list should go cannot be replaced by it.
    for (size_t i : {size_t(0), size_t(2)})
        ASSERT_EQ(mkdir((m_folder + "/" + lists[i].second).c_str(), 0755), 0);
    Export();

    const int failed = m_log.Find("status0:Sound list export failed.");
    ASSERT_GE(failed, 0) << Joined();
    const std::string box = "progress-box:Sound List Export Failed:Unable to export sound lists:\n\n" + m_folder + "/" +
        lists[0].second + ": Unable to open stream\n" + m_folder + "/" + lists[2].second +
        ": Unable to open stream\n\nMake sure you close any application that might use these files, and try again.";
    EXPECT_EQ(m_log.Count(box), 1) << Joined();
    EXPECT_FALSE(m_log.Has("status0:Sound lists exported successfully"));
    std::vector<std::string> all = {lists[0].second, lists[1].second, lists[2].second};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(FilesIn(m_folder), all);
    struct stat info;
    ASSERT_EQ(stat((m_folder + "/" + lists[1].second).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // A folder that is gone: every list fails to open.
    m_folder += "/gone";
    Export();
    EXPECT_EQ(m_log.CountPrefix("progress-box:Sound List Export Failed:"), 1) << Joined();
    EXPECT_TRUE(m_log.Has("status0:Sound list export failed."));
}

// Closing the folder box starts nothing; a refused synchronisation says so
// and leaves the export ready for the next start.
TEST_F(ExportSimTest, CancelledFolderAndRefusedSynchronisation)
{
    Start();
    Connect();
    m_log.lines.clear();
    m_manager->ExportSoundLists(); // no folder scripted: the box is closed
    EXPECT_EQ(m_question.folderMessages.size(), 1u);
    EXPECT_EQ(m_log.CountPrefix("busy"), 0);
    EXPECT_FALSE(m_manager->GetFeatureHandler()->IsFeatureRunning());
    EXPECT_TRUE(m_log.lines.empty()) << Joined();

    // While the manager is busy the synchronisation is refused.
    ASSERT_EQ(m_manager->GetPartitionStatesAndFileListsAsync(), 0);
    m_question.folders.push_back(wxString(m_folder));
    m_manager->ExportSoundLists();
    EXPECT_TRUE(m_log.Has("status0:Unable to sync: ")) << Joined();
    EXPECT_FALSE(m_manager->GetFeatureHandler()->IsFeatureRunning());
    ASSERT_TRUE(WaitFinished());
    EXPECT_TRUE(FilesIn(m_folder).empty());

    // And the next start runs.
    Export();
    EXPECT_TRUE(m_log.Has("status0:Sound lists exported successfully")) << Joined();
    ASSERT_EQ(FilesIn(m_folder).size(), 3u);
    // Samples no program uses.
    EXPECT_NE(ReadAll(m_folder + "/" + ShownLists()[2].second).find(">Unused</td>"), std::string::npos);
}

} // namespace
