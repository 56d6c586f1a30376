// cull_view_floor FOLDER [ROUNDS]: the floor of opening a folder to its first frame. The engine alone lists
// the folder, then renders and encodes (as the preview service does) the first photo's display preview and
// the first 24 thumbnails, all at once on every core, with no cache, no web view and nothing else. Prints
// the wall times of the rounds in milliseconds, one line, lowest first, then on a second line the times of
// their listings alone, lowest first; a round before them warms the file cache.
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

namespace {

constexpr size_t k_first_thumbnails = 24;
constexpr int k_jpeg_quality = 82;  // the preview service's

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: cull_view_floor FOLDER [ROUNDS]\n", stderr);
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<double> times;
  std::vector<double> listings;
  for (int round = 0; round <= rounds; ++round) {
    std::atomic<int> failed{0};
    const auto start = std::chrono::steady_clock::now();
    const std::vector<engine::CatalogEntry> photos = engine::list_photos(argv[1]);
    if (photos.empty()) {
      std::fputs("cull_view_floor: no photos\n", stderr);
      return 1;
    }
    const double listed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Job 0 is the display preview of the first photo, the others the thumbnails of the first photos.
    const size_t thumbnails = std::min(k_first_thumbnails, photos.size());
    tbb::parallel_for(size_t{0}, thumbnails + 1, [&](size_t job) {
      const bool display = job == 0;
      auto preview = engine::render_preview(photos[display ? 0 : job - 1],
                                            display ? engine::k_display_spec : engine::k_thumb_spec);
      if (!preview.ok()) return void(++failed);
      const engine::Image& image = *preview->pixels;
      auto jpeg = engine::encode_jpeg(image, k_jpeg_quality, size_t{image.width} * image.height / 2);
      if (!jpeg.ok()) ++failed;
    });
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (failed) {
      std::fprintf(stderr, "cull_view_floor: %d previews failed\n", failed.load());
      return 1;
    }
    if (round > 0) {
      times.push_back(ms);
      listings.push_back(listed);
    }
  }
  for (std::vector<double>* line : {&times, &listings}) {
    std::sort(line->begin(), line->end());
    for (size_t i = 0; i < line->size(); ++i) std::printf(i ? " %.1f" : "%.1f", (*line)[i]);
    std::printf("\n");
  }
  return 0;
}
