// The cost of a preview that is already cached: get_or_render_preview on a full cache of a shoot's
// previews (key built from the photo's entry, lookup, use, reference-count increment), from one thread and
// from eight threads at once. Each thread counts its own CPU time, so that a thread the scheduler sets aside
// on a busy machine is not charged for the wait; the wall time is printed beside it.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/preview_cache.h"

using namespace pictrail;
using namespace pictrail::engine;

namespace {

double thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

struct PerLookup {
  double cpu_ns = 0;   // CPU time of the slowest thread
  double wall_ns = 0;  // wall time of the slowest thread
};

// Nanoseconds per lookup over `rounds` lookups of random photos by each of `threads` threads.
PerLookup measure(const PreviewCache& cache, const std::vector<CatalogEntry>& photos, unsigned threads, size_t rounds) {
  std::vector<std::thread> pool;
  std::vector<PerLookup> per_thread(threads);
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::mt19937 random(t + 1);
      std::vector<uint32_t> order(rounds);
      for (auto& i : order) i = random() % photos.size();
      size_t misses = 0;
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = thread_cpu_ns();
      for (uint32_t i : order) {
        const PreviewSpec spec = (i & 1) ? k_thumb_spec : k_display_spec;
        auto hit = get_or_render_preview(cache, photos[i], spec);
        misses += !hit.ok();
      }
      per_thread[t].cpu_ns = (thread_cpu_ns() - cpu_start) / static_cast<double>(rounds);
      per_thread[t].wall_ns =
          std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
          static_cast<double>(rounds);
      if (misses) std::fprintf(stderr, "unexpected misses: %zu\n", misses);
    });
  }
  for (auto& t : pool) t.join();
  PerLookup slowest;
  for (const PerLookup& p : per_thread) {
    slowest.cpu_ns = std::max(slowest.cpu_ns, p.cpu_ns);
    slowest.wall_ns = std::max(slowest.wall_ns, p.wall_ns);
  }
  return slowest;
}

}  // namespace

int main() {
  // A shoot of 2,000 photos whose previews are all cached (tiny pictures: only the lookup is measured).
  std::vector<CatalogEntry> photos(2000);
  for (size_t i = 0; i < photos.size(); ++i) {
    photos[i].path = "/home/someone/Pictures/2024-03-05 Wedding Anna and Ben/DSC_" + std::to_string(10000 + i) + ".ARW";
    photos[i].is_raw = true;
  }
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  for (const auto& p : photos) {
    for (PreviewSpec spec : {k_thumb_spec, k_display_spec}) {
      // Each preview its own picture, as in use (a shared one would make its reference count the test).
      const auto tiny = std::make_shared<const Image>(filled_image(4, 4, PixelLayout::rgb8, 0));
      (void)cache.get_or_insert(preview_key(p, spec), [&] { return Result<PreviewImage>(PreviewImage{tiny, 4, 4}); });
    }
  }
  const PerLookup one = measure(cache, photos, 1, 2'000'000);
  const PerLookup eight = measure(cache, photos, 8, 500'000);
  std::printf(
      "cached lookup, CPU time (wall time): %.0f ns (%.0f ns) from one thread, %.0f ns (%.0f ns) each from 8 "
      "threads at once\n",
      one.cpu_ns, one.wall_ns, eight.cpu_ns, eight.wall_ns);
  std::printf("goal cached_lookup: %.3f us of CPU time (target < 1) %s\n", one.cpu_ns / 1000,
              one.cpu_ns < 1000 ? "ok" : "short");
  std::printf("goal cached_lookup_8_threads: %.3f us of CPU time each (target < 1) %s\n", eight.cpu_ns / 1000,
              eight.cpu_ns < 1000 ? "ok" : "short");
  return 0;
}
