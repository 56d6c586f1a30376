// preview_floor_bench FOLDER [ROUNDS]: the floor of the preview service. The engine alone lists the folder,
// then renders and encodes (JPEG quality 82) the thumbnail of every photo, on every core, with no cache, no
// web view and nothing else; prints the median wall time of the rounds in milliseconds. The listing is
// timed as the page's round times it, from the call that opens the folder.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/catalog.h"
#include "engine/jpeg_codec.h"
#include "engine/preview.h"

using namespace pictrail;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: preview_floor_bench FOLDER [ROUNDS]\n", stderr);
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<double> times;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms the file cache
    std::atomic<size_t> bytes{0};
    std::atomic<int> failed{0};
    const auto start = std::chrono::steady_clock::now();
    const std::vector<engine::CatalogEntry> photos = engine::list_photos(argv[1]);
    tbb::parallel_for(size_t{0}, photos.size(), [&](size_t i) {
      auto preview = engine::render_preview(photos[i], engine::k_thumb_spec);
      if (!preview.ok()) return void(++failed);
      const engine::Image& image = *preview->pixels;
      auto jpeg = engine::encode_jpeg(image, 82, size_t{image.width} * image.height / 2);
      if (!jpeg.ok()) return void(++failed);
      bytes += jpeg->size();
    });
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (failed) {
      std::fprintf(stderr, "preview_floor_bench: %d photos failed\n", failed.load());
      return 1;
    }
    if (round > 0) times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("%.1f\n", times[times.size() / 2]);
  return 0;
}
