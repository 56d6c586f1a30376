#include "engine/internal/large_blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace pictrail::engine::internal {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define PICTRAIL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PICTRAIL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(PICTRAIL_ADDRESS_SANITIZER)
constexpr size_t k_mapped_from = SIZE_MAX;
#else
constexpr size_t k_mapped_from = size_t{1} << 20;  // a 600 x 580 RGB picture and up
#endif

constexpr size_t k_huge_page = size_t{2} << 20;

size_t round_up_to_page(size_t bytes) {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

bool is_large_block(size_t bytes) { return bytes >= k_mapped_from; }

void* map_large_block(size_t bytes, BlockUse use) noexcept {
  void* p = nullptr;
  if (bytes < k_huge_page) {
    p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
  } else {
    // Huge pages cover only whole 2 MiB ranges inside the mapping: start the block on such a boundary (the
    // spare address space around it is unmapped again). The length stays as asked, so that the last part
    // has small pages rather than resident memory nobody uses.
    const size_t length = round_up_to_page(bytes);
    const size_t spare_length = length + k_huge_page;
    void* spare = ::mmap(nullptr, spare_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (spare == MAP_FAILED) return nullptr;
    const uintptr_t from = reinterpret_cast<uintptr_t>(spare);
    const uintptr_t start = (from + k_huge_page - 1) & ~(uintptr_t{k_huge_page} - 1);
    const uintptr_t end = start + length;
    if (start > from) ::munmap(spare, start - from);
    if (from + spare_length > end) ::munmap(reinterpret_cast<void*>(end), from + spare_length - end);
    p = reinterpret_cast<void*>(start);
    // Only a hint: where the system keeps huge pages off, or has none free, the block has small pages.
    (void)::madvise(p, bytes, MADV_HUGEPAGE);
  }
  // Only a hint too: a system without it faults the pages in as they are written.
  if (use == BlockUse::picture) (void)::madvise(p, bytes, MADV_POPULATE_WRITE);
  return p;
}

void unmap_large_block(void* p, size_t bytes) noexcept {
  if (p) ::munmap(p, bytes);
}

}  // namespace pictrail::engine::internal
