/*
 * Takes chosen files through an optional sample conversion and then hands them to the derived
 * dialog. BrowseFiles lets the user choose and passes the choice to DownloadFiles, which asks the
 * helper whether anything must be converted. With nothing to convert, OnFilesReady is called at
 * once; otherwise the controls stay disabled until OnConversionDone.
 */
#include "framework/filemanager/dialog/dlgtranscodebase.h"

#include "framework/application/application.h"
#include "framework/filemodel/command.h"
#include "framework/filemodel/commandex.h"
#include "framework/filemanager/util/selectfiles.h"

namespace Kolm::FileManager::Util {

CDlgTranscodeBase::CDlgTranscodeBase(ICommandEx* command, int partition, IQuestion& question)
    : m_command(command), m_partition(partition), m_question(question),
      m_helper(std::make_unique<CTranscodeHelper>(this, question))
{
    if (const CApplication* app = CApplication::GetInstance())
        m_helper->SetApplication(app->GetName(), app->GetBuildNumber());
}

CDlgTranscodeBase::~CDlgTranscodeBase()
{
    // Stops a running conversion: its reports would call slots of a derived
    // dialog that no longer exists.
    m_helper.reset();
}

void CDlgTranscodeBase::OnConversionDone(int failed, const CLocalFileCollection& files)
{
    // The flag and the controls are restored before OnFilesReady, so the derived dialog finds
    // itself idle there and may begin another download.
    m_converting = false;
    EnableControls(true);
    // One failed file is enough to hold back the whole set: OnFilesReady is not called and the
    // status line shows the helper's result.
    if (failed == 0)
        OnFilesReady(files);
    else
        SetStatusText(m_helper->GetResultText());
}

void CDlgTranscodeBase::ShowStatus(const wxString& text)
{
    SetStatusText(text);
}

void CDlgTranscodeBase::OnConversionProgress(int percent)
{
    SetStatusText(wxString::Format(wxT("Converting samples... %d%%"), percent));
}

void CDlgTranscodeBase::DownloadFiles(const CLocalFileCollection& files)
{
    switch (m_helper->ConvertIfNeeded(files)) {
    case CTranscodeHelper::NothingToConvert: OnFilesReady(files); break;
    case CTranscodeHelper::ConversionRunning:
        m_converting = true;
        EnableControls(false);
        break;
    case CTranscodeHelper::CouldNotStart:
        // A conversion that was running has been replaced by the one that
        // failed to start: the controls it disabled come back.
        if (m_converting) {
            m_converting = false;
            EnableControls(true);
        }
        ShowStatus(m_helper->GetResultText());
        break;
    default: break;
    }
}

void CDlgTranscodeBase::BrowseFiles(bool multiple)
{
    if (m_command == nullptr)
        return;
    // Location -1, -1 names the partition without a bank or place. Any answer but wxID_OK leaves
    // the dialog as it was.
    CLocalFileCollection files;
    if (SelectFilesForDownload(*m_command, SLocation(m_partition, -1, -1), files, false, multiple, m_question) ==
        wxID_OK)
        DownloadFiles(files);
}

} // namespace Kolm::FileManager::Util
