#pragma once

#include <wx/event.h>

namespace Kolm::FileManager::View {

// What a partition page tells the main window. Each is a command event with
// id 0 whose object is the page; the page queues them on its own handler.
wxDECLARE_EVENT(EVT_PARTITION_SELECTION_CHANGED, wxCommandEvent);
wxDECLARE_EVENT(EVT_PARTITION_STATUS, wxCommandEvent);
wxDECLARE_EVENT(EVT_PARTITION_SUBSTITUTE, wxCommandEvent);
// String: the path of the local file to substitute with.
wxDECLARE_EVENT(EVT_PARTITION_SUBSTITUTE_FILE, wxCommandEvent);
wxDECLARE_EVENT(EVT_PARTITION_RELINK, wxCommandEvent);
// Integer: the dependency slot chosen in a list's relink submenu.
wxDECLARE_EVENT(EVT_PARTITION_RELINK_TO, wxCommandEvent);
wxDECLARE_EVENT(EVT_PARTITION_NOTICE_BUTTON1, wxCommandEvent);
wxDECLARE_EVENT(EVT_PARTITION_NOTICE_BUTTON2, wxCommandEvent);

} // namespace Kolm::FileManager::View
