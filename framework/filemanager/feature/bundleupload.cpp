#include "framework/filemanager/feature/bundle.h"

namespace Kolm::FileManager::Feature {

// Not built yet: answers as a feature the instrument does not offer.
int CBundle::Upload(const FileIdList&, const CLocalFilePtr&, int)
{
    return ICommand::NotCarriedOut;
}

} // namespace Kolm::FileManager::Feature
