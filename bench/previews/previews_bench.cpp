// Thumbnails (256) and display previews (1600) of a folder of generated RAW files and of a folder of
// 24-megapixel camera JPEGs, each written as a JPEG file, against vipsthumbnail making the same sizes
// from the same pictures with the same number of threads. vips gets its best of two ways: one process
// with all threads, or one single-threaded process per thread, each with its share of the files.
// Then the cost of the RAW container: thumbnails of the RAW files against thumbnails of the same embedded
// JPEGs given as bare files.
//
//   previews_bench RAW_DIR JPEG_DIR WORK_DIR [THREADS]
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../bench_timing.h"
#include "engine/catalog.h"
#include "engine/jpeg_codec.h"
#include "engine/preview.h"
#include "engine/raw_decoder.h"

using namespace pictrail::engine;
namespace fs = std::filesystem;

namespace {

using pictrail::bench::seconds_since;
using pictrail::bench::timed_command;

// Renders every photo at its PreviewSpec, encodes it as the preview scheme does (quality 82) and writes it.
double ours(const std::vector<CatalogEntry>& photos, PreviewSpec spec, const fs::path& out, unsigned threads) {
  fs::remove_all(out);
  fs::create_directories(out);
  tbb::task_arena arena(static_cast<int>(threads));
  const auto start = std::chrono::steady_clock::now();
  arena.execute([&] {
    tbb::parallel_for(size_t{0}, photos.size(), size_t{1}, [&](size_t i) {
      auto preview = render_preview(photos[i], spec);
      if (!preview) {
        std::fprintf(stderr, "%s: %s\n", photos[i].path.c_str(), preview.error().c_str());
        std::exit(1);
      }
      const Image& p = *preview->pixels;
      auto jpeg = encode_jpeg(p, 82, size_t{p.width} * p.height / 2);
      std::ofstream(out / (photos[i].path.stem().string() + ".jpg"), std::ios::binary)
          .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
    });
  });
  return seconds_since(start);
}

// vipsthumbnail over the same pictures: `suffix` selects the image inside a file ("[subifd=1]", the
// embedded preview of the generated DNGs, which is what we render from too).
double vips(const std::vector<CatalogEntry>& photos, const std::string& suffix, uint32_t size, const fs::path& out,
            unsigned threads, bool one_process) {
  fs::remove_all(out);
  fs::create_directories(out);
  const fs::path list = out / "files.txt";
  {
    std::ofstream files(list);
    for (const auto& p : photos) files << p.path.string() << suffix << '\n';
  }
  const std::string common = "vipsthumbnail --size " + std::to_string(size) + " -o '" + out.string() + "/%s.jpg[Q=82]'";
  if (one_process) {
    return timed_command("VIPS_CONCURRENCY=" + std::to_string(threads) + " xargs -d '\\n' -a '" + list.string() + "' " +
                         common);
  }
  const size_t per = (photos.size() + threads - 1) / threads;
  return timed_command("VIPS_CONCURRENCY=1 xargs -d '\\n' -a '" + list.string() + "' -P " + std::to_string(threads) +
                       " -n " + std::to_string(per) + " " + common);
}

std::vector<CatalogEntry> entries(const fs::path& folder) {
  std::vector<CatalogEntry> photos = list_photos(folder);
  std::sort(photos.begin(), photos.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return photos;
}

// Each RAW file's embedded preview, the picture its thumbnail is made from, written as a bare JPEG file.
std::vector<CatalogEntry> bare_previews(const std::vector<CatalogEntry>& raw, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  for (const CatalogEntry& photo : raw) {
    auto file = RawFile::open(photo.path);
    auto preview = file ? (*file)->embedded_preview() : std::nullopt;
    if (!preview || preview->jpeg.empty()) {
      std::fprintf(stderr, "%s: no embedded JPEG preview\n", photo.path.c_str());
      std::exit(1);
    }
    std::ofstream(out / (photo.path.stem().string() + ".jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(preview->jpeg.data()), static_cast<std::streamsize>(preview->jpeg.size()));
  }
  return entries(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: previews_bench RAW_DIR JPEG_DIR WORK_DIR [THREADS]\n");
    return 2;
  }
  const std::vector<CatalogEntry> raw = entries(argv[1]);
  const std::vector<CatalogEntry> jpeg = entries(argv[2]);
  const fs::path work = argv[3];
  const unsigned threads = argc > 4 ? static_cast<unsigned>(std::stoul(argv[4])) : std::thread::hardware_concurrency();
  std::printf("%zu RAW files, %zu JPEG files, %u threads\n", raw.size(), jpeg.size(), threads);

  struct Set {
    const char* name;
    const std::vector<CatalogEntry>* photos;
    const char* suffix;
    PreviewSpec spec;
  };
  const Set sets[] = {{"raw_thumb", &raw, "[subifd=1]", k_thumb_spec},
                      {"raw_display", &raw, "[subifd=1]", k_display_spec},
                      {"jpeg_thumb", &jpeg, "", k_thumb_spec},
                      {"jpeg_display", &jpeg, "", k_display_spec}};
  double our_total = 0, vips_total = 0;
  for (const Set& s : sets) {
    // Best of three runs each, taken in turns: neither pays for a cold start, and a machine busy with
    // other work slows both alike.
    double us = 1e9, one = 1e9, many = 1e9;
    for (int round = 0; round < 3; ++round) {
      us = std::min(us, ours(*s.photos, s.spec, work / "ours", threads));
      // One process with all threads is by far vips' slower way: once is enough to show it.
      if (round == 0) one = vips(*s.photos, s.suffix, s.spec.long_edge, work / "vips", threads, true);
      many = std::min(many, vips(*s.photos, s.suffix, s.spec.long_edge, work / "vips", threads, false));
    }
    const double peer = std::min(one, many);
    our_total += us;
    vips_total += peer;
    std::printf("%-13s ours %.2f s (%.1f ms a photo); vipsthumbnail %.2f s in one process, %.2f s in %u processes\n",
                s.name, us, 1000 * us / s.photos->size(), one, many, threads);
    std::printf(
        "goal previews_%s: %.2f of vipsthumbnail's time (ours %.2f s / vipsthumbnail %.2f s) (target 0.80) %s\n",
        s.name, us / peer, us, peer, pictrail::bench::verdict(us / peer <= 0.80));
  }
  std::printf("goal previews: %.2f of vipsthumbnail's time (ours %.2f s / vipsthumbnail %.2f s) (target 0.80) %s\n",
              our_total / vips_total, our_total, vips_total, pictrail::bench::verdict(our_total / vips_total <= 0.80));

  // The container's cost, photo by photo on one thread (so that other work on the machine disturbs it
  // least): each RAW file's thumbnail against the thumbnail of its embedded JPEG given bare, best of five
  // renders each, taken in turns.
  const std::vector<CatalogEntry> bare = bare_previews(raw, work / "bare");
  double from_raw = 0, from_bare = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    double a = 1e9, b = 1e9;
    for (int round = 0; round < 5; ++round) {
      auto start = std::chrono::steady_clock::now();
      const bool raw_ok = render_preview(raw[i], k_thumb_spec).ok();
      a = std::min(a, seconds_since(start));
      start = std::chrono::steady_clock::now();
      const bool bare_ok = render_preview(bare[i], k_thumb_spec).ok();
      b = std::min(b, seconds_since(start));
      if (!raw_ok || !bare_ok) {
        std::fprintf(stderr, "%s: no thumbnail\n", raw[i].path.c_str());
        return 1;
      }
    }
    from_raw += a;
    from_bare += b;
  }
  std::printf("one thread: raw thumbnails %.2f ms a photo; the same embedded JPEGs bare %.2f ms a photo\n",
              1000 * from_raw / raw.size(), 1000 * from_bare / bare.size());
  std::printf(
      "goal previews_raw_container: %.2f of the bare JPEG's time (raw %.2f ms / bare %.2f ms a photo) (target 1.20) "
      "%s\n",
      from_raw / from_bare, 1000 * from_raw / raw.size(), 1000 * from_bare / bare.size(),
      pictrail::bench::verdict(from_raw / from_bare <= 1.20));
  fs::remove_all(work / "ours");
  fs::remove_all(work / "vips");
  fs::remove_all(work / "bare");
  return 0;
}
