/*
 * Gives each librarian event its run-time type number. The number comes from wxNewEventType() at
 * start-up, so code must compare names, never stored values.
 */
#include "framework/filemanager/view/librarianevents.h"

namespace Kolm::FileManager::View {

wxDEFINE_EVENT(EVT_LIBRARIAN_ACTIVATED, wxCommandEvent);
wxDEFINE_EVENT(EVT_LIBRARIAN_SELECTION, wxCommandEvent);
wxDEFINE_EVENT(EVT_LIBRARIAN_SUBSTITUTE, wxCommandEvent);
wxDEFINE_EVENT(EVT_LIBRARIAN_SUBSTITUTE_FILE, wxCommandEvent);
wxDEFINE_EVENT(EVT_LIBRARIAN_RELINK, wxCommandEvent);
wxDEFINE_EVENT(EVT_LIBRARIAN_RELINK_TO, wxCommandEvent);

} // namespace Kolm::FileManager::View
