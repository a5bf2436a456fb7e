#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/string.h>

#include "framework/codec/codecrunner.h"
#include "framework/codec/progress.h"
#include "framework/codec/sampleformat.h"
#include "framework/codec/samplefile.h"
#include "framework/codec/smpencode.h"
#include "framework/thread/multithreadbase.h"

namespace Kolm::Codec::Util {

// The CProgress an encode runner hands to its encoder: status texts go to
// the progress owner, one call at a time (stroke threads call at once);
// percentages are dropped. Detach cuts the owner off, so a stroke that ends
// after its run never reaches an owner that may be gone.
class CProgressEx final : public CProgress
{
public:
    explicit CProgressEx(IProgress* owner) : m_owner(owner) {}

    void SetProgress(double) override {}
    void SetStatusText(const std::string& text) override;
    void Detach();

private:
    std::mutex m_lock;
    IProgress* m_owner;
};

// Encodes a model and its decoded strokes into a sample file, one worker job
// per distinct stroke id.
//
// Threads: Start, the job slots and the owner callbacks run on the GUI
// thread; EncodeStroke runs on the workers. The encoder, its progress
// adapter and each job's stroke record and samples are shared with the job
// threads, so a stopped run or a destroyed runner never frees what a job
// still uses; a stop also asks running strokes to end early, and the
// adapter is detached from the progress owner when the run ends.
class CEncodeMultiThreaded : public Thread::CMultiThreadBase
{
public:
    struct SJob
    {
        int index = 0;
        int result = 1; // 0 once encoded, else an encode result
        std::shared_ptr<SSmpStroke> stroke;
        std::shared_ptr<CSmpStream> samples;
    };
    struct SRun
    {
        std::shared_ptr<CProgressEx> progress; // outlives the encoder
        std::shared_ptr<CSmpEncode> encoder;
        std::vector<SJob> jobs;
    };

    CEncodeMultiThreaded(const SampleFormat& format, IProgress* progressOwner, INotifyEncode* owner);
    ~CEncodeMultiThreaded() override;

    // 0 when the jobs were started; otherwise an encode result, and the
    // owner is not called.
    int Start(SSmpData& model, const DecodedStrokeList& items);

    // The statistics of the last run (zeros before any).
    SEncodeStatistics EncodeStatistics() const;

    void SetMaxThreads(int n) { m_maxThreads = n; }

protected:
    virtual int OpenOutput(SSmpData& model) = 0;
    virtual int WriteOutput(CSmpEncode& encoder) = 0;
    virtual int CloseOutput(int result) = 0;

    Thread::CThreadBase* CreateJob(int index) override;
    void OnJobDone(Thread::CThreadBase* thread) override;
    void OnAllJobsDone() override;
    bool OnJobFailed(Thread::CThreadBase* thread) override;
    void OnFinished(int32_t result) override;

    CSmpEncode* Encoder() const { return m_run ? m_run->encoder.get() : nullptr; }

private:
    void EndRun();

    INotifyEncode* m_owner;
    IProgress* m_progressOwner;
    std::shared_ptr<CProgressEx> m_progress;
    int m_jobsDone = 0;
    int m_jobCount = 0;
    SSmpData* m_model = nullptr;
    std::shared_ptr<SRun> m_run;
    SampleFormat m_format;
    int m_maxThreads = 0;
    int m_failure = 0;
};

// The encoder used for transcoding: writes the sample file at a path.
class CEncodeBundle final : public CEncodeMultiThreaded
{
public:
    CEncodeBundle(const SampleFormat& format, const wxString& path, IProgress* progressOwner, INotifyEncode* owner);
    ~CEncodeBundle() override;

protected:
    int OpenOutput(SSmpData& model) override;
    int WriteOutput(CSmpEncode& encoder) override;
    int CloseOutput(int result) override;

private:
    wxString m_path;
    SampleFormat m_target;
    std::unique_ptr<ROroOutputVeskFile> m_file;
};

} // namespace Kolm::Codec::Util
