#include "framework/filemanager/feature/bundle.h"

namespace Kolm::FileManager::Feature {

// Not built yet: answers as a feature the instrument does not offer.
int CBundle::Download(const CLocalFilePtr&, const SFileId&)
{
    return ICommand::NotCarriedOut;
}

} // namespace Kolm::FileManager::Feature
