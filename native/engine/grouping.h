// Near-duplicate groups and bursts over the photos of one suggestion pass.
//
// Both groupings take the photos in list order (one entry per photo) and answer one optional group number
// per photo, at the photo's position. Numbers start at 0 and go only to groups of two or more photos.
// Capture times are seconds since 1970; a time that is not a number counts as no time at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/perceptual_hash.h"

namespace pictrail::engine {

using GroupNumbers = std::vector<std::optional<uint64_t>>;

// A photo joins a near-duplicate group when its hash is at most this many bits from the group's first
// photo, and its capture time at most k_duplicate_window_seconds after the group's latest timed member.
inline constexpr int k_duplicate_max_distance = 6;
inline constexpr double k_duplicate_window_seconds = 30.0;
// Neighbouring shots at most this far apart belong to one burst.
inline constexpr double k_burst_gap_seconds = 2.0;

// Number of differing bits over the bytes both hashes have.
int hamming_distance(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Walks the timed photos by capture time (ties in list order), then the untimed ones in list order; each
// joins the closest qualifying group (the one opened first on equal distances) or opens its own. The hash is
// always compared with the group's first photo; the time window runs from its latest timed member.
// `hashes` and `times` have one entry per photo.
GroupNumbers group_near_duplicates(std::span<const PerceptualHash> hashes,
                                   std::span<const std::optional<double>> times);

// Chains photos whose capture times follow each other within k_burst_gap_seconds. Untimed photos are never
// part of a burst. Bursts are numbered in the order of their first photo in the list.
GroupNumbers group_bursts(std::span<const std::optional<double>> times);

// Positions of the photos that have a capture time, ascending.
std::vector<size_t> timed_indices(std::span<const std::optional<double>> times);

// Every position's root in the forest `parents`, found with path halving (which shortens `parents`).
std::vector<size_t> union_find_roots(std::vector<size_t>& parents);

// One burst number per position: positions whose root has two or more members (`sizes`, indexed by root)
// get the root's number, given in the order the roots are first met.
GroupNumbers burst_ids(std::span<const size_t> roots, std::span<const size_t> sizes);

}  // namespace pictrail::engine
