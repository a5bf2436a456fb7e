// Meta documents of the largest sizes their bounds allow, and hostile ones
// just beyond: each is read or refused at once. The program runs under a
// short time limit: a reader that does quadratic work on these sizes (the
// toolkit's reader appends each attribute by walking its element's list; a
// list search per name) takes minutes and fails it.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "framework/filemanager/cachedb.h"
#include "framework/filemanager/feature/backupmetadocument.h"
#include "framework/filemanager/feature/bundlecontents.h"
#include "framework/filemanager/feature/bundlemetadocument.h"
#include "framework/filesystem/tempfolder.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

void Write(const wxString& path, const std::string& bytes)
{
    std::ofstream out(path.utf8_string(), std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

std::string BundleRoot()
{
    return kDecl + "<bundle version=\"1\" product=\"4\" product_version=\"100\" content_version=\"3\" source=\"-1\">\n";
}

// One program whose dependency keys stand in reverse order.
std::string BundleWithDependencies(size_t count)
{
    std::string text = BundleRoot() + "<file name=\"Program/A/Big.vprg\" depCnt=\"" + std::to_string(count) + "\"";
    for (size_t i = count; i-- > 0;)
        text += " dep" + std::to_string(i) + "=\"Sample/S/" + std::to_string(i) + ".vsmp\"";
    return text + "/>\n</bundle>\n";
}

// `count` programs, each using one of a hundred shared samples.
std::string BundleWithFiles(size_t count)
{
    std::string text = BundleRoot();
    for (size_t i = 0; i < count; ++i)
        text += "<file name=\"Program/B/P" + std::to_string(i) + ".vprg\" depCnt=\"1\" dep0=\"Sample/S/" +
            std::to_string(i % 100) + ".vsmp\"/>\n";
    return text + "</bundle>\n";
}

std::string ManyAttributes(const std::string& open, size_t count, const std::string& rest)
{
    std::string text = open;
    for (size_t i = 0; i < count; ++i)
        text += " x" + std::to_string(i) + "=\"1\"";
    return text + rest;
}

} // namespace

TEST(LargeMeta, BundleDependenciesUpToTheBoundAreReadBeyondItRefused)
{
    Kolm::FileSystem::CTempFolder folder;
    const wxString path = folder.GetPath() + "/meta.xml";
    const struct
    {
        const char* label;
        size_t dependencies;
        bool read;
    } cases[] = {
        {"none", 0, true},
        {"at the bound", 1024, true},
        {"one beyond the bound", 1025, false},
        {"a hundred thousand", 100000, false},
    };
    for (const auto& c : cases) {
        Write(path, BundleWithDependencies(c.dependencies));
        BundleMetaDocument doc(path, BundleMetaDocument::ForReading);
        ASSERT_EQ(doc.Load(), c.read) << c.label;
        if (!c.read)
            continue;
        ASSERT_EQ(doc.GetFiles().size(), 1u) << c.label;
        const auto& dependencies = doc.GetFiles()[0].dependencies;
        ASSERT_EQ(dependencies.size(), c.dependencies) << c.label;
        // In the order of their keys, not of the attributes in the file.
        for (size_t i = 0; i < dependencies.size(); ++i)
            ASSERT_EQ(dependencies[i], wxString::Format("Sample/S/%zu.vsmp", i)) << c.label;
    }
}

TEST(LargeMeta, BundleOfAHundredThousandFilesIsReadWhole)
{
    Kolm::FileSystem::CTempFolder folder;
    const wxString path = folder.GetPath() + "/meta.xml";
    const size_t count = 100000;
    Write(path, BundleWithFiles(count));
    BundleMetaDocument doc(path, BundleMetaDocument::ForReading);
    ASSERT_TRUE(doc.Load());
    ASSERT_EQ(doc.GetFiles().size(), count);
    EXPECT_EQ(doc.GetContentVersion(), 3);

    CBundleContents contents(doc.GetFiles(), folder.GetPath());
    EXPECT_EQ(contents.GetItems().size(), count + 100) << "each shared sample is one item";
    EXPECT_EQ(contents.CountSelected(), count);
    const SBundleItem* last = contents.FindByName("Program/B/P99999.vprg");
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->dependencies.size(), 1u);
    EXPECT_EQ(last->dependencies[0], contents.FindByName("Sample/S/99.vsmp"));
    EXPECT_EQ(last->dependencies[0]->kind, SBundleItem::KindDependency);
}

TEST(LargeMeta, AnElementWithTooManyAttributesIsRefusedByEveryReader)
{
    Kolm::FileSystem::CTempFolder folder;
    const wxString path = folder.GetPath() + "/meta.xml";

    // Eight values and a few more are a backup meta; a thousand are not.
    const std::string backup = "<backup file_version=\"1\" backup_format_version=\"1\" product_id=\"1\" "
                               "product_version=\"1\" product_build=\"1\" product_content_version=\"3\" "
                               "manager_version=\"1\" manager_build=\"1\"";
    for (const auto& c : {std::make_pair(size_t(8), true), std::make_pair(size_t(1000), false)}) {
        Write(path, kDecl + ManyAttributes(backup, c.first, "/>\n"));
        BackupMetaDocument doc(path, true);
        EXPECT_EQ(doc.Read(), c.second) << c.first << " further attributes";
    }

    // A cache entry with a hundred thousand attributes makes the whole index
    // unreadable, as any other broken index: the cache starts empty.
    Write(path,
          kDecl + "<root version=\"1\">\n" +
              ManyAttributes("<entry date=\"2024-03-05\" time=\"10:20:30\" name=\"Choir.vsmp\"", 100000,
                             "/>\n</root>\n"));
    CCacheDb db(path);
    EXPECT_NE(db.Load(), 0);
    EXPECT_FALSE(db.Contains("Choir.vsmp"));
}
