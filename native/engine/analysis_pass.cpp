#include "engine/analysis_pass.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <utility>

namespace pictrail::engine {

std::unique_ptr<AnalysisWorker> init_analysis_worker() {
  auto worker = std::make_unique<AnalysisWorker>();
  // Never refused: the share is far below the budget.
  if (auto memory = DecodeMemory::analysis().reserve(k_analysis_worker_memory)) worker->memory = std::move(*memory);
  auto models = FaceModels::load();
  if (models.ok()) worker->faces.emplace(std::move(*models));
  return worker;
}

PhotoAnalysis analyse_photo(AnalysisWorker& worker, const PreviewCache& cache, const CatalogEntry& entry, size_t index,
                            const PhotoFinished& finished) {
  PhotoAnalysis out;
  out.capture_time = entry.capture_time;
  auto preview = get_or_render_preview(cache, entry, k_display_spec);
  if (preview.ok()) {
    // The shared picture is only read, and our reference keeps it alive even if the cache lets it go
    // meanwhile: no copy of five megabytes per photo.
    const Image& image = *preview->pixels;
    out.image = analyze_image(worker.analyzer, image);
    if (worker.faces) {
      auto found = detect_faces_and_eyes(*worker.faces, image);
      if (found.ok()) out.face = std::move(*found);
    }
    finished(index);
  } else {
    finished(index);
    out.image = analyze_image(worker.analyzer, filled_image(8, 8, PixelLayout::rgb8, 0));
  }
  return out;
}

std::vector<BatchItem> batch_items(std::span<const PhotoAnalysis> analyses) {
  std::vector<BatchItem> items;
  items.reserve(analyses.size());
  for (const PhotoAnalysis& analysis : analyses) {
    std::optional<double> face_sharpness;
    if (analysis.face) face_sharpness = analysis.face->face_sharpness;
    items.push_back(
        BatchItem{analysis.capture_time, face_sharpness, analysis.image, analysis.face && eyes_closed(*analysis.face)});
  }
  return items;
}

std::vector<Verdict> run_analysis_pass(std::span<const CatalogEntry> photos, const PreviewCache& cache,
                                       const PhotoFinished& finished, const std::function<bool()>& stopped) {
  std::vector<PhotoAnalysis> analyses(photos.size());
  {
    tbb::enumerable_thread_specific<std::unique_ptr<AnalysisWorker>> workers;
    const auto analyse_all = [&] {
      tbb::parallel_for(tbb::blocked_range<size_t>(0, photos.size()), [&](const tbb::blocked_range<size_t>& chunk) {
        std::unique_ptr<AnalysisWorker>& worker = workers.local();
        if (!worker) worker = init_analysis_worker();
        for (size_t i = chunk.begin(); i != chunk.end(); ++i) {
          if (stopped && stopped()) return;
          analyses[i] = analyse_photo(*worker, cache, photos[i], i, finished);
        }
      });
    };
    // No more threads than the budget has workers' shares for: a worker would otherwise wait for a share
    // that the others give back only when the pass ends. An arena of the pass's own, so that none of its
    // threads takes up another pass's photos (and waits there for a share) while this one holds shares.
    const int budgeted =
        static_cast<int>(std::max<uint64_t>(1, DecodeMemory::analysis().budget() / k_analysis_worker_memory));
    tbb::task_arena arena(std::min(budgeted, tbb::this_task_arena::max_concurrency()));
    arena.execute(analyse_all);
  }
  release_model_run_memory();
  if (stopped && stopped()) return {};
  const std::vector<BatchItem> items = batch_items(analyses);
  return finalize_batch(items);
}

}  // namespace pictrail::engine
