#pragma once

#include "framework/filemanager/nullcallback.h"

namespace Kolm::ProtocolManager {

// Stands in for the notifier while no instrument is connected: hears
// everything and does nothing; never asks to cancel.
class CDummyNotifyer : public Kolm::FileManager::CNullCallback
{};

} // namespace Kolm::ProtocolManager
