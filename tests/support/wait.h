#pragma once

// How tests wait: for the condition they need, with a deadline that only a
// failing test reaches, never for a fixed time (a machine whose cores are
// all busy may spend any fixed time without running the code under test).

namespace OrvanneTest {

// The deadline of a wait for something a passing test sees happen.
constexpr int kWaitMs = 60000;

} // namespace OrvanneTest
