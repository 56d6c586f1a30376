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
#include "engine/decode_memory.h"
#include "engine/faces.h"
#include "engine/preview_cache.h"
#include "engine/verdict.h"

namespace pictrail::engine {

// The working memory of one worker, at most: its face models' sessions (some 2 MB), the memory a detector
// run works in (16 MB, kept between runs), the detector's input planes (640 x 640 x 3 floats, 4.7 MiB), the
// eye crops, the analyzer's working copy and luma (1.1 MB), and the preview it renders (up to 7.3 MiB for a
// square one, with the decoder's and the resampler's rows).
inline constexpr uint64_t k_analysis_worker_memory = uint64_t{32} << 20;

// What one thread of the parallel analysis keeps for all the photos it takes during a pass; used by that
// thread only.
struct AnalysisWorker {
  DecodeMemory::Lease memory;  // k_analysis_worker_memory of the process's analysis budget
  Analyzer analyzer;
  std::optional<FaceModels> faces;  // absent when the models could not be loaded: no face analysis
};

// A worker with its own analyzer and, when they load, its own face models. First waits for its working
// memory in the process's analysis budget, which the preview caches make room for.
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
// them live at once than the pool has threads, nor than the analysis budget has room for. The models'
// working memory is given back when the pass ends. Runs in a task arena of its own, no larger than the
// caller's: a caller limits the cores by running it inside a smaller one.
//
// `stopped`, when given, is asked before each photo, from the pool's threads: once it answers true, the
// photos not begun are left, those under way finish, and the pass returns no verdicts.
std::vector<Verdict> run_analysis_pass(std::span<const CatalogEntry> photos, const PreviewCache& cache,
                                       const PhotoFinished& finished, const std::function<bool()>& stopped = {});

}  // namespace pictrail::engine
