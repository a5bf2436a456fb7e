#include "framework/codec/decoderunner.h"

#include <set>

#include "framework/codec/blockcoding.h"
#include "framework/codec/codecparamset.h"
#include "framework/codec/orostream.h"
#include "framework/codec/pageblock.h"
#include "framework/codec/sectionstroke.h"
#include "framework/thread/threadbase.h"

namespace Kolm::Codec::Util {

namespace {

// No room at first: the run gives each stream its room.
constexpr size_t kDecodeStreamStart = 1;
// No stroke is believed to hold more values than this when sizing its stream.
constexpr uint64_t kMaxReserve = uint64_t{1} << 28;

// The number of values a stroke's blocks hold, from their headers alone (read
// in place); 0 when the walk does not end cleanly (the decode then finds the
// fault itself).
size_t CountStrokeValues(const SampleFormat& format, const CPayloadBytes& payload, uint32_t strokeId)
{
    const CodecParamSet& params = GetCodecParamSet(format);
    ROroStreamRef view(payload.data(), payload.size(), CPayloadBytes::kSlack);
    SSmpStroke stroke;
    SSmpStreamInfo info;
    SStrokeLayout layout;
    if (VM1::CSectionStroke(strokeId, stroke, info, layout).Read(format, params, view) != kSectionOk)
        return 0;
    const int headerBytes = VM1::BlockHeaderBytes(params);
    if (headerBytes == 0 || (info.channels != 1 && info.channels != 2))
        return 0;
    const uint64_t length = payload.size();
    uint64_t total = 0;
    for (;;) {
        const uint64_t at = view.Tell();
        if (at + static_cast<uint64_t>(headerBytes) > length)
            return 0;
        const VM1::SBlockHeader h = VM1::ReadBlockHeader(params, view);
        if (VM1::IsEndMarker(h))
            return static_cast<size_t>(total);
        total += static_cast<uint64_t>(h.count);
        if (total > kMaxReserve)
            return 0;
        const uint64_t words = VM1::BlockDataWords(h.width, h.count, info.channels, params);
        view.Seek(view.Tell() + words * static_cast<uint64_t>(params.bytesPerWord));
    }
}

// Gives every job's stream its place in one block sized from the strokes'
// block headers: fresh memory, the main cost of a decode, is then mapped in
// one request, and nothing is moved or left over. A stroke whose headers do not
// add up gets no place and its stream grows on its own.
void PlaceStreams(const SampleFormat& format, const CPayloadBytes& payload, std::vector<CDecodeData>& jobs)
{
    std::vector<size_t> counts;
    uint64_t total = 0;
    for (const CDecodeData& job : jobs) {
        counts.push_back(CountStrokeValues(format, payload, job.strokeId));
        total += counts.back();
    }
    auto block = std::make_shared<CPageBlock>();
    if (total == 0 || total > kMaxReserve || !block->Resize(static_cast<size_t>(total) * sizeof(int16_t)))
        return;
    block->Prefault();
    int16_t* at = static_cast<int16_t*>(block->Data());
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (counts[i] > 0)
            jobs[i].samples->UseRoom(block, at, counts[i]);
        at += counts[i];
    }
}

// Runs one stroke of a decode on a worker thread.
class CDecodeStrokeThread final : public Thread::CThreadBase
{
public:
    CDecodeStrokeThread(std::shared_ptr<CDecodeMultiThreaded::SRun> run, size_t index)
        : m_run(std::move(run)), m_index(index)
    {}
    const CDecodeData& Job() const { return m_run->jobs[m_index]; }

protected:
    int32_t DoWork() override
    {
        CDecodeData& job = m_run->jobs[m_index];
        try {
            ROroStreamRef view(m_run->payload->data(), m_run->payload->size(), CPayloadBytes::kSlack);
            m_run->decoder->DecodeStroke(job.strokeId, view, *job.stroke, *job.samples);
            // A whole file's strokes are held until they are encoded again,
            // so the room the stream did not need is given back.
            job.samples->ShrinkToFit();
        } catch (...) {
            job.status = 1;
            return 2;
        }
        job.status = 0;
        return 0;
    }

private:
    std::shared_ptr<CDecodeMultiThreaded::SRun> m_run;
    size_t m_index;
};

} // namespace

CSmpStreamBridgeDecode::CSmpStreamBridgeDecode() : CSmpStreamBridge(kDecodeStreamStart) {}

CDecodeMultiThreaded::CDecodeMultiThreaded(const wxString& path, INotifyDecode* owner)
    : CDecodeHead(path, false), m_owner(owner)
{}

CDecodeMultiThreaded::~CDecodeMultiThreaded() = default;

int CDecodeMultiThreaded::Start(SSmpData& model, DecodedStrokeList& output)
{
    m_model = &model;
    m_output = &output;
    m_failure = 0;
    m_silent = false;
    const int r = Open(model);
    if (r != 0)
        return r;

    m_run = std::make_shared<SRun>();
    m_run->decoder = m_decoder;
    m_run->payload = m_payload;
    m_run->format = m_format;
    // One job per distinct stroke id, in the order the layers first name
    // them: two layers of one stroke share one decode.
    std::set<int32_t> seen;
    for (const SSmpLayer& layer : model.map.layers) {
        if (!seen.insert(layer.strokeId).second)
            continue;
        CDecodeData job;
        job.strokeId = static_cast<uint32_t>(layer.strokeId);
        job.stroke = std::make_shared<SSmpStroke>();
        job.samples = std::make_shared<CSmpStreamBridgeDecode>();
        m_run->jobs.push_back(std::move(job));
    }
    PlaceStreams(m_format, *m_payload, m_run->jobs);
    Init(static_cast<int>(m_run->jobs.size()), m_maxThreads);
    if (!StartJobs()) {
        // Start reports the failure itself; the stop that follows does not
        // reach the owner a second time.
        m_silent = true;
        return 1;
    }
    return 0;
}

Thread::CThreadBase* CDecodeMultiThreaded::CreateJob(int index)
{
    return new CDecodeStrokeThread(m_run, static_cast<size_t>(index));
}

void CDecodeMultiThreaded::OnJobDone(Thread::CThreadBase*) {}

bool CDecodeMultiThreaded::OnJobFailed(Thread::CThreadBase* thread)
{
    m_failure = static_cast<CDecodeStrokeThread*>(thread)->Job().status;
    Cancel(m_failure);
    return true;
}

void CDecodeMultiThreaded::OnAllJobsDone()
{
    const int r = DecodeFinish(*m_model);
    for (CDecodeData& job : m_run->jobs) {
        SDecodedStroke item;
        item.stroke = std::move(job.stroke);
        item.samples = std::move(job.samples);
        m_output->push_back(std::move(item));
    }
    m_run.reset();
    FreeDecode();
    // Last: the owner may destroy this runner from its callback.
    m_owner->OnDecodeDone(r);
}

void CDecodeMultiThreaded::OnFinished(int32_t result)
{
    // Jobs that still run keep their own references to the shared state.
    m_run.reset();
    FreeDecode();
    if (m_silent)
        return;
    const int r = OpenResult(m_failure != 0 && result != -1 ? m_failure : result);
    m_owner->OnDecodeDone(r);
}

CDecodeBundle::CDecodeBundle(const wxString& path, INotifyDecode* owner) : CDecodeMultiThreaded(path, owner) {}

int CDecodeBundle::DecodeFinish(SSmpData& model)
{
    ROroStreamRef view(m_payload->data(), m_payload->size(), CPayloadBytes::kSlack);
    try {
        m_decoder->FinishDecode(view, model);
    } catch (CSmpDecode::EException e) {
        return DecodeExceptionToResult(static_cast<int>(e));
    } catch (...) {
        return 1;
    }
    return 0;
}

} // namespace Kolm::Codec::Util
