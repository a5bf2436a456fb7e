#pragma once

#include <memory>

#include <wx/dialog.h>

#include "framework/filemodel/localfilecollection.h"
#include "framework/filemanager/util/itranscodehelper.h"
#include "framework/filemanager/util/transcodehelper.h"

namespace Kolm::FileManager {
class ICommandEx;
class IQuestion;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {

// The base of the dialogs that download chosen sound files into one
// partition: it converts the files the instrument wants in another sample
// format first, and turns the conversion's course into the dialog's status
// line, the enabling of its controls and the final go-ahead (OnFilesReady).
// The derived dialog creates the window (wxDialog::Create or a layout).
//
// GUI thread only. Deleting the dialog stops a running conversion; nothing
// reaches it afterwards.
class CDlgTranscodeBase : public wxDialog, public ITranscodeHelper
{
public:
    // command is not owned and outlives the dialog; the file choice starts
    // in its local folder.
    CDlgTranscodeBase(ICommandEx* command, int partition, IQuestion& question);
    ~CDlgTranscodeBase() override;

    void OnConversionDone(int failed, const CLocalFileCollection& files) override;
    void ShowStatus(const wxString& text) override;
    void OnConversionProgress(int percent) override;

    // What the dialog's controls call: download these files, converting
    // first where needed; or let the user choose them first.
    void DownloadFiles(const CLocalFileCollection& files);
    void BrowseFiles(bool multiple);

    bool IsConverting() const { return m_converting; }
    int GetPartition() const { return m_partition; }

protected:
    virtual void SetStatusText(const wxString& text) = 0;
    virtual void EnableControls(bool enable) = 0;
    virtual void OnFilesReady(const CLocalFileCollection& files) = 0;

    ICommandEx* GetCommand() const { return m_command; }
    CTranscodeHelper& GetHelper() { return *m_helper; }

private:
    ICommandEx* m_command;
    int m_partition;
    IQuestion& m_question;
    std::unique_ptr<CTranscodeHelper> m_helper;
    bool m_converting = false;
};

} // namespace Kolm::FileManager::Util
