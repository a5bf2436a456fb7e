#pragma once

#include <wx/colour.h>

namespace Kolm::FileManager::View {

// The row colouring of a simple file list: none by default. The list resets
// it before every fill and asks it for the background of each row that is
// not highlighted.
class CFormatter
{
public:
    virtual ~CFormatter() = default;
    virtual bool HasRowColour() const { return false; }
    virtual wxColour GetRowColour() const { return *wxWHITE; }
    virtual void Reset() {}
};

} // namespace Kolm::FileManager::View
