#pragma once

// The handler tests run in the shared console event loop, so that the reply
// and poll timers run as in the program.

#include "support/consoleloop.h"

namespace ProtocolTest {
using OrvanneTest::PumpFor;
using OrvanneTest::PumpUntil;
} // namespace ProtocolTest
