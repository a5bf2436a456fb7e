// The file manager's checks of download requests, through its checker.

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "framework/filemanager/filemanager.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/filecheck.h"
#include "framework/filemanager/util/namerules.h"

namespace Kolm::FileManager {

SLocation CFileManager::NormalizeLocation(const SLocation& target) const
{
    return m_check->NormalizeLocation(target);
}

bool CFileManager::CanDownloadTo(int partition, const CLocalFileCollection& files, wxString* text)
{
    return m_check->CanDownloadTo(partition, files, text);
}

int CFileManager::CheckDownload(const CLocalFileCollection& files, const SLocation& target, wxString* text)
{
    const auto refuse = [text](int result, const wxString& reason) {
        if (text)
            *text = reason;
        return result;
    };
    if (!IsConnected())
        return refuse(NotReady, Kolm::FileManager::ErrorText(NotReady));
    if (!ValidPartition(target.partition))
        return refuse(ArgumentError,
                      wxString::Format(wxT("The instrument has no partition %d."), int(target.partition)));
    if (!CanDownloadTo(target.partition, files, text))
        return WrongFileType;
    if (const int result = m_check->CheckDownload(target, files, text))
        return result;
    if (!Util::IsSingleFileType(files))
        return refuse(NotAllowed,
                      wxT("The files you are trying to download are of different file types:\n ") +
                          Util::GetFileTypeList(files) +
                          wxT(".\n\nPlease make sure you download one file type at a time, and try again."));
    if (m_question) {
        // The question runs a nested event loop: replies, a finished queue or
        // an unplug may all arrive before it returns.
        const bool wasIdle = IsIdle();
        if (!Util::ShowFileNameWarning(files, *m_question))
            return refuse(Cancelled, wxT("Download was cancelled."));
        if (!IsConnected() || !ValidPartition(target.partition) || (wasIdle && !IsIdle()))
            return refuse(NotReady, Kolm::FileManager::ErrorText(NotReady));
    }
    if (!m_parts[target.partition]->GetFlag(PartFlagNamesNotUnique)) {
        std::vector<wxString> names;
        names.reserve(files.GetCount());
        // The names themselves, which the reserve keeps in place.
        const auto hash = [](const wxString* name) { return std::hash<wxString>()(*name); };
        const auto same = [](const wxString* a, const wxString* b) { return *a == *b; };
        std::unordered_set<const wxString*, decltype(hash), decltype(same)> seen(files.GetCount(), hash, same);
        bool twins = false;
        for (auto it = files.Begin(); it != files.End(); ++it) {
            names.push_back((*it)->GetName());
            twins = !seen.insert(&names.back()).second || twins;
        }
        // The name told is the first twin in sorted order: only sorted when
        // there is one.
        if (twins)
            std::sort(names.begin(), names.end());
        const auto twin = twins ? std::adjacent_find(names.begin(), names.end()) : names.end();
        if (twin != names.end())
            return refuse(ArgumentError,
                          wxT("The files your are trying to download contains a duplicate name: \"") + *twin +
                              wxT("\""));
    }
    return Success;
}

} // namespace Kolm::FileManager
