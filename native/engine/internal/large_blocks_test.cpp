/*
 * Maps blocks of several sizes for both uses and checks where they start, that they are
 * zero-filled and that they can be written to the last byte. Whether picture pages are already
 * resident is checked only if a one-page probe shows that the system can populate pages in
 * advance.
 */
#include "engine/internal/large_blocks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pictrail::engine::internal {
namespace {

TEST(LargeBlocks, WholeWritablePicturesInPlaceAndHugePagesStartOnTheirBoundary) {
  struct Case {
    size_t bytes;
    BlockUse use;
  };
  // The sizes lie on both sides of 2 MiB, where the mapping starts to be aligned for huge pages. 2
  // MiB + 3 leaves a tail of just three bytes beyond the boundary.
  const Case cases[] = {{size_t{1} << 20, BlockUse::picture},
                        {size_t{1} << 20, BlockUse::working},
                        {(size_t{2} << 20) + 3, BlockUse::working},
                        {16'384'064, BlockUse::working},
                        {5'122'560, BlockUse::picture}};
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Systems before Linux 5.14 cannot place a block's pages ahead of its writes.
  void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool populates = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0;
  ::munmap(probe, page);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.use == BlockUse::picture ? " picture" : " working"));
    auto* p = static_cast<uint8_t*>(map_large_block(c.bytes, c.use));
    ASSERT_NE(p, nullptr);
    const auto at = reinterpret_cast<uintptr_t>(p);
    EXPECT_EQ(at % 4096, 0u);
    if (c.bytes >= (size_t{2} << 20)) {
      EXPECT_EQ(at % (size_t{2} << 20), 0u);
    }
    if (c.use == BlockUse::picture && populates) {
      // A picture is written whole at once: its block comes with every page in place.
      std::vector<unsigned char> resident((c.bytes + page - 1) / page);
      // mincore fills one byte per page, counting a partly used last page: 5,122,560 bytes in
      // 4096-byte pages need 1251 entries. This must come before the reads and writes below, which
      // would bring pages in themselves.
      ASSERT_EQ(::mincore(p, c.bytes, resident.data()), 0);
      // Only the lowest bit of an entry tells whether the page is resident.
      EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }),
                static_cast<std::ptrdiff_t>(resident.size()));
    }
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[c.bytes - 1], 0);
    // Writing the full length would fault if the trimming of spare address space had cut into the
    // block.
    std::memset(p, 0xA5, c.bytes);
    EXPECT_EQ(p[c.bytes - 1], 0xA5);
    unmap_large_block(p, c.bytes);
  }
  unmap_large_block(nullptr, 1 << 20);  // nothing to give back
}

}  // namespace
}  // namespace pictrail::engine::internal
