/*
 * Turns a list of sources into destination paths, then converts them one at a time. Start makes
 * every folder and path before StartNext begins a file; the converter's OnDone stores its result
 * and arms the delayed call, whose OnTranscodeDone either reports the end or moves m_index on and
 * calls StartNext again. m_index outlives a run, so a Start after a failed conversion resumes at
 * the failed file.
 */
#include "framework/transcode/transcodemulti.h"

#include <wx/filename.h>

#include "framework/filesystem/filehelpers.h"
#include "framework/transcode/transcode.h"

namespace Kolm::Transcode {

CTranscodeMulti::CTranscodeMulti(ITranscode* owner, const SConversionSettings& settings,
                                 const std::vector<wxString>& sources, int perSourceFolder)
    : m_delayed(std::make_unique<Delegate::CDelayed<CTranscodeMulti>>(this, &CTranscodeMulti::OnTranscodeDone)),
      m_owner(owner), m_settings(settings), m_perSourceFolder(perSourceFolder), m_sources(sources),
      m_tempFolder(std::make_unique<FileSystem::CTempFolder>(1))
{}

CTranscodeMulti::~CTranscodeMulti()
{
    m_delayed.reset();
    m_current.reset();
    m_tempFolder.reset();
}

wxString CTranscodeMulti::ExtensionFor(int formatType)
{
    if (formatType == 1 || formatType == 2)
        return "vsmp";
    if (formatType == 4)
        return "vsmp4";
    return "vsmp3";
}

int CTranscodeMulti::Start()
{
    if (m_busy)
        return 4;
    const wxString ext = ExtensionFor(m_settings.target.type);
    const wxString sep = wxFileName::GetPathSeparator();
    m_destinations.clear();
    for (size_t i = 0; i < m_sources.size(); ++i) {
        wxString folder, name;
        wxFileName::SplitPath(m_sources[i], &folder, &name, nullptr);
        wxString target;
        if (m_perSourceFolder != 0) {
            // For format type 1, /a/x.wav becomes /a/vsmp/x.vsmp here; in the other branch the
            // first source becomes 0/x.vsmp under the temporary folder.
            target = folder + sep + ext;
        } else {
            // One sub-folder per file: sources of the same name from
            // different folders must not overwrite each other's copies.
            const wxString temp = m_tempFolder->GetPath();
            target = temp.empty() ? wxString() : temp + sep + wxString::Format("%u", static_cast<unsigned>(i));
        }
        // An empty target means the temporary folder has no path and counts as a failed folder.
        // The caller gets 1 and no OnDone follows.
        if (target.empty() || !FileSystem::CreateDirRecursive(target)) {
            m_owner->OnStatusText(1, "Unable to create folder '" + target + "'");
            return 1;
        }
        m_destinations.push_back(target + sep + name + "." + ext);
    }
    if (static_cast<size_t>(m_index) >= m_sources.size()) {
        // Nothing (left) to convert: the owner still hears the end, once.
        m_busy = true;
        // Without this flag OnTranscodeDone would step m_index past the end: an empty list would
        // go from 0 to 1, miss the equality test and have StartNext read m_sources[1].
        m_nothingLeft = true;
        m_lastResult = 0;
        m_delayed->Start(1, true);
        return 0;
    }
    return StartNext();
}

int CTranscodeMulti::StartNext()
{
    const size_t i = static_cast<size_t>(m_index);
    m_current = std::make_unique<CTranscode>(m_settings, m_sources[i], m_destinations[i], this);
    m_current->SetMaxThreads(m_maxThreads);
    // m_current stays after a failed start so that GetResultText can quote its error. No OnDone is
    // sent from here: Start returns the 2, while OnTranscodeDone passes it to the owner.
    if (m_current->StartDecode() != 0) {
        m_busy = false;
        return 2;
    }
    m_busy = true;
    return 0;
}

void CTranscodeMulti::OnDone(int result, const Codec::Util::SEncodeStatistics& statistics)
{
    // Called from inside a runner's callback: only remember, and go on
    // once that callback has returned.
    m_lastResult = result;
    m_lastStatistics = statistics;
    m_delayed->Start(1, true);
}

void CTranscodeMulti::OnTranscodeDone()
{
    // Cleared before any report, so an owner that calls Start from OnDone is not answered with 4.
    m_busy = false;
    if (m_lastResult != 0) {
        // The failed converter stays: the result text quotes it.
        m_owner->OnDone(m_lastResult, m_lastStatistics);
        return;
    }
    if (m_nothingLeft) {
        m_nothingLeft = false;
        m_owner->OnDone(0, m_lastStatistics);
        return;
    }
    // Reported before m_index moves: finishing the second of four files gives 25 + 25 = 50; after
    // the step it would give 75.
    OnProgress(100);
    ++m_index;
    m_current.reset();
    if (static_cast<size_t>(m_index) == m_sources.size()) {
        m_owner->OnDone(0, m_lastStatistics);
        return;
    }
    const int r = StartNext();
    if (r != 0)
        m_owner->OnDone(r, m_lastStatistics);
}

void CTranscodeMulti::OnProgress(int percent)
{
    const size_t n = m_sources.size();
    if (n == 0)
        return;
    const double share = static_cast<float>(100.0 / static_cast<double>(n));
    // The share of finished files is cut to whole percent, and so is the sum: halfway through the
    // second of four files, 12.5 + 25 gives 37.
    const double before = static_cast<unsigned>(static_cast<double>(m_index) * 100.0 / static_cast<double>(n));
    const unsigned overall = static_cast<unsigned>(share * static_cast<double>(percent) / 100.0 + before);
    m_owner->OnProgress(static_cast<int>(overall));
}

void CTranscodeMulti::OnStatusText(int code, const wxString& text)
{
    m_owner->OnStatusText(code, text);
}

wxString CTranscodeMulti::GetResultText(int result) const
{
    switch (result) {
    case 0: return "Success";
    case 1: return "File error";
    case 2: return "Decode error: " + (m_current ? m_current->GetErrorText() : wxString("Unknown"));
    case 3: return "Encode error: " + (m_current ? m_current->GetErrorText() : wxString("Unknown"));
    case 4: return "Busy";
    default: return "Unknown error";
    }
}

} // namespace Kolm::Transcode
