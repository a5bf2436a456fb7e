#pragma once

#include <cstdint>
#include <memory>

#include <wx/string.h>

#include "framework/codec/sampleformat.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/util/itranscodehelper.h"
#include "framework/transcode/itranscode.h"

namespace Kolm::Product {
class CProductBase;
}
namespace Kolm::Transcode {
class CTranscodeMulti;
}

namespace Kolm::FileManager {
class IQuestion;
}

namespace Kolm::FileManager::Util {

// Converts the sample files of a download that the connected product wants in
// another format: finds them, asks the user once for all of them, converts
// them in the background and hands the owner the files to go on with.
//
// Threads: GUI thread only; the transcoder calls back on the GUI thread.
// Deleting the helper stops a running conversion and drops a deferred call,
// so nothing reaches the owner afterwards.
class CTranscodeHelper final : public Transcode::ITranscode
{
public:
    enum EConvertResult : int {
        NothingToConvert = 1,
        ConversionRunning = 2,
        Declined = 3,
        CouldNotStart = 4,
    };

    CTranscodeHelper(ITranscodeHelper* owner, IQuestion& question);
    ~CTranscodeHelper() override;
    CTranscodeHelper(const CTranscodeHelper&) = delete;
    CTranscodeHelper& operator=(const CTranscodeHelper&) = delete;

    // An EConvertResult. A conversion that runs when the user agrees to a new
    // one is replaced by it; one the user declines keeps running untouched.
    int ConvertIfNeeded(const CLocalFileCollection& files);
    // Converts the files found by ConvertIfNeeded; false when it could not
    // start (the result text says why).
    bool StartConversion();

    bool IsConverting() const { return m_transcoder != nullptr; }
    const wxString& GetResultText() const { return m_resultText; }
    // Who converts: the converted files' header records it. Until set, the
    // toolkit's application name and build 0.
    void SetApplication(const wxString& name, int32_t buildNumber);
    // Caps the worker threads of each file's conversion (0 = processor count).
    void SetMaxThreads(int n) { m_maxThreads = n; }

    // The format a product's sample library takes: type 3 revision 12 when
    // its files are "vsmp3" and not "vsmp4", else type 4 revision 5.
    static Codec::SampleFormat TargetFormat(const Product::CProductBase* product);
    // 3 for this program, 4 for any other application name.
    static int ApplicationCode(const wxString& name);

    void OnDone(int result, const Codec::Util::SEncodeStatistics& statistics) override;
    void OnProgress(int percent) override;
    void OnStatusText(int code, const wxString& text) override;

private:
    ITranscodeHelper* m_owner;
    IQuestion& m_question;
    std::unique_ptr<Transcode::CTranscodeMulti> m_transcoder;
    CLocalFileCollection m_toConvert;
    CLocalFileCollection m_passOn;
    wxString m_resultText;
    wxString m_appName;
    int32_t m_buildNumber = 0;
    int m_maxThreads = 0;
    // Expires with the helper: tells code that called out to the owner or the
    // user whether the helper still exists.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Kolm::FileManager::Util
