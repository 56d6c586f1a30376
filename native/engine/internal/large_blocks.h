// Large blocks of memory (pictures, the model runtime's working memory) mapped straight from the system:
// freeing one gives its memory back at once, whatever the general allocator's thresholds.
#pragma once

#include <cstddef>

namespace pictrail::engine::internal {

// Whether a block of `bytes` is mapped rather than taken from the general allocator. Under
// AddressSanitizer nothing is: it checks only what the general allocator hands out.
bool is_large_block(size_t bytes);

enum class PageSize { small, huge };

// A mapped block of `bytes` (page-aligned, zero-filled by the system), or null when the system refuses.
// PageSize::small is for blocks that the caller writes whole at once (pictures): they come with their pages
// already in place.
// PageSize::huge asks for transparent huge pages where the block spans 2 MiB or more: fewer address
// translations for memory that is read over and over (the detector's working memory runs some 8 % faster
// in them), at the price of the system finding 2 MiB of free contiguous memory when it is first written.
void* map_large_block(size_t bytes, PageSize pages) noexcept;
void unmap_large_block(void* p, size_t bytes) noexcept;

}  // namespace pictrail::engine::internal
