// duplicates_bench FOLDER: near-duplicates on the sample photos. FOLDER (empty) receives the thirteen samples
// (linked) and six copies of each, saved as JPEGs: cropped by 1 % and by 3 % of each side's length, 0.3 EV
// brighter and darker, saved again at quality 70 and turned by 1 degree. One suggestion pass over all 91
// photos, as the product runs it (engine::run_analysis_pass); none of them has a capture time, so the hash
// alone groups them.
//
// The goal: no pair of photos of different scenes in one group. Then, for each kind of copy, how many join
// their original's group, and how far their hashes lie from the original's (at most 6 joins).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "engine/analysis.h"
#include "engine/analysis_pass.h"
#include "engine/catalog.h"
#include "engine/grouping.h"
#include "engine/testing/photo_copies.h"

using namespace pictrail;
using namespace pictrail::engine;
namespace fs = std::filesystem;

namespace {

struct CopyKind {
  std::string name;                                 // in the file name and the measure line
  std::function<Result<Image>(const Image&)> make;  // the copy's pixels, saved at quality 95
  int quality = 95;
};

const std::vector<CopyKind>& copy_kinds() {
  static const std::vector<CopyKind> kinds = {
      {"crop-1", [](const Image& p) { return Result<Image>(testing::cropped_copy(p, 0.01)); }},
      {"crop-3", [](const Image& p) { return Result<Image>(testing::cropped_copy(p, 0.03)); }},
      {"plus-0.3ev", [](const Image& p) { return Result<Image>(testing::exposed_copy(p, 0.3)); }},
      {"minus-0.3ev", [](const Image& p) { return Result<Image>(testing::exposed_copy(p, -0.3)); }},
      {"quality-70", [](const Image& p) { return Result<Image>(p); }, 70},
      {"rotated-1deg", [](const Image& p) { return Result<Image>(testing::rotated_copy(p, 1.0)); }},
  };
  return kinds;
}

Status write_jpeg(const fs::path& path, const Image& image, int quality) {
  auto bytes = encode_jpeg(image, quality);
  if (!bytes.ok()) return Error("encode \"" + path.string() + "\": " + bytes.error());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  if (!out) return Error("write \"" + path.string() + "\"");
  return {};
}

// The hash the analysis gives the decoded file.
Result<PerceptualHash> hash_of_file(Analyzer& analyzer, const fs::path& path) {
  auto image = decode_jpeg_file(path);
  if (!image.ok()) return Error(image.error());
  return analyze_image(analyzer, *image).hash;
}

struct Photo {
  std::string scene;
  std::string kind;  // empty for the original
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: duplicates_bench FOLDER\n", stderr);
    return 2;
  }
  const fs::path folder = argv[1];
  std::map<fs::path, Photo> made;  // by file name
  Analyzer analyzer;
  std::map<std::string, std::vector<int>> distances;  // by kind: each copy's distance to its original
  for (const std::string& scene : testing::sample_names()) {
    const fs::path source = testing::sample_path(scene);
    auto original = decode_jpeg_file(source);
    if (!original.ok()) {
      std::fprintf(stderr, "duplicates_bench: %s\n", original.error().c_str());
      return 1;
    }
    const PerceptualHash original_hash = analyze_image(analyzer, *original).hash;
    fs::create_symlink(source, folder / (scene + ".jpg"));
    made[scene + ".jpg"] = {scene, ""};
    for (const CopyKind& kind : copy_kinds()) {
      const fs::path path = folder / (scene + "_" + kind.name + ".jpg");
      auto copy = kind.make(*original);
      Status written = copy.ok() ? write_jpeg(path, *copy, kind.quality) : Status(Error(copy.error()));
      auto hash = written.ok() ? hash_of_file(analyzer, path) : Result<PerceptualHash>(Error(written.error()));
      if (!hash.ok()) {
        std::fprintf(stderr, "duplicates_bench: %s, %s: %s\n", scene.c_str(), kind.name.c_str(), hash.error().c_str());
        return 1;
      }
      made[path.filename()] = {scene, kind.name};
      distances[kind.name].push_back(hamming_distance(original_hash, *hash));
    }
  }

  const std::vector<CatalogEntry> photos = list_photos(folder);
  if (photos.size() != made.size()) {
    std::fprintf(stderr, "duplicates_bench: %zu photos listed of %zu made\n", photos.size(), made.size());
    return 1;
  }
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Verdict> verdicts = run_analysis_pass(photos, cache, [](size_t) {});
  const double seconds = bench::seconds_since(start);

  std::vector<Photo> listed;
  for (const CatalogEntry& entry : photos) listed.push_back(made[entry.path.filename()]);
  size_t pairs = 0, wrong = 0, flagged = 0;
  std::map<std::string, std::optional<uint64_t>> original_group;  // by scene
  for (size_t i = 0; i < listed.size(); ++i) {
    if (listed[i].kind.empty()) original_group[listed[i].scene] = verdicts[i].duplicate_group;
    flagged += verdicts[i].flag == Flag::duplicate;
    for (size_t j = i + 1; j < listed.size(); ++j) {
      if (listed[i].scene == listed[j].scene) continue;
      ++pairs;
      if (verdicts[i].duplicate_group && verdicts[i].duplicate_group == verdicts[j].duplicate_group) {
        ++wrong;
        std::printf("  grouped although different: %s and %s\n", photos[i].path.filename().c_str(),
                    photos[j].path.filename().c_str());
      }
    }
  }
  std::map<std::string, size_t> joined;  // by kind
  for (size_t i = 0; i < listed.size(); ++i) {
    const Photo& p = listed[i];
    if (p.kind.empty()) continue;
    joined[p.kind] += verdicts[i].duplicate_group && verdicts[i].duplicate_group == original_group[p.scene];
  }

  std::printf("%zu photos (%zu samples, %zu copies of each) in one pass of %.1f s, %zu flagged \"duplicate\"\n",
              photos.size(), testing::sample_names().size(), copy_kinds().size(), seconds, flagged);
  for (const CopyKind& kind : copy_kinds()) {
    std::vector<int> d = distances[kind.name];
    std::sort(d.begin(), d.end());
    std::printf(
        "measure duplicates-copies-%s: %zu of %zu join their original (hash distance to it: median %d, "
        "largest %d; at most %d joins)\n",
        kind.name.c_str(), joined[kind.name], d.size(), d[d.size() / 2], d.back(), k_duplicate_max_distance);
  }
  std::printf("goal duplicates-samples: %zu pairs of different photos grouped, of %zu (target 0) %s\n", wrong, pairs,
              bench::verdict(wrong == 0));
  return 0;
}
