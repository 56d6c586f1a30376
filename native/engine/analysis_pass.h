// The suggestion pass's analysis: every photo's display preview (long edge 1600) through the folder's
// preview cache, measured (sharpness, clipping, perceptual hash, faces and eyes) on the process-wide
// data-parallel pool, then grouped and judged: one Verdict per photo, in list order.
//
//   auto verdicts = run_analysis_pass(*photos, cache, [&](size_t) { progress.photo_finished(); });
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/analysis.h"
#include "engine/catalog.h"
#include "engine/faces.h"
#include "engine/preview_cache.h"
#include "engine/verdict.h"

namespace pictrail::engine {

// What one thread of the parallel analysis keeps for all the photos it takes during a pass; used by that
// thread only.
struct AnalysisWorker {
  Analyzer analyzer;
  std::optional<FaceModels> faces;  // absent when the models could not be loaded: no face analysis
};

// A worker with its own analyzer and, when they load, its own face models.
std::unique_ptr<AnalysisWorker> init_analysis_worker();

// One photo's outcome.
struct PhotoAnalysis {
  ImageAnalysis image;
  std::optional<FaceRecord> face;  // absent without models, after a detection error or a failed render
  std::optional<double> capture_time;
};

// Called once for every photo as it finishes, with its index in the list, from the pool's threads: calls
// for different photos may come at once and in any order.
using PhotoFinished = std::function<void(size_t index)>;

// Analyses the photo's display preview (rendered through `cache` when absent), then calls `finished`. A photo
// whose preview cannot be produced is reported finished first, then analysed as a black 8 x 8 picture,
// without faces.
PhotoAnalysis analyse_photo(AnalysisWorker& worker, const PreviewCache& cache, const CatalogEntry& entry, size_t index,
                            const PhotoFinished& finished);

// The BatchItem of each analysis, in the same order; they refer to `analyses`, which must outlive them.
std::vector<BatchItem> batch_items(std::span<const PhotoAnalysis> analyses);

// The whole pass over `photos`. One worker per pool thread that takes part, built at its first chunk and
// used for every chunk it takes after, so the face models load a handful of times per pass and no more of
// them live at once than the pool has threads. The models' working memory is given back when the pass
// ends. Runs in the caller's task arena: a caller limits the cores by running it inside a smaller one.
std::vector<Verdict> run_analysis_pass(std::span<const CatalogEntry> photos, const PreviewCache& cache,
                                       const PhotoFinished& finished);

}  // namespace pictrail::engine
