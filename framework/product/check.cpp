/*
 * Runs sanity rules over a partition's files and leaves a warning text when one fails. RunChecks
 * calls CheckPartition on the checks in list order; the file-based ones walk the files with
 * CheckEveryFile, which calls back into their own CheckFile, while the two count checks look at
 * the number of files alone. The old pedal check writes to the files themselves, so a check placed
 * after it sees the changed statuses.
 */
#include "framework/product/check.h"

#include "framework/filemodel/partition.h"
#include "framework/filestream/filetype.h"

namespace Kolm::Product {

namespace {

const char kDownloadRequest[] = "\nPlease download the appropriate content from the Vesk web site to your instrument.";

} // namespace

bool CCheck::CheckEveryFile(CPartition& partition)
{
    for (auto it = partition.FilesBegin(); it != partition.FilesEnd(); ++it)
        if (!CheckFile(*it->second))
            return false;
    return true;
}

CCheckFileStatus::CCheckFileStatus(const wxString& noun)
    : CCheck(wxT("Warning: One or more ") + noun +
                 wxT("s seem to be broken.\nPlease delete the broken sounds and restart your Vesk unit."),
             CheckKindFileStatus),
      m_noun(noun)
{}

bool CCheckFileStatus::CheckFile(const CFile& file)
{
    const int status = file.GetFileStatus();
    if (status == 0)
        return true;
    // Status 2 reads as broken, 3 and 4 as not supported. Other non-zero values, 1 for instance,
    // get the same "seem to be broken" text the constructor starts with.
    if (status == 2)
        m_message = wxT("Warning: One or more ") + m_noun + wxT("s are broken.\nPlease delete the broken ") + m_noun +
            wxT("s and restart your Vesk unit.");
    else if (status == 3 || status == 4)
        m_message = wxT("Warning: One or more ") + m_noun + wxT("s are not supported.\nPlease replace those ") +
            m_noun + wxT("s, or upgrade the OS in your Vesk unit.");
    else
        m_message = wxT("Warning: One or more ") + m_noun + wxT("s seem to be broken.\nPlease delete the broken ") +
            m_noun + wxT("s and restart your Vesk unit.");
    return false;
}

CCheckFileCnt::CCheckFileCnt(const wxString& noun, int count)
    : CCheck(wxString::Format(wxT("Warning: This partition does not contain %d %ss."), count, noun) +
                 wxString::FromAscii(kDownloadRequest),
             CheckKindFileCount),
      m_noun(noun), m_count(count)
{}

bool CCheckFileCnt::CheckPartition(CPartition& partition)
{
    // The sign test comes first because the cast would turn -1 into the largest size_t; a negative
    // count fails whatever the partition holds.
    return m_count >= 0 && partition.GetFileCount() == static_cast<size_t>(m_count);
}

CCheckFileCntNonZero::CCheckFileCntNonZero(const wxString& noun)
    : CCheck(wxT("Warning: This partition does not contain any ") + noun + wxT("s.") +
                 wxString::FromAscii(kDownloadRequest),
             CheckKindFileCountNonZero)
{}

bool CCheckFileCntNonZero::CheckPartition(CPartition& partition)
{
    return partition.GetFileCount() > 0;
}

CCheckFileVersion::CCheckFileVersion(int minVersion, const wxString& message)
    : CCheck(message, CheckKindFileVersion), m_minVersion(minVersion)
{}

bool CCheckFileVersion::CheckFile(const CFile& file)
{
    return static_cast<uint32_t>(file.GetVersion()) >= static_cast<uint32_t>(m_minVersion);
}

CCheckOldPedalSounds::CCheckOldPedalSounds()
    : CCheck(wxT("No error message will be printed for this check"), CheckKindOldPedalSounds)
{}

bool CCheckOldPedalSounds::CheckFile(const CFile& file)
{
    if (file.GetType() == Kolm::FileStream::TypePiano && file.GetFileStatus() != 0) {
        // Kept for CheckPartition, which needs the status after the walk has stopped at this file.
        m_status = file.GetFileStatus();
        return false;
    }
    return true;
}

bool CCheckOldPedalSounds::CheckPartition(CPartition& partition)
{
    if (CheckEveryFile(partition))
        return true;
    // The walk stopped at the first bad piano file, so its status wins. Piano files with 0, 3 and
    // 2 in map order all end up with 3, the good one included.
    for (auto it = partition.FilesBegin(); it != partition.FilesEnd(); ++it)
        if (it->second->GetType() == Kolm::FileStream::TypePiano)
            it->second->SetFileStatus(m_status);
    return true;
}

bool CCheckList::RunChecks(CPartition& partition)
{
    // A run that passes leaves message and kind untouched, so they describe the latest failure and
    // mean something only after a false result.
    for (CCheck* check : *this) {
        if (!check->CheckPartition(partition)) {
            m_message = check->GetMessage();
            m_kind = check->GetKind();
            return false;
        }
    }
    return true;
}

} // namespace Kolm::Product
