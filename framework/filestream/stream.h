#pragma once

#include <cstddef>
#include <cstdint>

namespace Kolm::Stream {

// Byte input of a local file. Positions count from the start of the stream's
// content (for a container, the start of its payload).
class IInput
{
public:
    virtual ~IInput() = default;
    virtual bool IsOk() const = 0;
    virtual IInput& Read(void* buffer, size_t count) = 0;
    virtual size_t LastRead() const = 0;
    // Returns the new position, or -1 when the offset cannot be reached.
    virtual int64_t SeekI(int64_t offset) = 0;
    virtual int64_t TellI() const = 0;
    virtual int64_t GetLength() const = 0;
};

class IOutput
{
public:
    virtual ~IOutput() = default;
    virtual bool IsOk() const = 0;
    virtual IOutput& Write(const void* buffer, size_t count) = 0;
    virtual size_t LastWrite() const = 0;
    virtual int64_t SeekO(int64_t offset) = 0;
    virtual int64_t TellO() const = 0;
    virtual int64_t GetLength() const = 0;
    // Finishes the file; true on success.
    virtual bool Close() = 0;
};

} // namespace Kolm::Stream
