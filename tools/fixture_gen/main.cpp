// pictrail-fixture-gen: writes test and benchmark photos.
//
//   pictrail-fixture-gen dng  OUT.dng [options]
//   pictrail-fixture-gen jpeg OUT.jpg [options]
//   pictrail-fixture-gen dng  FOLDER --count N [options]    IMG_0001.dng ... one second apart
//   pictrail-fixture-gen flat-progressive OUT.jpg --size WxH  a flat grey progressive JPEG of a few hundred
//                                                             kilobytes whose decoding needs ~3 bytes per pixel
//
// Options: --photo FILE.jpg (default: a synthetic photo)  --size WxH (the full-size picture; default
// 2400x1600 for DNG, 6000x4000 for JPEG)  --date "YYYY:MM:DD HH:MM:SS" | --no-date  --subsec TEXT
// --orientation N | --no-orientation  --make TEXT  --model TEXT  --quality Q  --seed S  --progressive (JPEG:
// the same coefficients in progressive scans)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/jpeg_codec.h"
#include "fixture_gen/fixtures.h"

using namespace pictrail;
using namespace pictrail::fixtures;

namespace {

int usage() {
  std::fputs(
      "usage: pictrail-fixture-gen dng|jpeg OUT [--count N] [--photo FILE.jpg] [--size WxH]\n"
      "       [--date \"YYYY:MM:DD HH:MM:SS\" | --no-date] [--subsec TEXT] [--orientation N | --no-orientation]\n"
      "       [--make TEXT] [--model TEXT] [--quality Q] [--seed S] [--progressive]\n"
      "       pictrail-fixture-gen flat-progressive OUT --size WxH\n",
      stderr);
  return 2;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "pictrail-fixture-gen: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string kind = argv[1];
  if (kind != "dng" && kind != "jpeg" && kind != "flat-progressive") return usage();
  const std::filesystem::path out = argv[2];
  CameraMetadata metadata;
  std::string photo;
  Size size = kind == "dng" ? Size{2400, 1600} : Size{6000, 4000};
  int quality = kind == "dng" ? 90 : 92;
  int count = 0;
  uint32_t seed = 1;
  bool progressive = false;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::exit(usage());
      }
      return argv[++i];
    };
    if (arg == "--photo")
      photo = next();
    else if (arg == "--size") {
      const std::string v = next();
      if (std::sscanf(v.c_str(), "%ux%u", &size.width, &size.height) != 2 || !size.width || !size.height)
        return usage();
    } else if (arg == "--date")
      metadata.date_time_original = next();
    else if (arg == "--no-date")
      metadata.date_time_original.reset();
    else if (arg == "--subsec")
      metadata.sub_sec_time_original = next();
    else if (arg == "--orientation")
      metadata.orientation = static_cast<uint16_t>(std::stoi(next()));
    else if (arg == "--no-orientation")
      metadata.orientation.reset();
    else if (arg == "--make")
      metadata.make = next();
    else if (arg == "--model")
      metadata.model = next();
    else if (arg == "--quality")
      quality = std::stoi(next());
    else if (arg == "--count")
      count = std::stoi(next());
    else if (arg == "--seed")
      seed = static_cast<uint32_t>(std::stoul(next()));
    else if (arg == "--progressive")
      progressive = true;
    else
      return usage();
  }
  if (kind == "flat-progressive") {
    auto status = write_file(out, progressive_flat_jpeg(size.width, size.height));
    return status ? 0 : fail(status.error());
  }

  // A series shares a few distinct pictures: encoding is the slow part, and four are enough variety.
  const int files = count > 0 ? count : 1;
  const int variants = std::min(files, 4);
  std::vector<std::vector<uint8_t>> jpegs;
  std::vector<DngImages> dngs;
  for (int v = 0; v < variants; ++v) {
    Image picture;
    if (photo.empty()) {
      picture = synthetic_photo(size.width, size.height, seed + v);
    } else {
      auto loaded = photo_from_file(photo, size, seed + v);
      if (!loaded) return fail(loaded.error());
      picture = std::move(*loaded);
    }
    if (kind == "dng") {
      DngSizes sizes;
      sizes.quality = quality;
      auto images = encode_dng_images(picture, sizes);
      if (!images) return fail(images.error());
      dngs.push_back(std::move(*images));
    } else {
      auto jpeg = engine::encode_jpeg(picture, quality);
      if (jpeg && progressive) jpeg = make_progressive(*jpeg);
      if (!jpeg) return fail(jpeg.error());
      jpegs.push_back(std::move(*jpeg));
    }
  }

  if (count > 0) std::filesystem::create_directories(out);
  for (int i = 0; i < files; ++i) {
    CameraMetadata m = metadata;
    std::filesystem::path path = out;
    if (count > 0) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.%s", i + 1, kind == "dng" ? "dng" : "jpg");
      path = out / name;
      if (m.date_time_original) m.date_time_original = exif_time_plus(*m.date_time_original, i);
      if (m.sub_sec_time_original) m.sub_sec_time_original = std::to_string(10 + (i * 37) % 90);
    }
    const std::vector<uint8_t> bytes =
        kind == "dng" ? build_dng(dngs[i % variants], m) : with_exif(jpegs[i % variants], m);
    if (auto status = write_file(path, bytes); !status) return fail(status.error());
  }
  return 0;
}
