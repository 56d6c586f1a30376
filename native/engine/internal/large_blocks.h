// Large blocks of memory (pictures, the model runtime's working memory) mapped straight from the system:
// freeing one gives its memory back at once, whatever the general allocator's thresholds.
#pragma once

#include <cstddef>

namespace pictrail::engine::internal {

// Whether a block of `bytes` is mapped rather than taken from the general allocator. Under
// AddressSanitizer nothing is: it checks only what the general allocator hands out.
bool is_large_block(size_t bytes);

// What a block is for. Both have transparent huge pages where the block spans 2 MiB or more, at the price of
// the system finding 2 MiB of free contiguous memory when it is first written.
enum class BlockUse {
  // Written whole as soon as it is had: its pages are put in place in one call rather than by a fault each
  // on their first write. A display preview of 5 MB is made in 5 ms rather than 20 on this kind of virtual
  // machine, where a fault costs the most.
  picture,
  // Read over and over (the detector's working memory runs some 8 % faster in huge pages): its pages come
  // as they are first written, and only those that are.
  working,
};

// A mapped block of `bytes` (page-aligned, zero-filled by the system), or null when the system refuses.
void* map_large_block(size_t bytes, BlockUse use) noexcept;
void unmap_large_block(void* p, size_t bytes) noexcept;

}  // namespace pictrail::engine::internal
