/*
 * Gives two listener reports empty bodies, so implementers may leave them out.
 */
#include "framework/filemodel/callback.h"

namespace Kolm::FileManager {

void ICallback::OnPartitionStatus(int, int, int, const wxString&) {}

void ICallback::OnContentVersion(int) {}

} // namespace Kolm::FileManager
