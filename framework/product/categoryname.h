#pragma once

#include <wx/string.h>

namespace Kolm::Product {

// Display name of a file category id as products register them. Unlisted ids
// read "Undefined"; -1 reads as the empty text.
wxString GetCategoryName(int id);

// The category every partition falls back to ("None").
constexpr int kCategoryNone = 17;

} // namespace Kolm::Product
