/*
 * Turns the writer's result codes into short texts, which the export puts after each file's path
 * in its failure message.
 */
#include "framework/filemanager/feature/exportstream.h"

namespace Kolm::FileManager::Feature::Export {

wxString ResultText(int result)
{
    switch (result) {
    case ResultSuccess: return wxT("Success");
    case ResultOpenFailed: return wxT("Unable to open stream");
    case ResultWriteFailed: return wxT("Unable to write to stream");
    default: return wxT("Unknown error");
    }
}

} // namespace Kolm::FileManager::Feature::Export
