#include "engine/prefetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <latch>
#include <set>
#include <string>
#include <thread>

#include "base/testing/test_folder.h"
#include "engine/decode_memory.h"
#include "engine/jpeg_codec.h"
#include "fixture_gen/fixtures.h"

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
      {5, 100, "5D 6D 4D 7D 3D 8D 2D 9D 10D 11D 12D 13D 5T 6T 4T 7T 3T 8T 2T 9T 1T 10T 0T 11T 12T " + run(13, 45, "T")},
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
  EXPECT_EQ(describe({middle.begin(), middle.begin() + 14}), "50D 51D 49D 52D 48D 53D 47D 54D 55D 56D 57D 58D 50T 51T");
  EXPECT_EQ(describe({middle.end() - 21, middle.end()}), "30T " + run(71, 90, "T"));
  for (const auto& r : middle) EXPECT_EQ(r.size, r.kind == PreviewKind::Display ? 1600u : 256u);
  // A centre near the top of the 64-bit range does not wrap around into the list.
  EXPECT_EQ(prefetch_requests(UINT64_MAX, 10, config).front().index, UINT64_MAX);
  for (const auto& r : prefetch_requests(UINT64_MAX, 10, config)) EXPECT_GE(r.index, UINT64_MAX - 20);
}

TEST(Prefetch, SteppingAsksForTheNextPhotoFirstAndNothingPassed) {
  const PrefetchConfig config;
  struct Case {
    uint64_t centre, n;
    Travel travel;
    std::string want;
  };
  const Case cases[] = {
      {5, 100, Travel::forward, "6D 5D " + run(7, 13, "D") + " " + run(5, 45, "T")},
      {5, 100, Travel::backward, "4D 5D 3D 2D " + run(5, 0, "T")},
      {99, 100, Travel::forward, "99D 99T"},
      {0, 100, Travel::backward, "0D 0T"},
      {97, 100, Travel::forward, "98D 97D 99D 97T 98T 99T"},
      {110, 100, Travel::forward, "110D"},
      {110, 100, Travel::backward, "109D 110D 108D 107D " + run(109, 90, "T")},
      {3, 0, Travel::forward, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("centre " + std::to_string(c.centre) + " of " + std::to_string(c.n) +
                 (c.travel == Travel::forward ? " forward" : " backward"));
    EXPECT_EQ(describe(prefetch_requests(c.centre, c.n, config, c.travel)), c.want);
  }

  struct Move {
    uint64_t from, to;
    Travel want;
  };
  const Move moves[] = {
      {0, 1, Travel::forward},       {0, 8, Travel::forward},       {0, 9, Travel::none},  // farther: a jump
      {9, 1, Travel::backward},      {9, 0, Travel::none},          {5, 5, Travel::none},
      {UINT64_MAX, 0, Travel::none}, {0, UINT64_MAX, Travel::none},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(std::to_string(m.from) + " to " + std::to_string(m.to));
    EXPECT_EQ(travel_between(m.from, m.to, config), m.want);
  }
}

TEST(Prefetch, NamesItsThreads) {
  EXPECT_EQ(prefetch_thread_name(0), "cull-prefetch-0");
  EXPECT_EQ(prefetch_thread_name(3), "cull-prefetch-3");
}

// A folder of small JPEG photos and its photo list.
struct Shoot {
  // Progressive photos draw on the process's decode memory: a test that holds all of it holds their renders.
  explicit Shoot(int n, bool progressive = false) {
    auto bytes = progressive ? Result(fixtures::progressive_flat_jpeg(400, 300))
                             : encode_jpeg(filled_image(400, 300, PixelLayout::rgb8, 90), 80);
    auto list = std::make_shared<std::vector<CatalogEntry>>();
    for (int i = 0; i < n; ++i) {
      const auto path = folder.write("p" + std::to_string(100 + i) + ".jpg",
                                     std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      CatalogEntry e;
      e.path = path;
      list->push_back(e);
    }
    photos = list;
  }
  size_t cached(const PreviewCache& cache, const PrefetchConfig& config) const {
    size_t n = 0;
    for (const auto& e : *photos) {
      n += cache.contains(preview_key(e, config.display)) + cache.contains(preview_key(e, config.thumb));
    }
    return n;
  }
  TestFolder folder;
  PhotoList photos;
};

// The names of this process's prefetch threads.
std::set<std::string> prefetch_threads() {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.rfind("cull-prefetch-", 0) == 0) out.insert(name);
  }
  return out;
}

// Waits, without a time limit of its own (the test runner has one), until `done` holds.
template <class F>
void eventually(F done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(Prefetch, RendersTheWindowIntoTheCacheOnce) {
  Shoot shoot(12);
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  const PrefetchConfig config;
  Prefetcher prefetcher(shoot.photos, cache, config, 4);
  prefetcher.prefetch(0);
  EXPECT_EQ(prefetcher.jobs_queued(), 9u + 12u);  // 0D..8D, 0T..11T
  prefetcher.wait_until_idle();
  EXPECT_EQ(shoot.cached(cache, config), 21u);
  prefetcher.prefetch(0);  // everything is cached now: nothing to queue
  EXPECT_EQ(prefetcher.jobs_queued(), 21u);
  prefetcher.prefetch(11);  // the display previews 8D..11D are new; 8D is cached already
  EXPECT_EQ(prefetcher.jobs_queued(), 21u + 3u);
  prefetcher.wait_until_idle();
  EXPECT_EQ(shoot.cached(cache, config), 24u);
}

TEST(Prefetch, AMovedWindowReplacesWhatWaitsAndTheNextPhotoComesFirst) {
  Shoot shoot(30, true);
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  const PrefetchConfig config;
  DecodeMemory& memory = DecodeMemory::process();
  auto everything = memory.reserve(memory.budget());  // every render waits to decode
  ASSERT_TRUE(everything.ok());
  Prefetcher prefetcher(shoot.photos, cache, config, 4);
  prefetcher.prefetch(0);
  eventually([&] { return memory.waiting() == 4; });  // 0D to 3D under way
  EXPECT_EQ(describe(prefetcher.waiting()), run(4, 8, "D") + " " + run(0, 29, "T"));

  // Three steps while the pool is busy: the queue holds the latest window only, the next photo first,
  // without the photos passed and without what is under way.
  prefetcher.prefetch(1);
  prefetcher.prefetch(2);
  prefetcher.prefetch(3);
  EXPECT_EQ(describe(prefetcher.waiting()), run(4, 11, "D") + " " + run(3, 29, "T"));
  // A step back: the next photo is the one before; the photos after it have been passed.
  prefetcher.prefetch(2);
  EXPECT_EQ(describe(prefetcher.waiting()), run(2, 0, "T"));
  // A jump: the whole window again, as when a folder opens.
  prefetcher.prefetch(20);
  const auto jumped = prefetcher.waiting();
  ASSERT_FALSE(jumped.empty());
  EXPECT_EQ(describe({jumped.begin(), jumped.begin() + 4}), "20D 21D 19D 22D");
  prefetcher.prefetch(21);
  const auto stepped = prefetcher.waiting();
  ASSERT_FALSE(stepped.empty());
  EXPECT_EQ(stepped.front(), (PrefetchRequest{22, PreviewKind::Display, 1600}));
  for (const auto& r : stepped) EXPECT_GE(r.index, 21u);

  *everything = DecodeMemory::Lease();
  prefetcher.wait_until_idle();
  // Rendered: what was under way, then the last window; never the thumbnails of the photos passed by.
  for (uint64_t i : {0, 1, 2, 3, 21, 22, 29}) {
    EXPECT_TRUE(cache.contains(preview_key((*shoot.photos)[i], config.display))) << i << "D";
  }
  for (uint64_t i : {0, 1, 2, 20}) {
    EXPECT_FALSE(cache.contains(preview_key((*shoot.photos)[i], config.thumb))) << i << "T";
  }
  EXPECT_TRUE(cache.contains(preview_key((*shoot.photos)[21], config.thumb)));
}

TEST(Prefetch, LeavesAPreviewUnderWayToItsRender) {
  Shoot shoot(3);
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  const CatalogEntry& first = shoot.photos->front();
  // The viewer's own request for the first display preview is under way.
  std::latch rendering(1), release(1);
  std::thread viewer([&] {
    (void)cache.get_or_insert(preview_key(first, k_display_spec), [&] {
      rendering.count_down();
      release.wait();
      return render_preview(first, k_display_spec);
    });
  });
  rendering.wait();
  Prefetcher prefetcher(shoot.photos, cache, {}, 1);
  prefetcher.prefetch(0);
  prefetcher.wait_until_idle();                  // the one thread was never held up by the render under way
  EXPECT_EQ(prefetcher.jobs_queued(), 2u + 3u);  // 1D 2D, 0T 1T 2T
  EXPECT_FALSE(cache.contains(preview_key(first, k_display_spec)));
  release.count_down();
  viewer.join();
  EXPECT_TRUE(cache.contains(preview_key(first, k_display_spec)));
}

TEST(Prefetch, RequestsAFailedRenderAgain) {
  Shoot shoot(1);
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  const auto& path = shoot.photos->front().path;
  std::filesystem::rename(path, path.string() + ".away");
  Prefetcher prefetcher(shoot.photos, cache, {}, 2);
  prefetcher.prefetch(0);
  prefetcher.wait_until_idle();
  EXPECT_EQ(shoot.cached(cache, {}), 0u);
  std::filesystem::rename(path.string() + ".away", path);
  prefetcher.prefetch(0);
  prefetcher.wait_until_idle();
  EXPECT_EQ(prefetcher.jobs_queued(), 4u);
  EXPECT_EQ(shoot.cached(cache, {}), 2u);
}

TEST(Prefetch, DroppingThePrefetcherDropsItsQueuedJobs) {
  Shoot shoot(30, true);
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  DecodeMemory& memory = DecodeMemory::process();
  auto everything = memory.reserve(memory.budget());  // every render waits to decode
  ASSERT_TRUE(everything.ok());
  {
    Prefetcher prefetcher(shoot.photos, cache, {}, 4);
    prefetcher.prefetch(0);
    eventually([&] { return memory.waiting() == 4; });  // four renders under way, 35 queued
  }                                                     // returns at once, and the queued jobs go with it
  *everything = DecodeMemory::Lease();
  // The renders under way finish; then, with no Prefetcher left, the pool's threads end on their own.
  eventually([] { return prefetch_threads().empty(); });
  EXPECT_EQ(shoot.cached(cache, {}), 4u);
}

TEST(Prefetch, PrefetchersShareThePoolOfTheProcess) {
  Shoot shoot(30);
  std::vector<std::unique_ptr<Prefetcher>> prefetchers;
  for (int i = 0; i < 5; ++i) {
    prefetchers.push_back(
        std::make_unique<Prefetcher>(shoot.photos, new_preview_cache(k_preview_cache_capacity), PrefetchConfig{}, 4));
    prefetchers.back()->prefetch(0);
    EXPECT_LE(prefetch_threads().size(), 4u);
  }
  for (auto& p : prefetchers) p->wait_until_idle();
  EXPECT_LE(prefetch_threads().size(), 4u);
}

TEST(Prefetch, NamesItsPoolThreads) {
  Shoot shoot(1);
  Prefetcher prefetcher(shoot.photos, new_preview_cache(1 << 20), {}, 4);
  const std::set<std::string> want = {"cull-prefetch-0", "cull-prefetch-1", "cull-prefetch-2", "cull-prefetch-3"};
  eventually([&] {
    const auto seen = prefetch_threads();
    return std::includes(seen.begin(), seen.end(), want.begin(), want.end());
  });
}

TEST(Prefetch, AThumbnailAndADisplayOfOneSizeShareTheirPreview) {
  Shoot shoot(1);
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  const CatalogEntry& e = shoot.photos->front();
  auto display = get_or_render_preview(cache, e, {PreviewKind::Display, 100});
  ASSERT_TRUE(display.ok());
  std::filesystem::remove(e.path);  // a second render could not happen now
  auto thumb = get_or_render_preview(cache, e, {PreviewKind::Thumb, 100});
  ASSERT_TRUE(thumb.ok()) << thumb.error();
  EXPECT_EQ(thumb->pixels.get(), display->pixels.get());
  EXPECT_FALSE(get_or_render_preview(cache, e, {PreviewKind::Thumb, 101}).ok());
}

}  // namespace
}  // namespace pictrail::engine
