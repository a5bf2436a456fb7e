/*
 * Logs the drops a list reports and answers its missing and used-by questions from tables the
 * tests fill. Drops return the result they were given, so a changed result comes from the list.
 */
#include "fakeowner.h"

#include "framework/filemanager/view/idlistdataobject.h"

namespace OrvanneTest {

wxDragResult CFakeOwner::OnDropFiles(const SFileId& target, const wxArrayString& files, wxDragResult def)
{
    fileDrops.push_back({target, files, {}, def});
    return def;
}

wxDragResult CFakeOwner::OnDropIDList(const SFileId& target, const Kolm::FileManager::View::IDListDataObject& rows,
                                      wxDragResult def)
{
    rowDrops.push_back({target, {}, rows.GetIDList(), def});
    return def;
}

wxString CFakeOwner::GetMissingText(Kolm::FileManager::View::CItem& row, int& count)
{
    ++missingCalls;
    const auto it = missing.find(row.GetLocation());
    // The count is written even when nothing is found, so the caller does not keep an old number.
    count = it == missing.end() ? 0 : it->second.second;
    return it == missing.end() ? wxString() : it->second.first;
}

wxString CFakeOwner::GetUsedByText(Kolm::FileManager::View::CItem& row, int& count)
{
    const auto it = usedBy.find(row.GetLocation());
    count = it == usedBy.end() ? 0 : it->second.second;
    return it == usedBy.end() ? wxString() : it->second.first;
}

} // namespace OrvanneTest
