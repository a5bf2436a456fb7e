#pragma once

#include <wx/string.h>

namespace Kolm::FileManager {

// The application's display name as the toolkit knows it ("Orvanne" while no
// application object exists, as in the engine's tests).
wxString AppDisplayName();
// Where the maker offers software updates and new sound files, as advice texts name it.
wxString MakerWebAddress();

} // namespace Kolm::FileManager
