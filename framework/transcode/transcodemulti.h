#pragma once

#include <memory>
#include <vector>

#include <wx/string.h>

#include "framework/delegate/delayed.h"
#include "framework/filesystem/tempfolder.h"
#include "framework/transcode/itranscode.h"

namespace Kolm::Transcode {

class CTranscode;

// Converts a list of sample files one after the other into new files of the
// target format, either into a temporary folder kept until the program
// exits or into a folder named after the target extension beside each
// source. The owner hears progress after each file and exactly one OnDone
// per successful Start; the first failure ends the list, files already
// converted stay.
//
// Results: 0 success, 1 a destination folder could not be made, 2 a file
// could not be decoded, 3 a file could not be encoded, 4 busy.
//
// Threads: GUI thread only. The converter's report is taken over by a 1 ms
// delayed call, so the converter and its runners are deleted only after
// their callbacks have returned; every call of the owner's OnDone is the
// last step, so the owner may delete the transcoder from it. Deleting the
// transcoder drops a pending call and stops the running conversion.
class CTranscodeMulti final : public ITranscode
{
public:
    CTranscodeMulti(ITranscode* owner, const SConversionSettings& settings, const std::vector<wxString>& sources,
                    int perSourceFolder);
    ~CTranscodeMulti() override;

    int Start();
    const std::vector<wxString>& GetDestinationPaths() const { return m_destinations; }
    wxString GetResultText(int result) const;
    // Caps the worker threads of each file's runners (0 = processor count).
    void SetMaxThreads(int n) { m_maxThreads = n; }

    // Reports of the current converter.
    void OnDone(int result, const Codec::Util::SEncodeStatistics& statistics) override;
    void OnProgress(int percent) override;
    void OnStatusText(int code, const wxString& text) override;

    // The extension of converted files of a format type.
    static wxString ExtensionFor(int formatType);

private:
    void OnTranscodeDone();
    int StartNext();

    std::unique_ptr<Delegate::CDelayed<CTranscodeMulti>> m_delayed;
    int m_lastResult = 0;
    Codec::Util::SEncodeStatistics m_lastStatistics;
    ITranscode* m_owner;
    SConversionSettings m_settings;
    int m_perSourceFolder;
    std::unique_ptr<CTranscode> m_current;
    std::vector<wxString> m_sources;
    std::vector<wxString> m_destinations;
    int m_index = 0;
    std::unique_ptr<FileSystem::CTempFolder> m_tempFolder;
    bool m_busy = false;
    bool m_nothingLeft = false;
    int m_maxThreads = 0;
};

} // namespace Kolm::Transcode
