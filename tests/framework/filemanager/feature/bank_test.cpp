// The bank feature's answer to its caller after the window added files:
// the bank they go to and the files themselves.

#include <gtest/gtest.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemanager/feature/bank.h"
#include "framework/filemanager/feature/bankrequest.h"
#include "framework/filemanager/feature/ifeaturedialogs.h"
#include "framework/filemodel/localfile.h"
#include "recordingowner.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;

namespace {

// The window as a user who adds the files to the given bank.
class CAddingWindow : public IFeatureDialogs
{
public:
    bool ShowBankDownload(SBankDownloadRequest& request) override
    {
        request.destinationBank = bank;
        request.replace = false;
        request.toDownload.Clear();
        request.toDownload.Add(request.files.GetAt(1));
        return true;
    }
    int bank = 0;
};

TEST(BankFeature, AddModeHandsBackTheChosenBankAndEveryBankAsNone)
{
    const struct
    {
        int chosen;
        int handedBack;
    } cases[] = {{0, 0}, {3, 3}, {-2, -1}};
    for (const auto& c : cases) {
        FileManagerTest::CCommandStub command(1);
        FeatureTest::CRecordingOwner owner;
        CAddingWindow window;
        window.bank = c.chosen;
        CBank feature(&command, &owner, &window, nullptr);
        CLocalFileCollection files;
        files.Add(CLocalFile::Create(wxT("/bank/first.vkp")));
        files.Add(CLocalFile::Create(wxT("/bank/second.vkp")));
        EXPECT_EQ(feature.DownloadBank(files, SLocation(0, -1, -1)), 1) << c.chosen;
        EXPECT_EQ(feature.GetDestinationBank(), c.handedBack) << c.chosen;
        ASSERT_EQ(feature.GetCollection().GetCount(), 1u) << c.chosen;
        EXPECT_EQ(feature.GetCollection().GetAt(0)->GetFullPath(), wxT("/bank/second.vkp")) << c.chosen;
        EXPECT_TRUE(owner.calls.empty()) << c.chosen;
    }
}

} // namespace
