/*
 * Codes strokes on worker threads and writes the result to a sample file. Start creates the
 * encoder, collects the jobs, has OpenOutput build the head sections and create the file, and then
 * starts the jobs. When all of them succeed, OnAllJobsDone writes the file; a failed or cancelled
 * run ends in OnFinished, where CloseOutput removes it. Jobs share the run object with the runner,
 * so dropping m_run on the GUI thread leaves a still running stroke its encoder, record and
 * samples.
 */
#include "framework/codec/encoderunner.h"

#include <set>

#include "framework/codec/codecfactory.h"
#include "framework/codec/vm1encode.h"
#include "framework/filesystem/filehelpers.h"
#include "framework/thread/threadbase.h"

namespace Kolm::Codec::Util {

namespace {

// A job that ended because its run had been stopped: not a failure of its own.
constexpr int kStoppedJob = -1000;

// Runs one stroke of an encode on a worker thread.
class CEncodeStrokeThread final : public Thread::CThreadBase
{
public:
    CEncodeStrokeThread(std::shared_ptr<CEncodeMultiThreaded::SRun> run, size_t index)
        : m_run(std::move(run)), m_index(index)
    {}
    int Result() const { return m_run->jobs[m_index].result; }

protected:
    int32_t DoWork() override
    {
        CEncodeMultiThreaded::SJob& job = m_run->jobs[m_index];
        try {
            m_run->encoder->EncodeStroke(*job.stroke, *job.samples);
        } catch (const VM1::CEncode::SStopped&) {
            // A stop surfaces as an exception from the coding; the marker keeps OnJobFailed from
            // taking it for the cause of the failure.
            job.result = kStoppedJob;
            return 2;
        } catch (CSmpEncode::EException e) {
            job.result = EncodeExceptionToResult(static_cast<int>(e));
            return 2;
        } catch (...) {
            job.result = 1;
            return 2;
        }
        job.result = 0;
        return 0;
    }

private:
    std::shared_ptr<CEncodeMultiThreaded::SRun> m_run;
    size_t m_index;
};

void RequestStop(CSmpEncode* encoder)
{
    // Another encoder type, or null, makes the cast yield null, and the request then does nothing.
    if (auto* vm1 = dynamic_cast<VM1::CEncode*>(encoder))
        vm1->RequestStop();
}

} // namespace

void CProgressEx::SetStatusText(const std::string& text)
{
    // The lock is held through the owner's call, so Detach waits for a report in progress and none
    // starts after it. ReportStatus must not call back into this object, as the mutex is not
    // recursive.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_owner != nullptr)
        m_owner->ReportStatus(text);
}

void CProgressEx::Detach()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_owner = nullptr;
}

CEncodeMultiThreaded::CEncodeMultiThreaded(const SampleFormat& format, IProgress* progressOwner, INotifyEncode* owner)
    : m_owner(owner), m_progressOwner(progressOwner), m_progress(std::make_shared<CProgressEx>(progressOwner)),
      m_format(format)
{}

CEncodeMultiThreaded::~CEncodeMultiThreaded()
{
    // Strokes may still be running here: first they lose the owner, then they are asked to end
    // early.
    m_progress->Detach();
    if (m_run)
        RequestStop(m_run->encoder.get());
}

int CEncodeMultiThreaded::Start(SSmpData& model, const DecodedStrokeList& items)
{
    m_model = &model;
    m_jobsDone = 0;
    m_failure = 0;
    // The run must exist before OpenOutput, which gets the encoder through it.
    m_run = std::make_shared<SRun>();
    m_run->progress = m_progress;
    m_run->encoder = CreateEncoder(m_format, SEncodeOptions{14, 0, 0, 2}, *m_progress);
    // One job per distinct stroke: two jobs would code into one record.
    std::set<int32_t> seen;
    for (const SDecodedStroke& item : items) {
        // The tests run left to right, so an item without record or samples does not claim its id,
        // and a later complete one still gets the job.
        if (!item.stroke || !item.samples || !seen.insert(item.stroke->strokeId).second)
            continue;
        SJob job;
        job.index = static_cast<int>(m_run->jobs.size());
        job.stroke = item.stroke;
        job.samples = item.samples;
        m_run->jobs.push_back(std::move(job));
    }
    m_jobCount = static_cast<int>(m_run->jobs.size());
    Init(m_jobCount, m_maxThreads);
    const int r = OpenOutput(model);
    if (r != 0) {
        m_run.reset();
        return CloseOutput(r);
    }
    StartJobs();
    return 0;
}

Thread::CThreadBase* CEncodeMultiThreaded::CreateJob(int index)
{
    return new CEncodeStrokeThread(m_run, static_cast<size_t>(index));
}

void CEncodeMultiThreaded::OnJobDone(Thread::CThreadBase*)
{
    ++m_jobsDone;
    // Integer division rounds down: 3 of 8 jobs report 37, and 100 comes only with the last one.
    if (m_progressOwner != nullptr && m_jobCount > 0)
        m_progressOwner->ReportProgress(m_jobsDone * 100 / m_jobCount);
}

bool CEncodeMultiThreaded::OnJobFailed(Thread::CThreadBase* thread)
{
    const int result = static_cast<CEncodeStrokeThread*>(thread)->Result();
    if (result == kStoppedJob)
        return true;
    // Stored before Cancel, because OnFinished reads it to choose the result.
    m_failure = result;
    if (m_run)
        RequestStop(m_run->encoder.get());
    Cancel(m_failure);
    return true;
}

void CEncodeMultiThreaded::EndRun()
{
    if (m_run)
        RequestStop(m_run->encoder.get());
    m_run.reset();
}

void CEncodeMultiThreaded::OnAllJobsDone()
{
    // Stays 1, a failure, when there is no run left to write.
    int r = 1;
    if (m_run)
        r = WriteOutput(*m_run->encoder);
    m_run.reset();
    m_progress->Detach();
    // Last: the owner may destroy this runner from its callback.
    m_owner->OnEncodeDone(r);
}

void CEncodeMultiThreaded::OnFinished(int32_t result)
{
    EndRun();
    m_progress->Detach();
    // A result of -1 is passed on even after a job failure; otherwise the job's own code wins, so
    // m_failure 3 with result 1 reports 3.
    const int r = CloseOutput(m_failure != 0 && result != -1 ? m_failure : result);
    m_owner->OnEncodeDone(r);
}

SEncodeStatistics CEncodeMultiThreaded::EncodeStatistics() const
{
    SEncodeStatistics s;
    const CProgress& p = *m_progress;
    s.rawBytes = static_cast<uint32_t>(p.RawBytes());
    s.codedBytes = static_cast<uint32_t>(p.CodedBytes());
    s.codedPercent = p.CodedPercent();
    p.GetRatioRange(s.lowestRatio, s.highestRatio);
    std::array<uint32_t, CProgress::kOrders> orders{};
    std::array<uint32_t, CProgress::kWidths> widths{};
    s.orderCount = p.GetOrderCounts(orders);
    s.widthCount = p.GetWidthCounts(widths);
    uint64_t sumOrders = 0, sumWidths = 0;
    for (uint32_t n : orders)
        sumOrders += n;
    for (uint32_t n : widths)
        sumWidths += n;
    // Shares are percentages of the sum: a count of 3 in a sum of 12 gives 25.0, and an empty sum
    // gives 0.0 instead of a division by zero.
    for (int i = 0; i < s.orderCount; ++i)
        s.orderShare[i] =
            sumOrders == 0 ? 0.0 : orders[static_cast<size_t>(i)] * 100.0 / static_cast<double>(sumOrders);
    for (int i = 0; i < s.widthCount; ++i)
        s.widthShare[i] =
            sumWidths == 0 ? 0.0 : widths[static_cast<size_t>(i)] * 100.0 / static_cast<double>(sumWidths);
    return s;
}

CEncodeBundle::CEncodeBundle(const SampleFormat& format, const wxString& path, IProgress* progressOwner,
                             INotifyEncode* owner)
    : CEncodeMultiThreaded(format, progressOwner, owner), m_path(path), m_target(format)
{}

CEncodeBundle::~CEncodeBundle()
{
    // A run that never ended leaves no half-written file.
    if (m_file) {
        m_file.reset();
        FileSystem::DeleteLocalFile(m_path);
    }
}

int CEncodeBundle::OpenOutput(SSmpData& model)
{
    FileStream::CMetaData meta;
    meta.SetType(FileStream::SFileType("vsmp"));
    meta.SetBank(-1);
    meta.SetLocation(-1);
    const SSmpCategory category = model.HasCategory() ? *model.GetCategory() : SSmpCategory();
    // The category goes in the upper 16 bits and the low byte of the subcategory below: 2 and 5
    // give 0x20005.
    meta.SetCategory(
        static_cast<int>((static_cast<unsigned>(category.category) << 16) | (category.subCategory & 0xFFu)));
    meta.SetVersion(ContainerVersion(m_target, model.sampleVersion));
    // The head sections are built before the file is created: a model the
    // target cannot hold is refused without touching the output path.
    CSmpEncode* encoder = Encoder();
    try {
        encoder->BuildHeadSections(model);
    } catch (CSmpEncode::EException e) {
        return EncodeExceptionToResult(static_cast<int>(e));
    } catch (...) {
        return 1;
    }
    m_file = std::make_unique<ROroOutputVeskFile>(m_path, meta);
    if (!m_file->IsOpen())
        return 2;
    return 0;
}

int CEncodeBundle::WriteOutput(CSmpEncode& encoder)
{
    bool ok = false;
    try {
        encoder.WriteSampleFile(*m_file);
        // Finish must succeed too; only then does the file count as written.
        ok = m_file->Finish();
    } catch (...) {
        ok = false;
    }
    m_file.reset();
    if (!ok) {
        // No truncated file may stay behind looking like a valid one.
        FileSystem::DeleteLocalFile(m_path);
        return 1;
    }
    return 0;
}

int CEncodeBundle::CloseOutput(int result)
{
    // Only a file this run created is removed, never one it could not open.
    const bool created = m_file != nullptr && m_file->IsOpen();
    // The writer goes before the delete, since some systems refuse to remove an open file; created
    // is taken beforehand because the reset loses it.
    m_file.reset();
    if (result != 0 && created)
        FileSystem::DeleteLocalFile(m_path);
    return result;
}

} // namespace Kolm::Codec::Util
