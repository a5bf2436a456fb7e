#pragma once

#include <wx/event.h>

namespace Kolm::FileManager::View {

// What a librarian panel tells its page. Command events, so they climb to
// the page.
wxDECLARE_EVENT(EVT_LIBRARIAN_ACTIVATED, wxCommandEvent);
// Id: the panel's window id.
wxDECLARE_EVENT(EVT_LIBRARIAN_SELECTION, wxCommandEvent);
wxDECLARE_EVENT(EVT_LIBRARIAN_SUBSTITUTE, wxCommandEvent);
// String: the full path of the dropped file.
wxDECLARE_EVENT(EVT_LIBRARIAN_SUBSTITUTE_FILE, wxCommandEvent);
wxDECLARE_EVENT(EVT_LIBRARIAN_RELINK, wxCommandEvent);
// Integer: the dependency slot chosen in the list's relink submenu.
wxDECLARE_EVENT(EVT_LIBRARIAN_RELINK_TO, wxCommandEvent);

} // namespace Kolm::FileManager::View
