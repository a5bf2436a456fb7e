#pragma once

#include <cstddef>

namespace Kolm::Protocol::FileTransfer::RecordPool {

// Memory for file records and the objects made from them, carved from large
// blocks of one object size each. A listing copies tens of thousands of
// records at once (into the file manager, each list, each list's rows): one
// allocation per record would walk the allocator's bins and fault each fresh
// page in on its own, all within one turn of the window's loop. A block's
// pages are faulted in together when it is made, and a block is given back
// once no object of it is left (unless it is its size's last with room).
// Safe from any thread. Sizes above kLargest go to the global allocator.
constexpr std::size_t kLargest = 512;
constexpr std::size_t kBlockSize = std::size_t(1) << 20;

void* Allocate(std::size_t size);
// `size` as given to Allocate.
void Release(void* memory, std::size_t size) noexcept;

// The blocks in use now, of every size.
std::size_t BlockCount();
// False in an address or memory sanitizer's build, where each object has an
// allocation of its own for the sanitizer to watch.
bool Enabled();

} // namespace Kolm::Protocol::FileTransfer::RecordPool
