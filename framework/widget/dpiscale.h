#pragma once

// Display scaling of lengths given in pixels at 96 dots per inch. The factor
// is the one the toolkit applies to logical sizes (wxWindow::FromDIP): on
// GTK it is 1, as GTK already scales whole windows, so sizes are not
// enlarged twice. It is measured on the first call and kept for the run.

#include <wx/gdicmn.h>

namespace Kolm {

double GetDPIScale();

// The value times the scale, truncated toward zero.
int ScaleToDPI(int value);
// Each component the same way; a component of -1 (left free) stays -1.
wxSize ScaleToDPI(const wxSize& size);

// The same at a given scale.
int ScaleToDPI(int value, double scale);
wxSize ScaleToDPI(const wxSize& size, double scale);

} // namespace Kolm
