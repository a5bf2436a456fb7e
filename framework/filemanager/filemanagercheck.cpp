// The file manager's checks of download requests, through its checker.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/filemanager/filemanager.h"
#include "framework/filemodel/localfilecollection.h"
#include "framework/filemodel/partition.h"
#include "framework/filemanager/util/filecheck.h"
#include "framework/filemanager/util/namerules.h"

namespace Kolm::FileManager {

namespace {

std::wstring_view View(const wxString& text)
{
    return std::wstring_view(text.wc_str(), text.length());
}

// Whether two of the files share a name. A table of the files' places and
// their names' hashes, probed in order and kept from one request to the
// next: a set of the names kept a copy of each name, and the toolkit's hash
// of a text hashed one more copy, for tens of thousands of files a request.
bool HasTwins(const CLocalFileCollection& files)
{
    struct SSlot
    {
        uint32_t hash = 0;
        uint32_t file = UINT32_MAX;
    };
    size_t size = 16;
    while (size < files.GetCount() * 2)
        size *= 2;
    thread_local std::vector<SSlot> slots;
    slots.assign(size, SSlot());
    for (size_t i = 0; i < files.GetCount(); ++i) {
        const wxString name = files.GetAt(i)->GetName();
        const size_t hash = std::hash<std::wstring_view>()(View(name));
        for (size_t slot = hash & (size - 1);; slot = (slot + 1) & (size - 1)) {
            if (slots[slot].file == UINT32_MAX) {
                slots[slot] = {uint32_t(hash), uint32_t(i)};
                break;
            }
            if (slots[slot].hash == uint32_t(hash) && files.GetAt(slots[slot].file)->GetName() == name)
                return true;
        }
    }
    return false;
}

} // namespace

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
        // The name told is the first twin in sorted order: the names are
        // only listed and sorted when there is one.
        std::vector<wxString> names;
        if (HasTwins(files)) {
            names.reserve(files.GetCount());
            for (auto it = files.Begin(); it != files.End(); ++it)
                names.push_back((*it)->GetName());
            std::sort(names.begin(), names.end());
        }
        const auto twin = std::adjacent_find(names.begin(), names.end());
        if (twin != names.end())
            return refuse(ArgumentError,
                          wxT("The files your are trying to download contains a duplicate name: \"") + *twin +
                              wxT("\""));
    }
    return Success;
}

} // namespace Kolm::FileManager
