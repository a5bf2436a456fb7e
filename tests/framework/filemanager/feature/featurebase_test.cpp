/*
 * Checks what a feature does when an archive call reports its progress: the percent is mapped onto
 * the whole job, handed to the owner, and the owner's wish to cancel comes back as the return
 * value. A minimal feature drives the base class, and a recording owner keeps each progress record
 * it is shown. The second test also puts a recording event loop in place of the active one, to see
 * which events get through during a report.
 */
#include <vector>

#include <gtest/gtest.h>
#include <wx/event.h>
#include <wx/evtloop.h>

#include "framework/filemanager/feature/featurebase.h"
#include "framework/filemanager/feature/ifeature.h"
#include "support/consoleloop.h"

using namespace Kolm::FileManager;
using namespace Kolm::FileManager::Feature;

namespace {

class CRecordingOwner : public IFeature
{
public:
    void OnStarted(CFeatureBase*) override {}
    void OnFinished(CFeatureBase*) override {}
    void SetStatusText(CFeatureBase*, const wxString&) override {}
    void ShowMessage(CFeatureBase*, const wxString&, const wxString&) override {}
    bool ShowProgress(CFeatureBase* feature, const SProgressInfo& info) override
    {
        m_feature = feature;
        m_shown.push_back(info);
        return m_cancel;
    }
    void EnableCancel(CFeatureBase*, bool) override {}
    void SelectFiles(CFeatureBase*, const FileIdList&) override {}

    bool m_cancel = false;
    CFeatureBase* m_feature = nullptr;
    std::vector<SProgressInfo> m_shown;
};

// The smallest feature: archive progress in its second of three steps.
class CArchiveFeature : public CFeatureBase
{
public:
    // The steps weigh 2, 100 and 10, together 112, and NextStep() moves into the one of 100. At 50
    // percent of it the whole job stands at (2 + 50) / 112, or 46.428571 percent.
    explicit CArchiveFeature(IFeature* owner) : CFeatureBase(nullptr, owner)
    {
        m_stepProgress->AddStep(2);
        m_stepProgress->AddStep(100);
        m_stepProgress->AddStep(10);
        m_stepProgress->NextStep();
    }
    bool ArchiveProgress(double percent) { return ReportArchiveProgress(percent); }
};

// The program's loop, recording which kinds of event each yield lets through.
class CRecordingLoop : public wxEventLoop
{
public:
    std::vector<long> m_masks;

protected:
    // The mask is noted before the real yield runs, so the loop still handles events as usual.
    void DoYieldFor(long eventsToProcess) override
    {
        m_masks.push_back(eventsToProcess);
        wxEventLoop::DoYieldFor(eventsToProcess);
    }
};

} // namespace

TEST(FeatureBaseTest, ArchiveProgressShowsTheMappedPercentAndPassesCancelBack)
{
    CRecordingOwner owner;
    CArchiveFeature feature(&owner);

    EXPECT_FALSE(feature.ArchiveProgress(50.0));
    ASSERT_EQ(owner.m_shown.size(), 1u);
    EXPECT_EQ(owner.m_feature, &feature);
    EXPECT_NEAR(owner.m_shown[0].queuePercent, 46.428571, 1e-6);
    // A record of the feature's own: no job percent, no time estimate.
    EXPECT_EQ(owner.m_shown[0].jobPercent, 0.0);
    EXPECT_FALSE(owner.m_shown[0].estimateValid);
    EXPECT_EQ(owner.m_shown[0].secondsLeft, 0.0);
    EXPECT_EQ(owner.m_shown[0].rate, 0.0);

    owner.m_cancel = true;
    EXPECT_TRUE(feature.ArchiveProgress(60.0));
}

TEST(FeatureBaseTest, ArchiveProgressYieldsOnlyToUserInterfaceAndInput)
{
    CRecordingOwner owner;
    CArchiveFeature feature(&owner);

    // The previous loop is put back before the final wait, and before the local loop goes out of
    // scope while still active.
    wxEventLoopBase* const programLoop = wxEventLoopBase::GetActive();
    CRecordingLoop loop;
    wxEventLoopBase::SetActive(&loop);

    // A worker's event (a device went away, say) pending while the archive
    // reports progress must wait until the archive call has returned.
    int threadEvents = 0;
    wxEvtHandler handler;
    handler.Bind(wxEVT_THREAD, [&](wxThreadEvent&) { ++threadEvents; });
    // The handler takes ownership of the queued event. Its category is thread, which the mask
    // expected below leaves out.
    handler.QueueEvent(new wxThreadEvent());

    feature.ArchiveProgress(10.0);
    wxEventLoopBase::SetActive(programLoop);

    ASSERT_EQ(loop.m_masks.size(), 1u);
    EXPECT_EQ(loop.m_masks[0], wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
    EXPECT_EQ(threadEvents, 0);
    EXPECT_EQ(owner.m_shown.size(), 1u);

    // The event was held back, not lost: it arrives once the program's own loop runs again.
    EXPECT_TRUE(OrvanneTest::PumpUntil([&] { return threadEvents == 1; }, OrvanneTest::kWaitMs));
}
