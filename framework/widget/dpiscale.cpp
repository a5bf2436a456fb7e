/*
 * Measures the toolkit's scale factor once and multiplies lengths by it; the overloads without a
 * scale fetch that factor and forward to those that do the arithmetic.
 */
#include "framework/widget/dpiscale.h"

#include <mutex>

#include <wx/window.h>

namespace Kolm {

double GetDPIScale()
{
    static std::once_flag once;
    static double scale = 1.0;
    std::call_once(once, [] {
        // A length large enough that the toolkit's rounding does not show.
        const int probe = 9600;
        scale = wxWindow::FromDIP(probe, nullptr) / static_cast<double>(probe);
    });
    return scale;
}

int ScaleToDPI(int value, double scale)
{
    // The cast drops the fraction: 15 at a scale of 1.25 is 18.75 and gives 18.
    return static_cast<int>(value * scale);
}

wxSize ScaleToDPI(const wxSize& size, double scale)
{
    return wxSize(size.x == -1 ? -1 : ScaleToDPI(size.x, scale), size.y == -1 ? -1 : ScaleToDPI(size.y, scale));
}

int ScaleToDPI(int value)
{
    return ScaleToDPI(value, GetDPIScale());
}

wxSize ScaleToDPI(const wxSize& size)
{
    return ScaleToDPI(size, GetDPIScale());
}

} // namespace Kolm
