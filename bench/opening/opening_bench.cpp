// Opening a folder: list_photos on a folder of generated RAW files (listing, metadata of every file in
// parallel, ordering) against command-line tools reading the same five tags of the same files: one
// exiftool process, exiftool over as many processes as there are cores, and Debian's exiv2 over as many
// processes as there are cores (list_photos uses as many threads).
//
//   opening_bench FOLDER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../bench_timing.h"
#include "engine/catalog.h"

using namespace pictrail::engine;

namespace {

using pictrail::bench::seconds_since;
using pictrail::bench::timed_command;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: opening_bench FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  // The peers get the file list split into one share per process.
  const std::filesystem::path list = std::filesystem::temp_directory_path() / "pictrail-opening-files.txt";
  size_t files = 0;
  {
    std::ofstream out(list);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      out << entry.path().string() << '\n';
      ++files;
    }
  }
  const std::string share = std::to_string((files + cores - 1) / cores);
  const std::string in_parallel =
      "xargs -d '\\n' -a '" + list.string() + "' -P " + std::to_string(cores) + " -n " + share + " ";
  const std::string tags = "-DateTimeOriginal -SubSecTimeOriginal -Orientation -Make -Model";
  const std::string exiftool = "exiftool -fast2 " + tags + " '" + folder + "' > /dev/null";
  const std::string exiftool_parallel = in_parallel + "exiftool -fast2 " + tags + " > /dev/null";
  const std::string exiv2_parallel = in_parallel +
                                     "exiv2 -q -Pkv -K Exif.Photo.DateTimeOriginal -K Exif.Photo.SubSecTimeOriginal "
                                     "-K Exif.Image.Orientation -K Exif.Image.Make -K Exif.Image.Model > /dev/null";

  // Best of three runs each, taken in turns, after one run that brings the files into the page cache.
  timed_command(exiftool);
  double ours = 1e9, one = 1e9, many = 1e9, exiv2 = 1e9;
  size_t listed = 0, timed = 0, failed = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const auto photos = list_photos(folder);
    ours = std::min(ours, seconds_since(start));
    listed = photos.size();
    timed = static_cast<size_t>(
        std::count_if(photos.begin(), photos.end(), [](auto& p) { return p.capture_time.has_value(); }));
    failed =
        static_cast<size_t>(std::count_if(photos.begin(), photos.end(), [](auto& p) { return p.error.has_value(); }));
    one = std::min(one, timed_command(exiftool));
    many = std::min(many, timed_command(exiftool_parallel));
    exiv2 = std::min(exiv2, timed_command(exiv2_parallel));
  }
  std::filesystem::remove(list);
  auto per_photo = [&](double s) { return 1000 * s / static_cast<double>(listed); };
  std::printf("%zu photos listed, %zu with a capture time, %zu with an error; %u cores\n", listed, timed, failed,
              cores);
  std::printf(
      "list_photos %.3f s (%.2f ms a photo); exiftool %.3f s (%.2f ms) in one process, %.3f s (%.2f ms) in %u; "
      "exiv2 %.3f s (%.2f ms) in %u\n",
      ours, per_photo(ours), one, per_photo(one), many, per_photo(many), cores, exiv2, per_photo(exiv2), cores);
  std::printf("goal opening: %.1f times faster than exiftool (exiftool %.3f s / ours %.3f s) (target 20) %s\n",
              one / ours, one, ours, pictrail::bench::verdict(one / ours >= 20));
  std::printf(
      "goal opening_parallel_exiftool: %.1f times faster than exiftool in %u processes (exiftool %.3f s / ours "
      "%.3f s) (target 5) %s\n",
      many / ours, cores, many, ours, pictrail::bench::verdict(many / ours >= 5));
  std::printf(
      "goal opening_parallel_exiv2: %.2f times faster than exiv2 in %u processes (exiv2 %.3f s / ours %.3f s) "
      "(target above 1) %s\n",
      exiv2 / ours, cores, exiv2, ours, pictrail::bench::verdict(exiv2 / ours > 1));
  return failed == 0 && timed == listed ? 0 : 1;
}
