/*
 * Asks for a folder, reads the partitions afresh and writes one HTML list for each shown
 * partition. Export ends once the batch is accepted; OnProtocolManagerReady then carries on with
 * WriteFiles, so m_folder and m_state hold what must survive between the two calls. WriteFiles
 * settles name clashes with the user, has WriteFile produce each list, and gathers failures for
 * one message at the end. Wherever a dialog opens, a loop scope keeps the object alive, and the
 * disconnect mark is checked before work that follows a question.
 */
#include "framework/filemanager/feature/export.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include "framework/filemodel/commandex.h"
#include "framework/filemanager/feature/exportstreamhtml.h"
#include "framework/filemanager/feature/ifeature.h"
#include "framework/filemanager/feature/soundlisttable.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/question.h"
#include "framework/filesystem/pathpart.h"
#include "framework/product/currentproduct.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"

namespace Kolm::FileManager::Feature {

namespace {

// Null without a current product or for a hidden partition; WriteFiles takes null as the sign to
// pass over that partition.
const Kolm::Product::SPartition* ShownDescriptor(int partition)
{
    const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    if (product == nullptr)
        return nullptr;
    const Kolm::Product::SPartition* descriptor = product->GetPartitionByIndex(static_cast<unsigned>(partition));
    return descriptor->Hidden ? nullptr : descriptor;
}

} // namespace

CExport::CExport(ICommandEx* command, IFeature* owner, IQuestion* question)
    : CFeatureBase(command, owner), m_question(question)
{}

// For "X1", "Piano" and "2024-05-01" the joined name is "X1 Piano 2024-05-01.html". A second
// export on the same day into the same folder therefore meets its own files and asks before
// overwriting, while another day gives new names.
wxString CExport::FileName(const wxString& product, const wxString& partition, const wxString& date)
{
    const wxString name = product + wxT(" ") + partition + wxT(" ") + date + wxT(".html");
    wxString safe;
    // The name ends in ".html", so it is never one that the rule refuses.
    Kolm::FileSystem::ToSafePathPart(name, &safe);
    return safe;
}

void CExport::Export()
{
    // A refused synchronisation leaves no batch running, so it may be tried again; during reading
    // or writing a further call is dropped.
    if (m_state != StateIdle && m_state != StateSyncRefused)
        return;
    wxString folder;
    bool chosen = false;
    if (m_question != nullptr) {
        CLoopScope scope(*this);
        chosen =
            m_question->ChooseFolder(wxT("Please select the folder where the exported sound lists will be placed."),
                                     m_command->GetLocalFolder(), folder);
    }
    // The instrument may go away while the folder window is open; the handler deletes this object
    // once the call returns, so no batch may be started for it.
    if (!chosen || IsDisconnected())
        return;
    m_folder = folder;

    m_stepProgress->Reset();
    m_stepProgress->AddStep(100);
    m_stepProgress->AddStep(10);
    m_owner->ShowProgress(this, SProgressInfo());
    m_owner->SetStatusText(this, wxT("Synchronizing..."));

    const int result = m_command->GetPartitionStatesAndFileListsAsync();
    // The owner has not been told of a start yet, so the refusal shows its reason and returns
    // without End, which would announce a finish.
    if (result != 0) {
        m_state = StateSyncRefused;
        m_owner->SetStatusText(this, wxString::Format(wxT("Unable to sync: %s"), m_command->ErrorText(result)));
        return;
    }
    m_state = StateSynchronising;
    m_owner->OnStarted(this);
}

// Keeps the other fields of the record and replaces only the queue percent by its place in the
// whole operation. The answer passes the user's cancel request back to the caller; outside the
// synchronisation it is false.
bool CExport::OnProgress(int, int, const SProgressInfo& info)
{
    if (m_state != StateSynchronising)
        return false;
    SProgressInfo mapped = info;
    mapped.queuePercent = m_stepProgress->Map(info.queuePercent);
    return m_owner->ShowProgress(this, mapped);
}

void CExport::OnProtocolManagerReady()
{
    if (m_state != StateSynchronising)
        return;
    // The state changes before any file is written, because the dialogs in WriteFiles run event
    // loops: a further ready notice arriving there fails the test above instead of starting the
    // writing twice.
    m_state = StateWriting;
    WriteFiles();
}

void CExport::WriteFiles()
{
    m_owner->SetStatusText(this, wxT("Exporting..."));
    std::vector<wxString> failedPaths;
    std::vector<wxString> failureTexts;
    const Kolm::Product::CProductBase* product = Kolm::Product::GetCurrentProduct();
    const wxString productName = product != nullptr ? product->GetName() : wxString();
    // Taken once before the loop, so all files of a run carry the same day even when a question
    // stays open past midnight.
    const wxString date = wxDateTime::Now().Format(wxT("%Y-%m-%d"));

    for (int i = 0; i < m_command->GetPartitionCount(); ++i) {
        if (ShownDescriptor(i) == nullptr)
            continue;
        const CPartition* record = m_command->GetPartition(i);
        if (record == nullptr)
            continue;
        const wxString path =
            m_folder + wxFileName::GetPathSeparator() + FileName(productName, record->GetName(), date);

        if (wxFileName::FileExists(path)) {
            SQuestion question;
            question.text = wxString::Format(wxT("File %s does already exist. Do you wish to overwrite it?"), path);
            question.caption = wxT("Export Sound Lists");
            question.buttons = SQuestion::ButtonYes | SQuestion::ButtonNo | SQuestion::ButtonCancel;
            question.icon = SQuestion::IconQuestion;
            // Cancel stands until the user answers, so without a question interface an existing
            // file is not overwritten.
            int answer = SQuestion::ButtonCancel;
            if (m_question != nullptr) {
                CLoopScope scope(*this);
                answer = m_question->Ask(question);
            }
            // Checked before the answer is looked at: after a disconnect even a Yes must not lead
            // to more reading from the command side.
            if (IsDisconnected()) {
                m_owner->SetStatusText(this, wxT("Instrument disconnected."));
                End();
                return;
            }
            // No passes over this one file and goes on with the next partition; any other answer
            // but Yes stops the whole run below.
            if (answer == SQuestion::ButtonNo)
                continue;
            if (answer != SQuestion::ButtonYes) {
                // Files written before stay; earlier failures are not shown.
                m_owner->SetStatusText(this, wxT("Sound list export cancelled."));
                End();
                return;
            }
        }

        const int result = WriteFile(i, path);
        // One failed file does not stop the others. Path and text are pushed together, so the same
        // index in both vectors belongs to one file.
        if (result != Export::ResultSuccess) {
            failedPaths.push_back(path);
            failureTexts.push_back(Export::ResultText(result));
        }
    }

    if (failedPaths.empty()) {
        m_owner->SetStatusText(this, wxT("Sound lists exported successfully"));
    } else {
        m_owner->SetStatusText(this, wxT("Sound list export failed."));
        wxString message = wxT("Unable to export sound lists:\n\n");
        // The line break goes before each entry but the first: two failures give two lines with no
        // empty one between them.
        for (size_t f = 0; f < failedPaths.size(); ++f)
            message += wxString::Format(wxT("%s%s: %s"), f == 0 ? wxT("") : wxT("\n"), failedPaths[f], failureTexts[f]);
        message += wxT("\n\nMake sure you close any application that might use these files, and try again.");
        // A disconnect under the message box must not delete the feature, since End below still
        // uses it.
        CLoopScope scope(*this);
        m_owner->ShowMessage(this, message, wxT("Sound List Export Failed"));
    }
    End();
}

int CExport::WriteFile(int partition, const wxString& path)
{
    // The new list is written beside the old one and renamed over it only
    // when complete, so a failure never costs the user the old list.
    const std::string target = path.utf8_string();
    struct stat info;
    // A folder or device of that name is refused before anything is created; a path that does not
    // exist yet makes stat fail and goes on.
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return Export::ResultOpenFailed;
    // The temporary file lies in the target's own folder, because rename cannot move a file across
    // file systems. mkstemp replaces the six X in place, so temp then holds the real name.
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0)
        return Export::ResultOpenFailed;
    ::fchmod(fd, 0644);

    int result = Export::ResultSuccess;
    {
        // Silences the library's own log messages; failures reach the user through the result code
        // instead.
        wxLogNull quiet;
        wxFile file(fd);
        wxFileOutputStream out(file);
        Export::CExportHTML::CExportStreamHTML stream(out);
        const CSoundListTable table(partition, m_command, ShownDescriptor(partition));
        result = table.Write(stream);
        // The data must be on disk before the name points at it.
        if (result == Export::ResultSuccess && (!out.IsOk() || ::fsync(fd) != 0))
            result = Export::ResultWriteFailed;
        // Closed by hand, because the destructor could not report a failure. An earlier error code
        // is kept, being nearer to the cause.
        if (!file.Close() && result == Export::ResultSuccess)
            result = Export::ResultWriteFailed;
    }
    if (result == Export::ResultSuccess && ::rename(temp.c_str(), target.c_str()) != 0)
        result = Export::ResultWriteFailed;
    // Covers a failed rename as well, so no half-made file stays beside the old list.
    if (result != Export::ResultSuccess)
        ::unlink(temp.c_str());
    return result;
}

// Each way out of WriteFiles passes through here, so the owner gets its finish for the start
// announced in Export. The state is idle before OnFinished, so the owner finds an export that can
// be started again.
void CExport::End()
{
    SProgressInfo done;
    done.queuePercent = 100.0;
    m_owner->ShowProgress(this, done);
    m_state = StateIdle;
    m_owner->OnFinished(this);
}

} // namespace Kolm::FileManager::Feature
