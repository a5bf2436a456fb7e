#pragma once

#include <wx/event.h>

namespace Kolm::FileManager::View {

// What a file list asks of its owner. Each is a command event whose object is
// the list and which climbs to the owner, the page and the main window.
wxDECLARE_EVENT(EVT_FILELIST_FOCUS, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_ITEM_SELECTED, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_ITEM_DESELECTED, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_REFRESH, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_DELETE, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_DELETE_QUEUED, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_UPLOAD, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_UPLOAD_BUNDLE, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_DOWNLOAD, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_RENAME, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_DUPLICATE, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_SUBSTITUTE, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_RELINK, wxCommandEvent);
// Id and integer: the dependency slot of the chosen relink submenu entry.
wxDECLARE_EVENT(EVT_FILELIST_RELINK_TO, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_GET_DEPENDENCIES, wxCommandEvent);
// Carry a row from a selection notification to its later processing.
wxDECLARE_EVENT(EVT_FILELIST_DEFERRED_SELECT, wxCommandEvent);
wxDECLARE_EVENT(EVT_FILELIST_DEFERRED_DESELECT, wxCommandEvent);

} // namespace Kolm::FileManager::View
