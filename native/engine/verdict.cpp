/*
 * Turns the measurements of a batch of photos into one verdict each. finalize_batch copies hashes
 * and capture times into lists parallel to the items, passes them to the grouping functions, and
 * collect_verdicts then gives each item its two group numbers for verdict_for to judge. Index i
 * means the same photo in every one of these lists, so no step may drop or reorder entries.
 */
#include "engine/verdict.h"

#include <algorithm>

namespace pictrail::engine {

std::optional<std::string_view> flag_reason(Flag flag) {
  switch (flag) {
    case Flag::soft:
      return "Looks soft or out of focus";
    case Flag::eyes_closed:
      return "Subject's eyes are closed";
    case Flag::exposure:
      return "Highlights or shadows are clipped";
    case Flag::duplicate:
      return "Near-identical to other shots";
    case Flag::none:
      break;
  }
  return std::nullopt;
}

std::vector<PerceptualHash> collect_hashes(std::span<const BatchItem> items) {
  std::vector<PerceptualHash> hashes;
  hashes.reserve(items.size());
  for (const auto& item : items) hashes.push_back(item.analysis.hash);
  return hashes;
}

Verdict verdict_for(const BatchItem& item, std::optional<uint64_t> duplicate_group, std::optional<uint64_t> burst) {
  Verdict verdict;
  verdict.duplicate_group = duplicate_group;
  verdict.burst = burst;
  // A face, when there is one, decides how sharp the photo is: a sharp face in a blurred scene is fine.
  const double s = item.face_sharpness.value_or(item.analysis.sharpness);
  verdict.sharpness = s;
  if (s < k_soft_sharpness || item.eyes_closed) {
    // Closed eyes win over softness and carry no score, even when the photo is soft as well.
    if (item.eyes_closed) {
      verdict.flag = Flag::eyes_closed;
    } else {
      verdict.flag = Flag::soft;
      verdict.score = std::max(0.0, 1.0 - s / k_soft_sharpness);
    }
  } else if (item.analysis.clip_share) {
    // Being present is enough here: the size of the share is not compared with a limit.
    verdict.flag = Flag::exposure;
    verdict.score = item.analysis.clip_share;
  } else if (duplicate_group) {
    // The optional is tested, not the number in it, so group 0 counts as a group.
    verdict.flag = Flag::duplicate;
  }
  verdict.reason = flag_reason(verdict.flag);
  return verdict;
}

std::vector<Verdict> collect_verdicts(std::span<const BatchItem> items, const GroupNumbers& duplicate_groups,
                                      const GroupNumbers& bursts) {
  std::vector<Verdict> verdicts;
  verdicts.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // An item past the end of a number list is judged as belonging to no group.
    verdicts.push_back(verdict_for(items[i], i < duplicate_groups.size() ? duplicate_groups[i] : std::nullopt,
                                   i < bursts.size() ? bursts[i] : std::nullopt));
  }
  return verdicts;
}

std::vector<Verdict> finalize_batch(std::span<const BatchItem> items) {
  const std::vector<PerceptualHash> hashes = collect_hashes(items);
  std::vector<std::optional<double>> times;
  times.reserve(items.size());
  // Untimed photos are added as empty entries; skipping them would shift the times against the
  // hashes.
  for (const auto& item : items) times.push_back(item.capture_time);
  const GroupNumbers duplicate_groups = group_near_duplicates(hashes, times);
  const GroupNumbers bursts = group_bursts(times);
  return collect_verdicts(items, duplicate_groups, bursts);
}

}  // namespace pictrail::engine
