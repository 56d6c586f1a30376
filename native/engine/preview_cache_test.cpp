#include "engine/preview_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/decode_memory.h"

namespace pictrail::engine {
namespace {

PreviewImage picture(uint32_t width, uint32_t height) {
  PreviewImage p;
  p.pixels = std::make_shared<const Image>(filled_image(width, height, PixelLayout::rgb8, 1));
  p.source_width = width;
  p.source_height = height;
  return p;
}

PreviewKey key(int n, uint32_t size = 256) { return {"/photos/" + std::to_string(n) + ".cr3", size}; }

TEST(PreviewCache, KeysIgnoreTheKindExceptForFull) {
  CatalogEntry e;
  e.path = "/photos/a.cr3";
  EXPECT_EQ(preview_key(e, {PreviewKind::Thumb, 1600}), preview_key(e, {PreviewKind::Display, 1600}));
  EXPECT_EQ(preview_key(e, {PreviewKind::Full, 1600}).size, 0u);
  EXPECT_EQ(preview_key(e, k_thumb_spec).size, 256u);
}

TEST(PreviewCache, WeighsPixelBytesCappedAt32Bits) {
  EXPECT_EQ(preview_weight(key(1), picture(1600, 1067)), 1600u * 1067u * 3u);
  PreviewImage huge;
  auto image = std::make_shared<Image>();
  image->width = 70000;  // only the size matters to the weigher
  image->height = 70000;
  huge.pixels = image;
  EXPECT_EQ(preview_weight(key(1), huge), 4'294'967'295u);
}

TEST(PreviewCache, ConcurrentCallersOfOneKeyShareOneRender) {
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  std::atomic<int> renders{0};
  constexpr int k_threads = 16;
  std::latch start(k_threads);
  std::vector<std::thread> threads;
  std::vector<const Image*> seen(k_threads);
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      auto r = cache.get_or_insert(key(7), [&]() -> Result<PreviewImage> {
        ++renders;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // keep the others waiting
        return picture(32, 16);
      });
      ASSERT_TRUE(r.ok());
      seen[t] = r->pixels.get();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(renders.load(), 1);
  for (const Image* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_TRUE(cache.contains(key(7)));
  EXPECT_EQ(cache.weight(), 32u * 16u * 3u);
}

TEST(PreviewCache, SharesErrorsButNeverStoresThem) {
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  std::atomic<int> renders{0}, rendering{0}, overlapping{0}, asked{0};
  constexpr int k_threads = 8;
  std::latch start(k_threads);
  std::vector<std::thread> threads;
  std::vector<std::string> errors(k_threads);
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      ++asked;
      auto r = cache.get_or_insert(key(3), [&]() -> Result<PreviewImage> {
        ++renders;
        if (rendering.fetch_add(1) > 0) ++overlapping;
        // Held until every caller has asked, and a moment more for them to find the render under way. A caller
        // that a loaded machine holds back past its end renders again, as it should (errors are not kept); no
        // two renders of one key ever run at once.
        while (asked.load() < k_threads) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --rendering;
        return Error("no embedded preview");
      });
      errors[t] = r.error();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlapping.load(), 0);
  EXPECT_GE(renders.load(), 1);
  for (const auto& e : errors) EXPECT_EQ(e, "no embedded preview");
  EXPECT_FALSE(cache.contains(key(3)));
  EXPECT_EQ(cache.entry_count(), 0u);
  // The next request renders again.
  const int renders_before = renders.load();
  auto again = cache.get_or_insert(key(3), [&]() -> Result<PreviewImage> {
    ++renders;
    return picture(4, 4);
  });
  EXPECT_TRUE(again.ok());
  EXPECT_EQ(renders.load(), renders_before + 1);
  // A render that throws fails for its callers and leaves nothing behind.
  auto thrown = cache.get_or_insert(key(4), []() -> Result<PreviewImage> { throw std::runtime_error("boom"); });
  EXPECT_EQ(thrown.error(), "render failed: boom");
  EXPECT_FALSE(cache.contains(key(4)));
}

TEST(PreviewCache, FillingNeverWaitsForAnotherRender) {
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  const auto fill = [&](int n, int& renders) {
    return cache.fill(key(n).path, key(n).size, [&] {
      ++renders;
      return Result(picture(4, 4));
    });
  };
  int renders = 0;
  EXPECT_TRUE(fill(1, renders));  // absent: rendered and stored
  EXPECT_TRUE(cache.contains(key(1)));
  EXPECT_FALSE(fill(1, renders));  // stored: nothing to do
  EXPECT_EQ(renders, 1);

  // While another caller renders key 2, filling it returns at once and leaves the render to that caller.
  std::latch rendering(1), release(1);
  std::thread owner([&] {
    (void)cache.get_or_insert(key(2), [&] {
      rendering.count_down();
      release.wait();
      return Result(picture(4, 4));
    });
  });
  rendering.wait();
  EXPECT_TRUE(cache.stored_or_rendering(key(2).path, key(2).size));
  EXPECT_FALSE(cache.contains(key(2)));
  EXPECT_FALSE(fill(2, renders));
  EXPECT_EQ(renders, 1);
  release.count_down();
  owner.join();
  EXPECT_TRUE(cache.contains(key(2)));
  EXPECT_FALSE(cache.stored_or_rendering(key(3).path, key(3).size));

  // A failed fill stores nothing, so the next one tries again.
  EXPECT_TRUE(cache.fill(key(3).path, key(3).size, [] { return Result<PreviewImage>(Error("no embedded preview")); }));
  EXPECT_FALSE(cache.stored_or_rendering(key(3).path, key(3).size));
  EXPECT_TRUE(fill(3, renders));
}

TEST(PreviewCache, EvictsTheLeastRecentlyUsedFirst) {
  const uint64_t one = 10 * 10 * 3;
  const PreviewCache cache = new_preview_cache(3 * one);
  auto put = [&](int n) { ASSERT_TRUE(cache.get_or_insert(key(n), [] { return Result(picture(10, 10)); }).ok()); };
  put(1);
  put(2);
  put(3);
  put(1);  // a use: 2 is now the oldest
  EXPECT_FALSE(cache.contains(key(4)));
  put(4);
  EXPECT_TRUE(cache.contains(key(1)));
  EXPECT_FALSE(cache.contains(key(2)));
  EXPECT_TRUE(cache.contains(key(3)));
  EXPECT_TRUE(cache.contains(key(4)));
  EXPECT_EQ(cache.weight(), 3 * one);
  // A picture heavier than the whole cache reaches its caller but is not kept.
  auto big = cache.get_or_insert(key(9), [] { return Result(picture(100, 100)); });
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->pixels->width, 100u);
  EXPECT_FALSE(cache.contains(key(9)));
  EXPECT_LE(cache.weight(), 3 * one);
}

TEST(PreviewCache, GivesWayWhileDecodesHoldMemory) {
  const uint64_t one = 10 * 10 * 3;
  const PreviewCache cache = new_preview_cache(10 * one);
  auto put = [&](int n) { ASSERT_TRUE(cache.get_or_insert(key(n), [] { return Result(picture(10, 10)); }).ok()); };
  for (int n = 0; n < 10; ++n) put(n);
  EXPECT_EQ(cache.weight(), 10 * one);
  {
    auto decoding = DecodeMemory::process().reserve(4 * one);
    ASSERT_TRUE(decoding.ok());
    EXPECT_EQ(cache.weight(), 6 * one);  // the four oldest went
    EXPECT_FALSE(cache.contains(key(3)));
    EXPECT_TRUE(cache.contains(key(4)));
    put(10);
    EXPECT_EQ(cache.weight(), 6 * one);
    // Decodes holding more than half the bound still leave half of it to the previews.
    auto more = DecodeMemory::process().reserve(4 * one);
    EXPECT_EQ(cache.weight(), 5 * one);
  }
  for (int n = 11; n < 20; ++n) put(n);
  EXPECT_EQ(cache.weight(), 10 * one);
}

TEST(PreviewCache, GivesWayWhileAnalysisWorkersHoldMemoryToo) {
  const uint64_t one = 10 * 10 * 3;
  const PreviewCache cache = new_preview_cache(12 * one);
  auto put = [&](int n) { ASSERT_TRUE(cache.get_or_insert(key(n), [] { return Result(picture(10, 10)); }).ok()); };
  for (int n = 0; n < 12; ++n) put(n);
  {
    auto worker = DecodeMemory::analysis().reserve(3 * one);
    ASSERT_TRUE(worker.ok());
    EXPECT_EQ(cache.weight(), 9 * one);
    auto decoding = DecodeMemory::process().reserve(4 * one);
    ASSERT_TRUE(decoding.ok());
    EXPECT_EQ(cache.weight(), 5 * one);
    EXPECT_TRUE(cache.contains(key(7)));
    EXPECT_FALSE(cache.contains(key(6)));
    // Workers holding more than a third of the bound still leave the rest to the previews.
    auto more = DecodeMemory::analysis().reserve(3 * one);
    EXPECT_EQ(cache.weight(), 4 * one);
    put(20);
    EXPECT_EQ(cache.weight(), 4 * one);
  }
  for (int n = 21; n < 30; ++n) put(n);
  EXPECT_EQ(cache.weight(), 12 * one);
}

TEST(PreviewCache, KeepsItsBoundUnderConcurrentInserts) {
  const uint64_t one = 20 * 20 * 3;
  const uint64_t capacity = 25 * one;
  const PreviewCache cache = new_preview_cache(capacity);
  constexpr int k_threads = 8;
  std::atomic<bool> over{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const int n = (i * 7 + t * 13) % 200;  // overlapping keys: hits, waits and misses
        auto r = cache.get_or_insert(key(n), [] { return Result(picture(20, 20)); });
        if (!r.ok()) over = true;
        if (cache.weight() > capacity) over = true;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(over.load());
  EXPECT_EQ(cache.weight(), cache.entry_count() * one);
  EXPECT_LE(cache.weight(), capacity);
}

TEST(PreviewCache, HandlesAreCopiesOfOneCache) {
  const PreviewCache a = new_preview_cache(1 << 20);
  const PreviewCache b = a;
  ASSERT_TRUE(a.get_or_insert(key(1), [] { return Result(picture(2, 2)); }).ok());
  EXPECT_TRUE(b.contains(key(1)));
  int renders = 0;
  auto hit = b.get_or_insert(key(1), [&] {
    ++renders;
    return Result(picture(2, 2));
  });
  EXPECT_TRUE(hit.ok());
  EXPECT_EQ(renders, 0);
}

}  // namespace
}  // namespace pictrail::engine
