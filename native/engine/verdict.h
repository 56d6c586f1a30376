// The verdict of every photo of a suggestion pass: groups, bursts and at most one flag each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/analysis.h"
#include "engine/grouping.h"

namespace pictrail::engine {

enum class Flag : uint8_t {
  soft = 0,
  eyes_closed = 1,
  exposure = 2,
  duplicate = 3,
  none = 255,
};

// The reason shown for a flag ("Looks soft or out of focus", ...); none for Flag::none.
std::optional<std::string_view> flag_reason(Flag flag);

// One photo's measurements, in photo-list order.
struct BatchItem {
  std::optional<double> capture_time;    // seconds since 1970
  std::optional<double> face_sharpness;  // of the largest face, when one was found
  const ImageAnalysis& analysis;         // must outlive finalize_batch
  bool eyes_closed = false;              // the larger eye score is present and below 0.5
};

struct Verdict {
  std::optional<double> score;  // soft: max(0, 1 - sharpness / 22); exposure: the clipped share
  std::optional<uint64_t> duplicate_group;
  std::optional<uint64_t> burst;
  std::optional<std::string_view> reason;  // flag_reason(flag)
  double sharpness = 0.0;                  // face sharpness when present, else the whole image's
  Flag flag = Flag::none;
};

// Groups the batch and judges every photo; the verdicts come in the order of `items`.
std::vector<Verdict> finalize_batch(std::span<const BatchItem> items);

std::vector<PerceptualHash> collect_hashes(std::span<const BatchItem> items);

// One verdict_for per item, with the item's entries of the two number lists (one entry per item each).
std::vector<Verdict> collect_verdicts(std::span<const BatchItem> items, const GroupNumbers& duplicate_groups,
                                      const GroupNumbers& bursts);

// The first rule that applies decides: eyes closed, or soft (sharpness below 22); then clipped exposure;
// then being in a near-duplicate group; else no flag. Being in a burst never flags a photo.
Verdict verdict_for(const BatchItem& item, std::optional<uint64_t> duplicate_group, std::optional<uint64_t> burst);

}  // namespace pictrail::engine
