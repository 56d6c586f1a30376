// cull_bench_photos FOLDER COUNT [JPEG_SHARE [progressive|small]]: a shoot for the culling benchmarks. COUNT
// photos, a share of them (0 to 1, default 0.5) camera JPEGs of 6000 x 4000 (progressive ones when asked:
// the same coefficients in progressive scans; small ones of 640 x 427, as exported for the web), the rest DNGs of 2400
// x 1600 with their embedded thumbnail and 1620 x 1080 preview, taken one second apart; every picture different. A
// folder that already holds the same shoot is kept as it is, so repeated runs do not write it again.
#include <tbb/parallel_for.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixture_gen/fixtures.h"

using namespace pictrail;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: cull_bench_photos FOLDER COUNT [JPEG_SHARE [progressive|small]]\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int count = std::atoi(argv[2]);
  const double jpeg_share = argc > 3 ? std::atof(argv[3]) : 0.5;
  const int jpegs = static_cast<int>(count * jpeg_share + 0.5);
  const std::string variant = argc > 4 ? argv[4] : "";
  const bool progressive = variant == "progressive";
  const bool small = variant == "small";
  const std::string stamp =
      std::to_string(count) + " " + std::to_string(jpegs) + (variant.empty() ? "" : " " + variant);

  const auto done_marker = folder / ".shoot";
  {
    std::ifstream in(done_marker);
    std::string line;
    if (std::getline(in, line) && line == stamp) return 0;
  }
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);

  bool ok = true;
  tbb::parallel_for(0, count, [&](int i) {
    char name[32];
    fixtures::CameraMetadata metadata;
    metadata.date_time_original = fixtures::exif_time_plus("2024:03:05 14:07:09", i);
    if (i < jpegs) {
      std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
      const fixtures::Image photo =
          small ? fixtures::synthetic_photo(640, 427, i + 1) : fixtures::synthetic_photo(6000, 4000, i + 1);
      auto bytes = fixtures::encode_camera_jpeg(photo, metadata, 92);
      if (bytes.ok() && progressive) bytes = fixtures::make_progressive(*bytes);
      if (!bytes.ok() || !fixtures::write_file(folder / name, *bytes).ok()) ok = false;
    } else {
      std::snprintf(name, sizeof name, "IMG_%04d.dng", i);
      if (!fixtures::write_dng(folder / name, fixtures::synthetic_photo(2400, 1600, i + 1), metadata).ok()) ok = false;
    }
  });
  if (!ok) {
    std::fprintf(stderr, "cull_bench_photos: could not write the photos of %s\n", folder.c_str());
    return 1;
  }
  std::ofstream(done_marker) << stamp << "\n";
  return 0;
}
