#pragma once

// The handler tests run in the shared console event loop, so that the reply
// and poll timers run as in the program.

#include "support/consoleloop.h"

namespace ProtocolTest {
using OrvanneTest::kWaitMs;
using OrvanneTest::PumpPast;
using OrvanneTest::PumpUntil;
} // namespace ProtocolTest
