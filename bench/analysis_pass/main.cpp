// The suggestion pass's analysis as the product runs it (engine::run_analysis_pass, the function cull_run
// calls), over 1,000 photos whose display previews are already in the folder's cache, as after browsing:
// what it measures is the analysis, not the rendering (bench/cull_pass times a whole pass from the files).
// The cores are limited by running the pass inside a task arena of that many threads.
//
// First the intra-op question: sessions with the runtime's default per-session threads against one thread
// each, in alternating passes on all cores; the engine keeps one thread only when the median clears 1.3.
// Then photos per second on 1, 2, 4 and all cores, each the median of several passes (core counts taking
// turns, so that each sees the same machine), and the bare detector's own scaling, measured between those
// passes: the pass should scale at least as well as the detector alone, its heaviest part, does.
//
//   bench_analysis_pass [--photos N] [--runs R]
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/analysis_pass.h"
#include "engine/embedded_models.h"
#include "engine/internal/onnx_runtime.h"
#include "previews.h"

using namespace pictrail;
using namespace pictrail::engine;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Lowest and highest, to show how much the runs moved.
std::string spread(const std::vector<double>& values, const char* unit) {
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.2f to %.2f%s%s", *lo, *hi, *unit ? " " : "", unit);
  return text;
}

// The machine's own ceiling: bare detector runs on ready tensors, one session per thread, no other work.
double bare_detector_runs_per_second(int threads, int runs_each) {
  std::vector<std::thread> workers;
  const auto start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([runs_each] {
      auto session = internal::make_session(*embedded::models_table().find("/face_detection_yunet_2023mar.onnx"));
      std::vector<float> input(3 * 640 * 640, 100.0f);
      const int64_t shape[] = {1, 3, 640, 640};
      auto tensor = internal::float_tensor(input, shape);
      for (int i = 0; i < runs_each; ++i) (void)internal::run_session(*session, "input", **tensor);
    });
  }
  for (auto& w : workers) w.join();
  return threads * runs_each / bench::seconds_since(start);
}

// Photos that name the previews in the cache, over and over: each lookup of the pass finds its picture.
struct Shoot {
  std::vector<CatalogEntry> photos;
  PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
};

Shoot shoot_of(const std::vector<bench::Preview>& previews, size_t count) {
  Shoot shoot;
  for (size_t i = 0; i < previews.size(); ++i) {
    const auto& image = previews[i].image;
    PreviewImage preview{std::make_shared<const Image>(image), image.width, image.height};
    (void)shoot.cache.get_or_insert("/bench/preview-" + std::to_string(i) + ".jpg", k_display_spec.long_edge,
                                    [&] { return Result<PreviewImage>(preview); });
  }
  shoot.photos.resize(count);
  for (size_t i = 0; i < count; ++i) {
    shoot.photos[i].path = "/bench/preview-" + std::to_string(i % previews.size()) + ".jpg";
  }
  return shoot;
}

// One pass over the first `count` photos on `threads` cores; its wall time in seconds.
double pass_seconds(const Shoot& shoot, size_t count, int threads) {
  std::atomic<size_t> finished{0};
  tbb::task_arena arena(threads);
  const auto start = Clock::now();
  std::vector<Verdict> verdicts;
  arena.execute([&] {
    verdicts = run_analysis_pass(std::span(shoot.photos).first(count), shoot.cache, [&](size_t) { ++finished; });
  });
  const double seconds = bench::seconds_since(start);
  if (finished != count || verdicts.size() != count) {
    std::fprintf(stderr, "bench_analysis_pass: %zu of %zu photos finished\n", finished.load(), count);
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  size_t photos = 1000;
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--photos") == 0) photos = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const auto previews = bench::display_previews();
  const Shoot shoot = shoot_of(previews, photos);
  if (shoot.cache.entry_count() != previews.size()) {
    std::fputs("bench_analysis_pass: the previews do not fit the cache\n", stderr);
    return 1;
  }
  std::printf("%zu photos (%zu distinct display previews, all cached) on up to %d cores, %d runs each\n", photos,
              previews.size(), cores, runs);

  // The intra-op question, on all cores, in alternating passes over a fifth of the photos.
  const int engine_threads = internal::session_intra_op_threads();
  const size_t sample = std::max<size_t>(1, photos / 5);
  internal::set_session_intra_op_threads_for_measurement(1);
  (void)pass_seconds(shoot, std::min<size_t>(sample, 64), cores);  // warm up
  std::vector<double> default_pools, single;
  for (int r = 0; r < std::max(runs, 5); ++r) {
    internal::set_session_intra_op_threads_for_measurement(0);
    default_pools.push_back(pass_seconds(shoot, sample, cores));
    internal::set_session_intra_op_threads_for_measurement(1);
    single.push_back(pass_seconds(shoot, sample, cores));
  }
  internal::set_session_intra_op_threads_for_measurement(engine_threads);
  const double gain = median(default_pools) / median(single);
  const bool one_thread_pays = gain >= 1.30;
  const bool engine_uses_one = engine_threads == 1;
  std::printf("%zu photos on %d cores, %zu alternating passes each:\n", sample, cores, default_pools.size());
  std::printf("  runtime's default per-session threads   median %.2f s (%s)\n", median(default_pools),
              spread(default_pools, "s").c_str());
  std::printf("  one intra-op thread per session          median %.2f s (%s)\n", median(single),
              spread(single, "s").c_str());
  std::printf(
      "goal analysis_pass_intra_op: one intra-op thread %.2f x as fast as the default (%.2f s / %.2f s; "
      "target 1.30 to keep it); the engine uses %s: %s\n",
      gain, median(default_pools), median(single), engine_uses_one ? "one thread" : "the runtime's default",
      bench::verdict(one_thread_pays == engine_uses_one));

  // The engine as configured, on 1 to all cores, core counts taking turns.
  std::vector<int> counts = {1};
  for (int t = 2; t < cores; t *= 2) counts.push_back(t);
  if (cores > 1) counts.push_back(cores);
  // The bare detector's runs take turns with the passes, so that both scalings see the same machine.
  std::vector<std::vector<double>> rates(counts.size());
  std::vector<double> bare_one, bare_all;
  for (int r = 0; r < runs; ++r) {
    for (size_t c = 0; c < counts.size(); ++c) rates[c].push_back(photos / pass_seconds(shoot, photos, counts[c]));
    bare_one.push_back(bare_detector_runs_per_second(1, 100));
    bare_all.push_back(bare_detector_runs_per_second(cores, 100));
  }
  std::printf("%zu photos, engine sessions (intra-op threads: %s), median of %d passes:\n", photos,
              engine_threads == 0 ? "runtime default" : std::to_string(engine_threads).c_str(), runs);
  for (size_t c = 0; c < counts.size(); ++c) {
    const std::string label = std::to_string(counts[c]) + (counts[c] == 1 ? " core" : " cores");
    std::printf("  %-10s %7.1f photos/s (%s)\n", label.c_str(), median(rates[c]), spread(rates[c], "photos/s").c_str());
  }
  const double one_core = median(rates.front());
  const double all_cores = median(rates.back());
  const double scaling = all_cores / (one_core * cores);

  const double bare_scaling = median(bare_all) / (median(bare_one) * cores);
  std::vector<double> bare_scalings;
  for (int r = 0; r < runs; ++r) bare_scalings.push_back(bare_all[r] / (bare_one[r] * cores));
  std::printf("measure analysis_pass_rate: %.1f photos/s on %d cores (median of %d passes, %s)\n", all_cores, cores,
              runs, spread(rates.back(), "photos/s").c_str());
  std::vector<double> scalings;
  for (int r = 0; r < runs; ++r) scalings.push_back(rates.back()[r] / (rates.front()[r] * cores));
  std::printf("  the bare detector: %.1f runs/s on %d cores against %.1f on 1 (%s; %s)\n", median(bare_all), cores,
              median(bare_one), spread(bare_all, "runs/s").c_str(), spread(bare_one, "runs/s").c_str());
  std::printf(
      "goal analysis_pass_scaling: %.2f of linear from 1 to %d cores (%.1f photos/s on %d against %.1f on 1; runs "
      "%s) against the bare detector's own %.2f (runs %s) (target at least the detector's) %s\n",
      scaling, cores, all_cores, cores, one_core, spread(scalings, "").c_str(), bare_scaling,
      spread(bare_scalings, "").c_str(), bench::verdict(scaling >= bare_scaling));
  return 0;
}
