/*
 * Gives the page events their type numbers at start-up through wxNewEventType(). Handlers bind by
 * name, as a number may differ from one run to the next.
 */
#include "framework/filemanager/view/pageevents.h"

namespace Kolm::FileManager::View {

wxDEFINE_EVENT(EVT_PARTITION_SELECTION_CHANGED, wxCommandEvent);
wxDEFINE_EVENT(EVT_PARTITION_STATUS, wxCommandEvent);
wxDEFINE_EVENT(EVT_PARTITION_SUBSTITUTE, wxCommandEvent);
wxDEFINE_EVENT(EVT_PARTITION_SUBSTITUTE_FILE, wxCommandEvent);
wxDEFINE_EVENT(EVT_PARTITION_RELINK, wxCommandEvent);
wxDEFINE_EVENT(EVT_PARTITION_RELINK_TO, wxCommandEvent);
wxDEFINE_EVENT(EVT_PARTITION_NOTICE_BUTTON1, wxCommandEvent);
wxDEFINE_EVENT(EVT_PARTITION_NOTICE_BUTTON2, wxCommandEvent);

} // namespace Kolm::FileManager::View
