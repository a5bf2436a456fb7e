#pragma once

#include <wx/string.h>

#include "framework/filemodel/formatdummy.h"

namespace Kolm::FileManager::View {

// The view settings of one partition page. A plain value: every holder keeps
// its own copy; the formatter pointer is shared and never owned.
struct SPartitionViewInfo
{
    const IFormatter* formatter = &CFormatDummy::GetShared();
    bool showDates = false;
    bool showInfo = false;
    bool showCategory = false;
    bool showVersion = true;
    bool editCategory = false;
    bool selectOnInstrument = false;
    bool hasDependencies = false;
    bool eraseCancellable = false;
    bool anyBank = false;
    bool multiLocation = false;
    bool dualView = false;
    bool hasUsers = false;
    wxString noun = wxT("sound");
    wxString linkNoun = wxT("sound");
    wxString linkNounPlural = wxT("sounds");
    bool synthCategoryOrder = false;
    bool checkNestedDeps = false;
    bool canDuplicate = false;
    bool canTransfer = true;
    bool duplicateNames = true;
};

} // namespace Kolm::FileManager::View
