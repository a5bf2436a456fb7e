#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>

namespace Kolm::FileSystem {

// 32-bit hash of an 8-bit text (a multiply-xor hash with multiplier
// 0x5BD1E995 whose four-byte blocks are taken big-endian). Never 0, so 0 can
// mean "no hash". Instruments compute the same value, so it must not change.
uint32_t StringHash(const char* text);
uint32_t StringHash(const std::string& text);
// The text is converted to Windows-1252 first.
uint32_t StringHash(const wxString& text);

} // namespace Kolm::FileSystem
