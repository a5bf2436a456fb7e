#pragma once

// The separate CRC-16 loops behind SCRC16, exposed so that tests can hold
// each one against a plain reference and the benchmark can time each one.
// Callers checksum through SCRC16; this header is not for them.

#include <cstddef>
#include <cstdint>

namespace Pryd::Crc16Paths {

// Each continues register `reg` over `length` bytes and returns the new register.
uint16_t Bytewise(uint16_t reg, const uint8_t* data, size_t length);
// Sixteen bytes per step through sixteen tables; portable.
uint16_t Sliced(uint16_t reg, const uint8_t* data, size_t length);
// Carry-less multiply folding, 64 bytes per step. Only call it when
// ClmulAvailable() is true; on other machines it is the sliced loop.
uint16_t Clmul(uint16_t reg, const uint8_t* data, size_t length);
bool ClmulAvailable();
// The same folding on 512-bit registers, 256 bytes per step. Only call it
// when ClmulWideAvailable() is true.
uint16_t ClmulWide(uint16_t reg, const uint8_t* data, size_t length);
bool ClmulWideAvailable();

} // namespace Pryd::Crc16Paths
