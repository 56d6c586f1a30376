// A whole analysis of 1,000 display previews, as a suggestion pass runs it: the list is split into chunks
// on the data-parallel pool, each chunk builds its own Analyzer and FaceModels, then analyses its photos
// (analyze_image, then detect_faces_and_eyes). Measured on 1, 2, 4 and all cores; then, on all cores,
// sessions with the runtime's default intra-op pool (one thread per core each) against one thread each.
//
//   bench_analysis_pass [--photos N]
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/analysis.h"
#include "engine/embedded_models.h"
#include "engine/faces.h"
#include "engine/internal/onnx_runtime.h"
#include "previews.h"

using namespace pictrail;
using namespace pictrail::engine;
using Clock = std::chrono::steady_clock;

namespace {

struct Pass {
  double seconds = 0;
  size_t chunks = 0;
  size_t faces = 0;
};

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

Pass run_pass(const std::vector<bench::Preview>& previews, size_t photos, int threads) {
  std::atomic<size_t> chunks{0};
  std::atomic<size_t> faces{0};
  std::vector<ImageAnalysis> results(photos);
  // About four chunks per thread, as a pass over a folder would be split.
  const size_t grain = std::max<size_t>(1, photos / (4 * static_cast<size_t>(threads)));
  tbb::task_arena arena(threads);
  const auto start = Clock::now();
  arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, photos, grain),
        [&](const tbb::blocked_range<size_t>& range) {
          Analyzer analyzer;
          auto models = FaceModels::load();
          chunks.fetch_add(1);
          for (size_t i = range.begin(); i != range.end(); ++i) {
            const Image& image = previews[i % previews.size()].image;
            results[i] = analyze_image(analyzer, image);
            if (models.ok()) {
              auto face = detect_faces_and_eyes(*models, image);
              if (face.ok() && face->face_count > 0) faces.fetch_add(1);
            }
          }
        },
        tbb::simple_partitioner());
  });
  release_model_run_memory();  // as a pass of the application ends
  return {bench::seconds_since(start), chunks.load(), faces.load()};
}

}  // namespace

int main(int argc, char** argv) {
  size_t photos = 1000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--photos") == 0) photos = std::strtoul(argv[i + 1], nullptr, 10);
  }
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const auto previews = bench::display_previews();
  std::printf("%zu display previews (%zu distinct) on up to %d cores\n", photos, previews.size(), cores);

  const int engine_threads = internal::session_intra_op_threads();
  auto report = [&](const char* label, const Pass& p, size_t n) {
    std::printf("  %-44s %7.1f photos/s  (%.2f s, %zu chunks, %zu with faces)\n", label, n / p.seconds, p.seconds,
                p.chunks, p.faces);
  };

  // The intra-op question first: on all cores, default pools against one thread per session. The default
  // pools are so slow that a fifth of the photos tells enough.
  const size_t sample = std::max<size_t>(1, photos / 5);
  internal::set_session_intra_op_threads_for_measurement(0);
  (void)run_pass(previews, std::min<size_t>(photos, 64), cores);  // warm up
  const Pass default_pools = run_pass(previews, sample, cores);
  internal::set_session_intra_op_threads_for_measurement(1);
  const Pass single = run_pass(previews, sample, cores);
  std::printf("%zu photos on %d cores:\n", sample, cores);
  report("sessions with the default intra-op pool", default_pools, sample);
  report("sessions with one intra-op thread", single, sample);
  const double gain = default_pools.seconds / single.seconds;
  std::printf(
      "goal analysis_pass_intra_op: one intra-op thread per session %.2f x as fast as the default pools "
      "(target 1.30 to apply it) %s\n",
      gain, bench::verdict(gain >= 1.30));

  // Then the engine as configured, on 1 to all cores.
  internal::set_session_intra_op_threads_for_measurement(engine_threads);
  std::printf("%zu photos, engine sessions (intra-op threads: %s):\n", photos,
              engine_threads == 0 ? "runtime default" : std::to_string(engine_threads).c_str());
  double one_core = 0;
  double all_cores = 0;
  std::vector<int> counts = {1};
  for (int t = 2; t < cores; t *= 2) counts.push_back(t);
  if (cores > 1) counts.push_back(cores);
  for (int threads : counts) {
    const Pass p = run_pass(previews, photos, threads);
    const std::string label = std::to_string(threads) + (threads == 1 ? " core" : " cores");
    report(label.c_str(), p, photos);
    if (threads == 1) one_core = photos / p.seconds;
    if (threads == cores) all_cores = photos / p.seconds;
  }
  const double scaling = all_cores / (one_core * cores);
  const double bare_one = bare_detector_runs_per_second(1, 100);
  const double bare_all = bare_detector_runs_per_second(cores, 100);
  std::printf("for reference, bare detector runs alone: %.1f runs/s on 1 core, %.1f on %d cores: %.2f of linear\n",
              bare_one, bare_all, cores, bare_all / (bare_one * cores));
  std::printf("goal analysis_pass_rate: %.1f photos/s on %d cores (target: reported) ok\n", all_cores, cores);
  std::printf("goal analysis_pass_scaling: %.2f of linear from 1 to %d cores (target 0.70) %s\n", scaling, cores,
              bench::verdict(scaling >= 0.70));
  return 0;
}
