// A backup must go back: every kind of file an instrument holds, uploaded to
// the computer, deleted and downloaded again, lands in its place with the
// bytes it had.

#include <gtest/gtest.h>

#include <map>

#include <wx/filename.h>

#include "fmharness.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/product/currentproduct.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "simulator/seed.h"
#include "support/product.h"

using namespace FmTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a command to the end of the queue; the results of the given type it
// reported.
std::vector<FM::SCommandResult> RunToEnd(CFm& f, int type, const std::function<int()>& start)
{
    const size_t mark = f.Mark();
    const size_t from = f.listener.results.size();
    const int r = start();
    EXPECT_EQ(r, 0) << f.fm->GetLastErrorText();
    std::vector<FM::SCommandResult> out;
    if (r != 0)
        return out;
    EXPECT_TRUE(f.WaitEnd(mark));
    for (size_t i = from; i < f.listener.results.size(); ++i)
        if (f.listener.results[i].type == type)
            out.push_back(f.listener.results[i]);
    return out;
}

Bytes Stored(CFm& f, const SFileId& id)
{
    Bytes payload;
    EXPECT_TRUE(f.Store().ReadPayload(id.partition, id.bank, id.location, payload));
    return payload;
}

// Every file of each partition: uploaded into a folder of their own, deleted
// on the instrument, downloaded from that folder to the partition with no
// place given, so that each file's own bank and location (through the
// product's converter) decide where it lands: where it was, with its bytes.
void RoundTripEveryPartition(int model)
{
    // The program's product is the one the instrument's identity gives.
    Sim::SInstrumentOptions sim;
    Kolm::Product::SCaps caps =
        OrvanneTest::Caps(model, OrvanneTest::LowestOS(model), sim.osBuild, int32_t(sim.fileTransferVersion));
    // Some models exist only with a keyboard variant: the first one taken.
    for (caps.keyboardVariant = 0; caps.keyboardVariant < 4; ++caps.keyboardVariant)
        if (Kolm::Product::SetCurrentProduct(caps) == 0)
            break;
    ASSERT_LT(caps.keyboardVariant, 4) << "no variant of the model is taken";
    sim.model = model;
    sim.variant = uint16_t(caps.keyboardVariant);
    sim.osVersion = uint16_t(caps.osVersion);
    CFm f(10, FM::SFileManagerOptions(), sim);
    ASSERT_TRUE(f.Connect());
    Kolm::Product::GetCurrentProduct()->SetContentVersion(int(f.Store().GetContentVersion()));

    size_t tried = 0;
    for (int p = 0; p < f.fm->GetPartitionCount(); ++p) {
        const size_t count = f.Part(p).files.size();
        if (count == 0)
            continue;
        SCOPED_TRACE("partition " + f.Part(p).name);
        const std::vector<SFileId> ids = f.FilesOf(p, count);
        ASSERT_EQ(ids.size(), count);
        std::map<std::pair<int, int>, Bytes> before;
        for (const SFileId& id : ids)
            before[{id.bank, id.location}] = Stored(f, id);
        const wxString folder = wxString(f.tempDir) + "/p" + std::to_string(p);
        ASSERT_TRUE(wxFileName::Mkdir(folder));

        auto results = RunToEnd(f, FM::CommandUpload, [&] { return f.fm->UploadAsync(ids, 0, folder); });
        ASSERT_EQ(results.size(), count);
        FM::CLocalFileCollection files;
        for (const FM::SCommandResult& r : results) {
            ASSERT_EQ(r.resultClass, FM::ResultDone) << r.message;
            files.AddFile(r.extra);
        }

        results = RunToEnd(f, FM::CommandDelete, [&] { return f.fm->DeleteAsync(ids); });
        ASSERT_EQ(results.size(), count);
        for (const FM::SCommandResult& r : results)
            ASSERT_EQ(r.resultClass, FM::ResultDone) << r.message;
        ASSERT_TRUE(f.Part(p).files.empty());

        results =
            RunToEnd(f, FM::CommandDownload, [&] { return f.fm->DownloadAsync(FM::SLocation(p, -1, -1), files, 0); });
        ASSERT_EQ(results.size(), count);
        for (const FM::SCommandResult& r : results) {
            const std::string at = std::to_string(r.file.bank) + "/" + std::to_string(r.file.location);
            EXPECT_EQ(r.resultClass, FM::ResultDone) << r.message;
            const auto it = before.find({r.file.bank, r.file.location});
            ASSERT_NE(it, before.end()) << "landed at " << at << ", where no file was";
            EXPECT_EQ(Stored(f, r.file), it->second) << "at " << at;
            before.erase(it);
        }
        EXPECT_TRUE(before.empty());
        EXPECT_EQ(f.Part(p).files.size(), count);
        tried += count;
    }
    EXPECT_GT(tried, 0u);
}

} // namespace

class RoundTrip : public ::testing::TestWithParam<int>
{};

TEST_P(RoundTrip, EverySeededFileGoesBackWhole)
{
    RoundTripEveryPartition(GetParam());
}

INSTANTIATE_TEST_SUITE_P(KnownModels, RoundTrip, ::testing::ValuesIn(Sim::KnownModels()),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Model" + std::to_string(info.param);
                         });
