/*
 * Checks how files are chosen for a download: the dialog's message, folder and filter, and what
 * happens to the collection. A stub command with two partitions and a scripted question replace
 * instrument and user. Both calls share one collection, so the second starts with what the first
 * left in it.
 */
#include <gtest/gtest.h>

#include <wx/defs.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/util/selectfiles.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "support/scriptedquestion.h"
#include "support/product.h"

using Kolm::FileManager::CLocalFileCollection;
using Kolm::FileManager::SLocation;
using Kolm::FileManager::Util::SelectFilesForDownload;
using Kolm::Protocol::FileTransfer::SPartInfo;

namespace {

std::vector<wxString> Paths(const CLocalFileCollection& files)
{
    std::vector<wxString> paths;
    for (size_t i = 0; i < files.GetCount(); ++i)
        paths.push_back(files.GetAt(i)->GetFullPath());
    return paths;
}

TEST(SelectFilesForDownload, ChosenFilesReplaceTheCollectionAndCancelKeepsIt)
{
    FileManagerTest::CCommandStub command(2);
    const char* names[] = {"Samp Lib", "Program"};
    for (int i = 0; i < 2; ++i) {
        SPartInfo info;
        info.index = i;
        info.name = names[i];
        command.Records()[size_t(i)].SetInfo(info);
    }
    // The product supplies the file types behind the filters checked below, so it must be set
    // before the first selection.
    ASSERT_EQ(OrvanneTest::UseProduct(OrvanneTest::Caps(46, 90), &command), 0);
    command.SetLocalFolder("/home/user/sounds");

    CLocalFileCollection files;
    files.AddFile("/old/one.vsmp4");
    TestSupport::CScriptedQuestion question;
    // One entry for each call: the first chooses three files, the empty second one stands for
    // Cancel.
    question.files = {{"/a/x.vsmp4", "/a/y.vsmp", "/b/z.vsmp3"}, {}};

    EXPECT_EQ(SelectFilesForDownload(command, SLocation(0, -1, -1), files, false, true, question), wxID_OK);
    // The old entry must be gone, not joined by the new ones.
    EXPECT_EQ(Paths(files), (std::vector<wxString>{"/a/x.vsmp4", "/a/y.vsmp", "/b/z.vsmp3"}));
    ASSERT_EQ(question.fileChoices.size(), 1u);
    const Kolm::FileManager::SFileChoice& sounds = question.fileChoices[0];
    EXPECT_EQ(sounds.message, "Sound Download");
    EXPECT_EQ(sounds.folder, "/home/user/sounds");
    EXPECT_TRUE(sounds.file.empty());
    EXPECT_FALSE(sounds.save);
    EXPECT_TRUE(sounds.multiple);
    // The partition's own files and those its files depend on.
    EXPECT_EQ(sounds.filter.extensions, (std::vector<wxString>{"vsmp4", "vsmp", "vsmp3"}));

    // Cancelled: nothing changes.
    EXPECT_EQ(SelectFilesForDownload(command, SLocation(1, -1, -1), files, true, false, question), wxID_CANCEL);
    // Still the three files of the first call.
    EXPECT_EQ(Paths(files).size(), 3u);
    ASSERT_EQ(question.fileChoices.size(), 2u);
    const Kolm::FileManager::SFileChoice& bundles = question.fileChoices[1];
    // With the bundle flag set, the partition's name goes into the message and the filter holds
    // its bundle type instead of sounds.
    EXPECT_EQ(bundles.message, "Program Bundle files Download");
    EXPECT_EQ(bundles.filter.extensions, std::vector<wxString>{"vt4pbundle"});
    EXPECT_FALSE(bundles.multiple);
}

} // namespace
