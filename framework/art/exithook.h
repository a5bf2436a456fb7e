#pragma once

#include "framework/application/appexit.h"

namespace Kolm::Art {

// Frees the icon cache when the application exits; a later GetArtCache
// builds a new, empty one.
class CExitHook : public Kolm::CAppExit
{
public:
    void OnAppExit() override;
};

} // namespace Kolm::Art
