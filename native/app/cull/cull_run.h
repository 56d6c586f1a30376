// cull_run: the suggestion pass over the open folder. Every photo's display preview is analysed (sharpness,
// clipping, perceptual hash, faces and eyes) on the process-wide data-parallel pool, near-duplicates and
// bursts are grouped, and each photo gets a flag, a group number and a quality value, keyed by its id.
//
// Progress goes to the page as "cull-progress" [done, total]: [0, n] first, then one event for each done
// value 1..n as photos finish (from the pool's threads, so possibly out of order), then [n, n] at the end:
// n + 2 events in all.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/args.h"
#include "app/cull/cull_state.h"
#include "base/result.h"
#include "engine/analysis.h"
#include "engine/catalog.h"
#include "engine/faces.h"
#include "engine/preview_cache.h"
#include "engine/verdict.h"
#include "shell/shell.h"

namespace pictrail::app {

// What one thread of the parallel analysis keeps for all the photos it takes during a pass; used by that
// thread only.
struct AnalysisWorker {
  engine::Analyzer analyzer;
  std::optional<engine::FaceModels> faces;  // absent when the models could not be loaded: no face analysis
};

// A worker with its own analyzer and, when they load, its own face models.
std::unique_ptr<AnalysisWorker> init_analysis_worker();

// One photo's outcome.
struct PhotoAnalysis {
  engine::ImageAnalysis image;
  std::optional<engine::FaceRecord> face;  // absent without models, after a detection error or a failed render
  std::optional<double> capture_time;
};

// The counter and the page of one pass: every finished photo takes the next done value and sends it.
struct PassProgress {
  shell::AppHandle& handle;
  std::atomic<uint64_t> done{0};
  uint64_t total = 0;
  void photo_finished();
};

// Analyses the photo's display preview (rendered through `cache` when absent). A photo whose preview cannot
// be produced is analysed as a black 8 x 8 picture, without faces.
PhotoAnalysis analyse_photo_task(AnalysisWorker& worker, const engine::PreviewCache& cache,
                                 const engine::CatalogEntry& entry, PassProgress& progress);

struct CullResult {
  std::string id;                        // the photo's index in decimal
  std::optional<std::string_view> flag;  // flag_name of the verdict's flag
  std::optional<uint64_t> group;         // the duplicate group, else the burst
  double quality = 0.0;                  // the sharpness the verdict used
};

// "soft", "eyes_closed", "exposure", "duplicate"; none for no flag.
std::optional<std::string_view> flag_name(engine::Flag flag);

// The BatchItem of each analysis, in the same order; they refer to `analyses`, which must outlive them.
std::vector<engine::BatchItem> batch_items(std::span<const PhotoAnalysis> analyses);

std::vector<CullResult> cull_results_from_verdicts(std::span<const engine::Verdict> verdicts);

// {id, flag, group, quality}, in that order; a quality that is not finite is null.
shell::Json serialize_cull_result(const CullResult& result);

// The whole pass over the open folder. Fails with "no folder open" (and sends nothing) without one.
Result<std::vector<CullResult>> cull_run(CullState& state, shell::AppHandle& handle);

// The command body of the dispatcher's table.
Result<shell::Json> cull_run_command(const Args& args, App& app);

}  // namespace pictrail::app
