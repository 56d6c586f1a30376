// Opening a folder: list_photos on a folder of generated RAW files (listing, metadata of every file in
// parallel, ordering) against one exiftool process reading the same five tags of the same files.
//
//   opening_bench FOLDER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../bench_timing.h"
#include "engine/catalog.h"

using namespace pictrail::engine;

namespace {

using pictrail::bench::seconds_since;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: opening_bench FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string exiftool =
      "exiftool -fast2 -DateTimeOriginal -SubSecTimeOriginal -Orientation -Make -Model '" + folder + "' > /dev/null";
  // Best of three runs each, after one run that brings the files into the page cache.
  if (std::system(exiftool.c_str()) != 0) return 1;
  double ours = 1e9, peer = 1e9;
  size_t listed = 0, timed = 0, failed = 0;
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    const auto photos = list_photos(folder);
    ours = std::min(ours, seconds_since(start));
    listed = photos.size();
    timed = static_cast<size_t>(
        std::count_if(photos.begin(), photos.end(), [](auto& p) { return p.capture_time.has_value(); }));
    failed =
        static_cast<size_t>(std::count_if(photos.begin(), photos.end(), [](auto& p) { return p.error.has_value(); }));
    start = std::chrono::steady_clock::now();
    if (std::system(exiftool.c_str()) != 0) return 1;
    peer = std::min(peer, seconds_since(start));
  }
  std::printf("%zu photos listed, %zu with a capture time, %zu with an error\n", listed, timed, failed);
  std::printf("list_photos %.3f s (%.2f ms a photo); exiftool %.3f s (%.2f ms a photo)\n", ours, 1000 * ours / listed,
              peer, 1000 * peer / listed);
  const double times = peer / ours;
  std::printf("goal opening: %.1f times faster than exiftool (target 20) %s\n", times,
              pictrail::bench::verdict(times >= 20));
  return failed == 0 && timed == listed ? 0 : 1;
}
