#pragma once

#include <cstddef>
#include <cstdint>

namespace Pryd::CRC {

class CCRC32
{
public:
    virtual ~CCRC32() = default;
};

// The standard reflected CRC-32 (polynomial 0xEDB88320), with one edge rule:
// a result that would be 0xFFFFFFFF is given as 0, so 0xFFFFFFFF is never a
// checksum. Stored files and instruments rely on that value mapping.
class CCRC32X : public CCRC32
{
public:
    CCRC32X() = default;

    // Feeds bytes; a length of 0 changes nothing.
    void Update(const void* data, size_t length);
    // The value so far; the register is left alone, so Update may continue.
    uint32_t GetValue() const;

private:
    uint32_t m_reg = 0xFFFFFFFF;
};

// CRC-32 of one buffer, with the edge rule above.
uint32_t Crc32(const void* data, size_t length);

// The byte-at-a-time table (entry 1 = 0x77073096).
const uint32_t* Crc32Table();

} // namespace Pryd::CRC
