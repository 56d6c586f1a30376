/*
 * Sorts photos into groups in two independent ways: by hash distance together with capture time,
 * and by capture time alone. Both walk the photos in time order but store list positions, so their
 * answers line up with the caller's list. The near-duplicate pass is greedy: it visits each photo
 * once, compares it with the groups opened so far and never moves it later. The burst pass links
 * neighbours in time in a parent forest, then flattens it to roots, counts members per root and
 * only after that hands out numbers.
 */
#include "engine/grouping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace pictrail::engine {
namespace {

// A time that is not a number would break the sort orders below; it carries no usable moment anyway.
std::optional<double> usable(const std::optional<double>& time) {
  if (time && !std::isnan(*time)) return time;
  return std::nullopt;
}

struct DuplicateGroup {
  std::optional<double> last_time;  // capture time of the latest timed member
  std::vector<size_t> members;      // positions, in joining order
  size_t representative;            // the photo that opened the group; never changes
};

// Positions sorted by capture time, ties and untimed photos in list order, untimed ones last.
std::vector<size_t> walk_order(std::span<const std::optional<double>> times) {
  std::vector<size_t> order(times.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Two untimed photos compare as equal, which a stable sort needs to keep them in list order.
  // Times {none, 5, 3} give the order 2, 1, 0.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto ta = usable(times[a]);
    const auto tb = usable(times[b]);
    if (ta && tb) return *ta < *tb;
    return ta.has_value() && !tb.has_value();
  });
  return order;
}

size_t find_root(std::vector<size_t>& parents, size_t x) {
  while (parents[x] != x) {
    // Pointing x at its grandparent halves the path for later searches: from 3, the chain 3 -> 2
    // -> 1 -> 0 becomes 3 -> 1 -> 0. A root is its own parent, so the step cannot go past it.
    parents[x] = parents[parents[x]];
    x = parents[x];
  }
  return x;
}

}  // namespace

int hamming_distance(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  int bits = 0;
  // The XOR is promoted to int, and std::popcount accepts unsigned types only.
  for (size_t i = 0; i < n; ++i) bits += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
  return bits;
}

GroupNumbers group_near_duplicates(std::span<const PerceptualHash> hashes,
                                   std::span<const std::optional<double>> times) {
  const size_t n = std::min(hashes.size(), times.size());
  std::vector<DuplicateGroup> groups;
  for (size_t p : walk_order(times.first(n))) {
    const auto t = usable(times[p]);
    DuplicateGroup* best = nullptr;
    // Starting one above the limit lets the strict comparison below enforce it too: distance 6
    // beats 7 and joins, distance 7 does not and leaves best null.
    int best_distance = k_duplicate_max_distance + 1;
    for (auto& group : groups) {
      // Timed photos arrive in ascending order, so the difference needs no absolute value. When
      // either side has no time, the hash alone decides.
      const bool in_window = !t || !group.last_time || *t - *group.last_time <= k_duplicate_window_seconds;
      if (!in_window) continue;
      const int distance = hamming_distance(hashes[p], hashes[group.representative]);
      // Strictly smaller: on equal distances the group opened first keeps the photo.
      if (distance < best_distance) {
        best = &group;
        best_distance = distance;
      }
    }
    if (best) {
      best->members.push_back(p);
      if (t) best->last_time = t;
    } else {
      // Growing the vector may move the groups, but best is null here and is looked up afresh for
      // the next photo.
      groups.push_back(DuplicateGroup{t, {p}, p});
    }
  }

  GroupNumbers numbers(n);
  uint64_t next = 0;
  for (const auto& group : groups) {
    // Skipped groups use up no number: sizes 1, 3, 2 give none, 0, 1.
    if (group.members.size() < 2) continue;
    for (size_t member : group.members) numbers[member] = next;
    ++next;
  }
  return numbers;
}

std::vector<size_t> timed_indices(std::span<const std::optional<double>> times) {
  std::vector<size_t> indices;
  for (size_t i = 0; i < times.size(); ++i) {
    if (usable(times[i])) indices.push_back(i);
  }
  return indices;
}

std::vector<size_t> union_find_roots(std::vector<size_t>& parents) {
  std::vector<size_t> roots(parents.size());
  for (size_t i = 0; i < parents.size(); ++i) roots[i] = find_root(parents, i);
  return roots;
}

GroupNumbers burst_ids(std::span<const size_t> roots, std::span<const size_t> sizes) {
  GroupNumbers numbers(roots.size());
  std::vector<std::optional<uint64_t>> root_number(sizes.size());
  uint64_t next = 0;
  for (size_t i = 0; i < roots.size(); ++i) {
    const size_t root = roots[i];
    // An untimed photo is never linked, so it stays its own root with size 1 and gets no number
    // here. Each root must be a valid index into sizes.
    if (sizes[root] < 2) continue;
    if (!root_number[root]) root_number[root] = next++;
    numbers[i] = root_number[root];
  }
  return numbers;
}

GroupNumbers group_bursts(std::span<const std::optional<double>> times) {
  const size_t n = times.size();
  std::vector<size_t> timed = timed_indices(times);
  // Dereferencing is valid because timed_indices kept only positions that hold a real time.
  std::stable_sort(timed.begin(), timed.end(), [&](size_t a, size_t b) { return *times[a] < *times[b]; });

  std::vector<size_t> parents(n);
  std::iota(parents.begin(), parents.end(), size_t{0});
  for (size_t k = 1; k < timed.size(); ++k) {
    const size_t a = timed[k - 1];
    const size_t b = timed[k];
    if (*times[b] - *times[a] > k_burst_gap_seconds) continue;
    const size_t root_a = find_root(parents, a);
    const size_t root_b = find_root(parents, b);
    // The earlier chain is hung under the later shot, so a burst's root is its last shot in time.
    // That does not affect the numbering, which follows list positions.
    if (root_a != root_b) parents[root_a] = root_b;
  }

  const std::vector<size_t> roots = union_find_roots(parents);
  std::vector<size_t> sizes(n, 0);
  for (size_t root : roots) ++sizes[root];
  return burst_ids(roots, sizes);
}

}  // namespace pictrail::engine
