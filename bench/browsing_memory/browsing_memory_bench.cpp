// Memory while browsing a shoot: a folder is opened as the application opens one (catalogue, a cache of
// 768 MiB, a prefetch pool of 4 threads), then the user steps through every photo: each step moves the
// prefetch window and the viewer asks for the photo's display preview and thumbnail, encoded as the
// preview scheme encodes them. The process's peak resident size must stay under the cache bound plus
// 150 MiB.
//
//   browsing_memory_bench FOLDER
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/bench_memory.h"
#include "bench/bench_timing.h"
#include "engine/catalog.h"
#include "engine/jpeg_codec.h"
#include "engine/prefetch.h"
#include "engine/preview_cache.h"

using namespace pictrail;
using namespace pictrail::engine;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: browsing_memory_bench FOLDER\n");
    return 2;
  }
  bench::reset_peak();
  const long before_kib = bench::status_kib("VmRSS");
  const auto start = std::chrono::steady_clock::now();

  const PhotoList photos = std::make_shared<const std::vector<CatalogEntry>>(list_photos(argv[1]));
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  auto prefetcher = std::make_unique<Prefetcher>(photos, cache, PrefetchConfig{}, 4);
  size_t shown = 0, failed = 0, bytes = 0;
  for (size_t i = 0; i < photos->size(); ++i) {
    prefetcher->prefetch(i);
    for (PreviewSpec spec : {k_display_spec, k_thumb_spec}) {
      auto preview = get_or_render_preview(cache, (*photos)[i], spec);
      if (!preview) {
        ++failed;
        continue;
      }
      const Image& p = *preview->pixels;
      auto jpeg = encode_jpeg(p, 82, size_t{p.width} * p.height / 2);
      bytes += jpeg ? jpeg->size() : 0;
      ++shown;
    }
  }
  prefetcher->wait_until_idle();
  const double seconds = bench::seconds_since(start);
  const double peak_mib = bench::status_kib("VmHWM") / 1024.0;
  const double bound_mib = k_preview_cache_capacity / 1048576.0 + 150;
  std::printf("%zu photos, %zu previews shown (%zu failed) in %.1f s; %.0f MiB of JPEG served\n", photos->size(), shown,
              failed, seconds, bytes / 1048576.0);
  std::printf("resident before %.0f MiB, peak %.0f MiB; cache holds %.0f MiB in %zu previews\n", before_kib / 1024.0,
              peak_mib, cache.weight() / 1048576.0, cache.entry_count());
  std::printf("goal browsing_memory: peak %.0f MiB (target < %.0f) %s\n", peak_mib, bound_mib,
              bench::verdict(peak_mib < bound_mib));
  return failed == 0 ? 0 : 1;
}
