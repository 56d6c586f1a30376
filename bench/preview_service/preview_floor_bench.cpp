// preview_floor_bench FOLDER [ROUNDS]: the floor of the preview service. The engine alone lists the folder,
// then renders and encodes (JPEG quality 82) the thumbnail of every photo, on every core, with no cache, no
// web view and nothing else; prints the median wall time of the rounds in milliseconds and the CPU time of
// a round in seconds. The listing is timed as the page's round times it, from the call that opens the
// folder.
#include <sys/resource.h>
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

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: preview_floor_bench FOLDER [ROUNDS]\n", stderr);
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<double> times;
  double cpu_start = 0;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms the file cache
    if (round == 1) cpu_start = cpu_seconds();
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
  const double cpu_per_round = (cpu_seconds() - cpu_start) / rounds;
  std::sort(times.begin(), times.end());
  std::printf("%.1f %.2f\n", times[times.size() / 2], cpu_per_round);
  return 0;
}
