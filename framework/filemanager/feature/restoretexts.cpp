/*
 * Holds the fixed wording of a restore and builds the sentences about partitions left incomplete.
 * RestoreText looks up fixed texts by enum value, while the other two functions compose theirs;
 * InterruptedRestoreText takes the sentence from RestoreIncompleteText as its second part.
 */
#include "framework/filemanager/feature/restoretexts.h"

namespace Kolm::FileManager::Feature {

namespace {

// Indexed by ERestoreText, so the entries must keep the order of the enum. An entry too few would
// still compile and leave the last text empty.
const wxString kTexts[RestoreTextCount] = {
    wxT("The extension of the backup archive %s is unknown.\nPlease select an archive with the extension \".%s\"."),
    wxT("Restore not completed: Cancelled"),
    wxT("Restore failed: Archive extraction error"),
    wxT("Preparing restore..."),
    wxT("The system seems busy. Please re-connect USB and try again."),
    wxT("Unable to restore: FileManager seems busy. Please re-connect USB cable and try again."),
    wxT("Unable to restore: %s"),
    wxT("Unable to start processing."),
    wxT("Restoring %s partition..."),
    wxT("Restore not completed: %s"),
    wxT("Restore completed: Instrument is up to date."),
    wxT("Restore completed successfully."),
    wxT("Restore"),
    wxT("Restore Failed"),
    wxT("Restore Error"),
    wxT(" (Delete)"),
    wxT(" (Swap)"),
    wxT(" (Move)"),
};

} // namespace

const wxString& RestoreText(ERestoreText text)
{
    // Static because the function returns a reference, which must outlive the call.
    static const wxString none;
    return text >= 0 && text < RestoreTextCount ? kTexts[text] : none;
}

wxString RestoreIncompleteText(const std::vector<SIncompletePartition>& partitions)
{
    wxString list;
    for (const SIncompletePartition& p : partitions) {
        if (!list.empty())
            list += wxT(", ");
        // With back 3 and total 10 this gives "(3 or 4 of 10 files back)", or "(3 of 10 files
        // back)" when no file was on its way.
        if (p.maybeOneMore)
            list += wxString::Format(wxT("%s (%d or %d of %d files back)"), p.name, p.back, p.back + 1, p.total);
        else
            list += wxString::Format(wxT("%s (%d of %d files back)"), p.name, p.back, p.total);
    }
    if (list.empty())
        return list;
    return wxT("Left incomplete: ") + list + wxT(". Restore with the same archive completes them.");
}

wxString InterruptedRestoreText(const wxString& archive, const wxString& left)
{
    if (left.empty())
        return wxString::Format(wxT("A restore from %s was cut off when Orvanne last ran: the partitions it was ")
                                    wxT("restoring may be incomplete. Restore with the same archive completes them."),
                                archive);
    // left is joined on after Format has run, so a percent sign in a partition name stays plain
    // text.
    return wxString::Format(wxT("A restore from %s was cut off when Orvanne last ran. "), archive) + left;
}

} // namespace Kolm::FileManager::Feature
