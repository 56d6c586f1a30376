#include "engine/prefetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace pictrail::engine {
namespace {

std::string describe(const std::vector<PrefetchRequest>& requests) {
  std::string out;
  for (const auto& r : requests) {
    if (!out.empty()) out += ' ';
    out += std::to_string(r.index) + (r.kind == PreviewKind::Display ? "D" : "T");
  }
  return out;
}

std::string run(uint64_t from, uint64_t to, const char* kind) {
  std::string out;
  const int64_t step = from <= to ? 1 : -1;
  for (int64_t i = static_cast<int64_t>(from);; i += step) {
    if (!out.empty()) out += ' ';
    out += std::to_string(i) + kind;
    if (i == static_cast<int64_t>(to)) break;
  }
  return out;
}

TEST(Prefetch, RequestsNearestFirstDisplayBeforeThumbnails) {
  const PrefetchConfig config;
  struct Case {
    uint64_t centre, n;
    std::string want;
  };
  const Case cases[] = {
      {0, 100, run(0, 8, "D") + " " + run(0, 40, "T")},
      {5, 100,
       "5D 6D 4D 7D 3D 8D 2D 9D 10D 11D 12D 13D 5T 6T 4T 7T 3T 8T 2T 9T 1T 10T 0T 11T 12T " +
           run(13, 45, "T")},
      {99, 100, "99D 98D 97D 96D " + run(99, 79, "T")},
      {110, 100, "110D 109D 108D 107D " + run(109, 90, "T")},
      {0, 1, "0D 0T"},
      {2, 3, "2D 1D 0D 2T 1T 0T"},
      {3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("centre " + std::to_string(c.centre) + " of " + std::to_string(c.n));
    EXPECT_EQ(describe(prefetch_requests(c.centre, c.n, config)), c.want);
  }
  EXPECT_EQ(prefetch_requests(5, 100, config).size(), 58u);
  const auto middle = prefetch_requests(50, 100, config);
  EXPECT_EQ(middle.size(), 73u);
  EXPECT_EQ(describe({middle.begin(), middle.begin() + 14}),
            "50D 51D 49D 52D 48D 53D 47D 54D 55D 56D 57D 58D 50T 51T");
  EXPECT_EQ(describe({middle.end() - 21, middle.end()}), "30T " + run(71, 90, "T"));
  for (const auto& r : middle) EXPECT_EQ(r.size, r.kind == PreviewKind::Display ? 1600u : 256u);
  // A centre near the top of the 64-bit range does not wrap around into the list.
  EXPECT_EQ(prefetch_requests(UINT64_MAX, 10, config).front().index, UINT64_MAX);
  for (const auto& r : prefetch_requests(UINT64_MAX, 10, config)) EXPECT_GE(r.index, UINT64_MAX - 20);
}

TEST(Prefetch, NamesItsThreads) {
  EXPECT_EQ(prefetch_thread_name(0), "cull-prefetch-0");
  EXPECT_EQ(prefetch_thread_name(3), "cull-prefetch-3");
}

}  // namespace
}  // namespace pictrail::engine
