/*
 * Both functions let the active loop dispatch only the chosen event categories.
 */
#include "framework/filemanager/feature/eventyield.h"

#include <wx/event.h>
#include <wx/evtloop.h>

namespace Kolm::FileManager::Feature {

void YieldForUserInterface()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    // A yield already in progress is left to finish, so a handler that reports progress again
    // cannot nest a second one.
    if (loop != nullptr && !loop->IsYielding())
        loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
}

void YieldForRepaint()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop != nullptr && !loop->IsYielding())
        loop->YieldFor(wxEVT_CATEGORY_UI);
}

} // namespace Kolm::FileManager::Feature
