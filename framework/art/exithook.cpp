#include "framework/art/exithook.h"

namespace Kolm::Art {

// Defined beside the cache, which it owns.
void FreeArtCache();

void CExitHook::OnAppExit()
{
    FreeArtCache();
}

} // namespace Kolm::Art
