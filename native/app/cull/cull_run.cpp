#include "app/cull/cull_run.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <mutex>
#include <utility>

#include "app/cull/cull_session.h"
#include "app/cull/json_number.h"

namespace pictrail::app {

using shell::Json;

namespace {

void send_cull_progress(shell::AppHandle& handle, uint64_t done, uint64_t total) {
  handle.emit("cull-progress", Json::array({done, total}));
}

}  // namespace

std::unique_ptr<AnalysisWorker> init_analysis_worker() {
  auto worker = std::make_unique<AnalysisWorker>();
  auto models = engine::FaceModels::load();
  if (models.ok()) worker->faces.emplace(std::move(*models));
  return worker;
}

void PassProgress::photo_finished() {
  const uint64_t now = done.fetch_add(1) + 1;
  send_cull_progress(handle, now, total);
}

PhotoAnalysis analyse_photo_task(AnalysisWorker& worker, const engine::PreviewCache& cache,
                                 const engine::CatalogEntry& entry, PassProgress& progress) {
  PhotoAnalysis out;
  out.capture_time = entry.capture_time;
  auto preview = engine::get_or_render_preview(cache, entry, engine::k_display_spec);
  if (preview.ok()) {
    // The shared picture is only read, and our reference keeps it alive even if the cache lets it go
    // meanwhile: no copy of five megabytes per photo.
    const engine::Image& image = *preview->pixels;
    out.image = engine::analyze_image(worker.analyzer, image);
    if (worker.faces) {
      auto found = engine::detect_faces_and_eyes(*worker.faces, image);
      if (found.ok()) out.face = std::move(*found);
    }
    progress.photo_finished();
  } else {
    progress.photo_finished();
    out.image = engine::analyze_image(worker.analyzer, engine::filled_image(8, 8, engine::PixelLayout::rgb8, 0));
  }
  return out;
}

std::optional<std::string_view> flag_name(engine::Flag flag) {
  switch (flag) {
    case engine::Flag::soft:
      return "soft";
    case engine::Flag::eyes_closed:
      return "eyes_closed";
    case engine::Flag::exposure:
      return "exposure";
    case engine::Flag::duplicate:
      return "duplicate";
    case engine::Flag::none:
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<engine::BatchItem> batch_items(std::span<const PhotoAnalysis> analyses) {
  std::vector<engine::BatchItem> items;
  items.reserve(analyses.size());
  for (const PhotoAnalysis& analysis : analyses) {
    std::optional<double> face_sharpness;
    if (analysis.face) face_sharpness = analysis.face->face_sharpness;
    items.push_back(engine::BatchItem{analysis.capture_time, face_sharpness, analysis.image,
                                      analysis.face && engine::eyes_closed(*analysis.face)});
  }
  return items;
}

std::vector<CullResult> cull_results_from_verdicts(std::span<const engine::Verdict> verdicts) {
  std::vector<CullResult> results;
  results.reserve(verdicts.size());
  for (size_t i = 0; i < verdicts.size(); ++i) {
    const engine::Verdict& verdict = verdicts[i];
    results.push_back(CullResult{std::to_string(i), flag_name(verdict.flag),
                                 verdict.duplicate_group ? verdict.duplicate_group : verdict.burst, verdict.sharpness});
  }
  return results;
}

Json serialize_cull_result(const CullResult& result) {
  return Json{
      {"id", result.id},
      {"flag", result.flag ? Json(std::string(*result.flag)) : Json(nullptr)},
      {"group", result.group ? Json(*result.group) : Json(nullptr)},
      {"quality", float64_json(result.quality)},
  };
}

Result<std::vector<CullResult>> cull_run(CullState& state, shell::AppHandle& handle) {
  engine::PhotoList photos;
  std::optional<engine::PreviewCache> cache;
  {
    std::lock_guard lock(state.mutex);
    if (!state.session) return Error("no folder open");
    photos = state.session->photos;
    cache = state.session->cache;
  }

  const size_t n = photos->size();
  PassProgress progress{handle, {}, n};
  send_cull_progress(handle, 0, n);

  std::vector<PhotoAnalysis> analyses(n);
  // One worker per thread of the pool that takes part, built when that thread takes its first chunk and
  // used for every chunk it takes after: the face models load a handful of times per pass, not once per
  // chunk, and no more of them live at once than the pool has threads.
  tbb::enumerable_thread_specific<std::unique_ptr<AnalysisWorker>> workers;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n), [&](const tbb::blocked_range<size_t>& chunk) {
    std::unique_ptr<AnalysisWorker>& worker = workers.local();
    if (!worker) worker = init_analysis_worker();
    for (size_t i = chunk.begin(); i != chunk.end(); ++i) {
      analyses[i] = analyse_photo_task(*worker, *cache, (*photos)[i], progress);
    }
  });
  workers.clear();
  engine::release_model_run_memory();

  std::vector<engine::BatchItem> items = batch_items(analyses);
  std::vector<engine::Verdict> verdicts = engine::finalize_batch(items);
  std::vector<CullResult> results = cull_results_from_verdicts(verdicts);
  send_cull_progress(handle, n, n);
  return results;
}

Result<Json> cull_run_command(const Args&, App& app) {
  auto results = cull_run(app.cull_state, app.handle);
  if (!results.ok()) return Error(results.error());
  Json out = Json::array();
  for (const CullResult& result : *results) out.push_back(serialize_cull_result(result));
  return out;
}

}  // namespace pictrail::app
