#include "engine/grouping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace pictrail::engine {
namespace {

using Times = std::vector<std::optional<double>>;
using Numbers = GroupNumbers;
constexpr auto none = std::nullopt;

// A hash whose first `bits` bits are flipped from the all-zero hash.
PerceptualHash bits_set(int bits, int first = 0) {
  PerceptualHash h{};
  for (int i = first; i < first + bits; ++i) h[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  return h;
}

TEST(HammingDistance, CountsDifferingBitsOverTheCommonBytes) {
  const PerceptualHash zero{};
  const PerceptualHash ones{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(hamming_distance(zero, zero), 0);
  EXPECT_EQ(hamming_distance(zero, ones), 64);
  EXPECT_EQ(hamming_distance(bits_set(6), bits_set(7)), 1);
  const uint8_t shorter[] = {0xFF, 0x0F};
  EXPECT_EQ(hamming_distance(ones, shorter), 4);
  EXPECT_EQ(hamming_distance(shorter, std::span<const uint8_t>{}), 0);
}

struct DuplicateCase {
  std::string name;
  std::vector<PerceptualHash> hashes;
  Times times;
  Numbers expected;
};

TEST(GroupNearDuplicates, Cases) {
  const PerceptualHash x{};              // the all-zero hash
  const PerceptualHash y = bits_set(6);  // 6 bits from x
  const PerceptualHash z = bits_set(7);  // 7 bits from x, 1 from y
  const PerceptualHash far = bits_set(32, 32);
  const PerceptualHash mid = bits_set(16);
  const std::vector<DuplicateCase> cases = {
      {"empty", {}, {}, {}},
      {"a single photo gets no number", {x}, {0.0}, {none}},
      {"the window runs from the latest member", {x, x, x}, {0.0, 25.0, 50.0}, {0, 0, 0}},
      {"31 s apart is too far", {x, x}, {0.0, 31.0}, {none, none}},
      {"exactly 30 s qualifies", {x, x}, {0.0, 30.0}, {0, 0}},
      {"distance 6 joins", {x, y}, {0.0, 1.0}, {0, 0}},
      {"distance 7 does not", {x, z}, {0.0, 1.0}, {none, none}},
      {"compared with the first photo, not a later member", {x, y, z}, {0.0, 1.0, 2.0}, {0, 0, none}},
      // Group A (x at 0 s) and group B (y at 31 s, outside A's window); the untimed photo may join either.
      {"the closest group wins", {x, y, bits_set(4)}, {0.0, 31.0, none}, {none, 0, 0}},
      {"the group opened first wins a tie", {x, y, bits_set(3)}, {0.0, 31.0, none}, {0, none, 0}},
      {"groups of two numbered by opening; singles use no number",
       {x, far, mid, x, far},
       {0.0, 1.0, 2.0, 3.0, 4.0},
       {0, 1, none, 0, 1}},
      {"an untimed photo joins a timed group", {x, x}, {0.0, none}, {0, 0}},
      // Walked by position, z would open a group that y then joins.
      {"untimed photos are walked last", {z, x, y}, {none, 0.0, 1.0}, {none, 0, 0}},
      {"untimed photos group by hash alone", {x, far, x}, {none, none, none}, {0, none, 0}},
      // By time: y (0 s) opens, z joins y (1 bit), x joins y (6 bits). By position z would stay alone.
      {"walked by capture time, not by position", {x, y, z}, {40.0, 0.0, 20.0}, {0, 0, 0}},
      {"equal times keep list order", {x, y, z}, {5.0, 5.0, 5.0}, {0, 0, none}},
      {"a time that is not a number counts as none", {x, x}, {std::numeric_limits<double>::quiet_NaN(), 100.0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group_near_duplicates(c.hashes, c.times), c.expected);
  }
}

struct BurstCase {
  std::string name;
  Times times;
  Numbers expected;
};

TEST(GroupBursts, Cases) {
  const std::vector<BurstCase> cases = {
      {"empty", {}, {}},
      {"chain of gaps 1.5 and 1.9, then alone", {10.0, 11.5, 13.4, 20.0}, {0, 0, 0, none}},
      {"exactly 2 s joins", {0.0, 2.0}, {0, 0}},
      {"just over 2 s does not", {0.0, 2.0000001}, {none, none}},
      {"equal times form a burst", {7.0, 7.0}, {0, 0}},
      {"untimed photos are never in a burst", {none, 0.0, none, 1.0}, {none, 0, none, 0}},
      // Burst X = positions 3 and 8 (early times), burst Y = positions 7 and 9 (later times), the rest apart.
      {"numbered by first list position",
       {100.0, 200.0, 300.0, 10.0, 400.0, 500.0, 600.0, 50.0, 11.0, 51.0},
       {none, none, none, 0, none, none, none, 1, 0, 1}},
      {"later burst in time, earlier in the list, comes first", {50.0, 0.0, 51.0, 1.0}, {0, 1, 0, 1}},
      {"a long chain is one burst", {0.0, 2.0, 4.0, 6.0, 8.0}, {0, 0, 0, 0, 0}},
      {"not a number is untimed", {std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0}, {none, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group_bursts(c.times), c.expected);
  }
}

TEST(GroupBurstsHelpers, TimedIndicesRootsAndNumbers) {
  EXPECT_EQ(timed_indices(Times{none, 3.0, none, 1.0}), (std::vector<size_t>{1, 3}));

  // A chain 3 -> 2 -> 1 -> 0 and a lone 4: every path is shortened on the way to the roots.
  std::vector<size_t> parents = {0, 0, 1, 2, 4};
  EXPECT_EQ(union_find_roots(parents), (std::vector<size_t>{0, 0, 0, 0, 4}));
  EXPECT_EQ(parents, (std::vector<size_t>{0, 0, 0, 0, 4}));

  const std::vector<size_t> roots = {4, 1, 4, 1, 2};
  const std::vector<size_t> sizes = {0, 2, 1, 0, 2};
  EXPECT_EQ(burst_ids(roots, sizes), (Numbers{0, 1, 0, 1, none}));
}

}  // namespace
}  // namespace pictrail::engine
