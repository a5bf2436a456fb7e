#pragma once

namespace Kolm::FileManager {
class CLocalFileCollection;
class ICommandEx;
class IQuestion;
struct SLocation;
} // namespace Kolm::FileManager

namespace Kolm::FileManager::Util {

// Lets the user pick local files for a download into the target's partition,
// starting in the command interface's local folder, filtered by the
// partition's file types (or its bundle archives when bundle is set). The
// chosen paths replace the collection's contents; a cancelled choice leaves
// it as it was. Returns wxID_OK when files were chosen, else wxID_CANCEL.
int SelectFilesForDownload(ICommandEx& command, const SLocation& target, CLocalFileCollection& files, bool bundle,
                           bool multiple, IQuestion& question);

} // namespace Kolm::FileManager::Util
