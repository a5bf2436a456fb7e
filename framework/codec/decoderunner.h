#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "framework/codec/codecrunner.h"
#include "framework/codec/decodehead.h"
#include "framework/thread/multithreadbase.h"

namespace Kolm::Codec::Util {

// The sample stream a decode job fills: a bridge with no source of its own.
// It starts small and grows as the decoder pushes samples.
class CSmpStreamBridgeDecode final : public CSmpStreamBridge
{
public:
    CSmpStreamBridgeDecode();
    SSmpStreamInfo GetSourceInfo() override { return SSmpStreamInfo(); }
    void ReadSource(float*, size_t) override {}
};

// One decode job: a stroke id and what the job fills for it.
struct CDecodeData
{
    int status = 1; // 0 once the stroke decoded
    uint32_t strokeId = 0;
    std::shared_ptr<SSmpStroke> stroke;
    std::shared_ptr<CSmpStreamBridgeDecode> samples;
};

// Decodes a whole sample file with one worker job per distinct stroke id.
//
// Threads: Start, the job slots and the owner's callback run on the GUI
// thread. The jobs run on workers; each reads the shared payload through its
// own stream view and writes only its own CDecodeData. The decoder, the
// payload and the job data are held by shared pointers that every job
// keeps, so a run that is stopped, or a runner that is destroyed while jobs
// still run, never frees what a job uses; nothing a job does reaches the
// owner after the run has ended.
class CDecodeMultiThreaded : public Thread::CMultiThreadBase, public CDecodeHead
{
public:
    // The shared state of one run's jobs.
    struct SRun
    {
        std::shared_ptr<CSmpDecode> decoder;
        std::shared_ptr<const CPayloadBytes> payload;
        SampleFormat format;
        std::vector<CDecodeData> jobs;
    };

    CDecodeMultiThreaded(const wxString& path, INotifyDecode* owner);
    ~CDecodeMultiThreaded() override;

    // 0 when the jobs were started (the outcome comes through the owner);
    // otherwise a decode result, and the owner is not called for this run.
    int Start(SSmpData& model, DecodedStrokeList& output);

    // Caps the worker threads (0 = processor count); for tests and tools.
    void SetMaxThreads(int n) { m_maxThreads = n; }

protected:
    virtual int DecodeFinish(SSmpData& model) = 0;

    Thread::CThreadBase* CreateJob(int index) override;
    void OnJobDone(Thread::CThreadBase* thread) override;
    void OnAllJobsDone() override;
    bool OnJobFailed(Thread::CThreadBase* thread) override;
    void OnFinished(int32_t result) override;

private:
    INotifyDecode* m_owner;
    SSmpData* m_model = nullptr;
    DecodedStrokeList* m_output = nullptr;
    std::shared_ptr<SRun> m_run;
    int m_maxThreads = 0;
    int m_failure = 0;
    bool m_silent = false;
};

// The decoder used for transcoding.
class CDecodeBundle final : public CDecodeMultiThreaded
{
public:
    CDecodeBundle(const wxString& path, INotifyDecode* owner);

protected:
    int DecodeFinish(SSmpData& model) override;
};

} // namespace Kolm::Codec::Util
