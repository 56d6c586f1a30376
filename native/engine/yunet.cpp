/*
 * Turns raw detector outputs into face boxes in image pixels. decode_yunet walks the grid of each
 * stride, keeps the cells that score high enough and sorts them by score. suppress_overlaps relies
 * on that order, since of two overlapping boxes it keeps the one it meets first. sort_by_area
 * replaces the order by score with one by size, so it belongs after the suppression.
 */
#include "engine/yunet.h"

#include <algorithm>
#include <cmath>

#include "base/fatal_stop.h"

namespace pictrail::engine {
namespace {

// The argument order matters: std::max returns its first argument when the comparison fails, so
// not-a-number becomes 0. With the arguments swapped it would pass through.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// round(v), half away from zero, as an unsigned size: not-a-number and negatives give 0, then 1..640.
uint32_t detector_side(float v) {
  const float r = std::round(v);
  // Written as a negated test so that not-a-number, which fails every comparison, ends up here
  // too.
  if (!(r > 0.0f)) return 1;
  // Capped before the cast, because converting a float too large for the integer type is
  // undefined.
  return static_cast<uint32_t>(std::min(r, static_cast<float>(k_detector_side)));
}

}  // namespace

std::string yunet_output_name(std::string_view kind, int stride) {
  return std::string(kind) + "_" + std::to_string(stride);
}

DetectorCopy detector_copy_size(uint32_t width, uint32_t height) {
  const float scale = static_cast<float>(k_detector_side) / static_cast<float>(std::max(width, height));
  return {scale, detector_side(scale * static_cast<float>(width)), detector_side(scale * static_cast<float>(height))};
}

float face_score(float cls, float obj) { return std::sqrt(clamp01(cls) * clamp01(obj)); }

void decode_yunet_stride(const YunetStride& outputs, float score_threshold, float scale,
                         std::vector<FaceDetection>& out) {
  const int s = outputs.stride;
  const size_t n = static_cast<size_t>(k_detector_side / s);
  const size_t cells = n * n;
  // Checked once here so that the loops can index without tests. Stride 8 has 80 x 80 = 6400 cells
  // and so needs 25600 box values and 64000 landmark values.
  if (outputs.cls.size() < cells || outputs.bbox.size() < 4 * cells || outputs.kps.size() < 10 * cells) {
    fatal_stop("yunet outputs of stride " + std::to_string(s) + " are shorter than its grid");
  }
  const float fs = static_cast<float>(s);
  for (size_t r = 0; r < n; ++r) {
    for (size_t c = 0; c < n; ++c) {
      const size_t i = r * n + c;
      const float obj = i < outputs.obj.size() ? outputs.obj[i] : 1.0f;
      const float score = face_score(outputs.cls[i], obj);
      if (score < score_threshold) continue;
      const float fc = static_cast<float>(c);
      const float fr = static_cast<float>(r);
      const float* b = outputs.bbox.data() + 4 * i;
      // Centres are offsets from the cell's top left corner, in units of the stride. Sizes are
      // logarithms in the same units: 0 means one stride wide, and the exponential can't give a
      // negative size.
      const float cx = (fc + b[0]) * fs;
      const float cy = (fr + b[1]) * fs;
      const float w = std::exp(b[2]) * fs;
      const float h = std::exp(b[3]) * fs;
      FaceDetection d;
      d.x1 = cx - w / 2.0f;
      d.y1 = cy - h / 2.0f;
      d.x2 = d.x1 + w;
      d.y2 = d.y1 + h;
      const float* k = outputs.kps.data() + 10 * i;
      for (size_t j = 0; j < 5; ++j) {
        // Landmarks are scaled at once, while the box stays in detector pixels until its corners
        // are complete.
        d.landmarks[j] = {(fc + k[2 * j]) * fs / scale, (fr + k[2 * j + 1]) * fs / scale};
      }
      d.x1 /= scale;
      d.y1 /= scale;
      d.x2 /= scale;
      d.y2 /= scale;
      d.score = score;
      out.push_back(d);
    }
  }
}

std::vector<FaceDetection> decode_yunet(std::span<const YunetStride> strides, float score_threshold, float scale) {
  std::vector<FaceDetection> detections;
  for (const auto& stride : strides) decode_yunet_stride(stride, score_threshold, scale, detections);
  std::stable_sort(detections.begin(), detections.end(),
                   [](const FaceDetection& a, const FaceDetection& b) { return a.score > b.score; });
  return detections;
}

float box_area(const FaceDetection& d) { return std::max(0.0f, d.x2 - d.x1) * std::max(0.0f, d.y2 - d.y1); }

float box_iou(const FaceDetection& a, const FaceDetection& b) {
  const float iw = std::max(0.0f, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
  const float ih = std::max(0.0f, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
  const float intersection = iw * ih;
  const float union_area = box_area(a) + box_area(b) - intersection;
  // Two empty boxes have a union of 0; returning here avoids 0 / 0. The negated test also catches
  // a union that is not a number.
  if (!(union_area > 0.0f)) return 0.0f;
  return intersection / union_area;
}

std::vector<FaceDetection> suppress_overlaps(std::span<const FaceDetection> by_score, float threshold) {
  std::vector<FaceDetection> kept;
  for (const auto& candidate : by_score) {
    // Compared with kept boxes only: a box that was itself dropped can't suppress a later one.
    const bool overlaps = std::any_of(kept.begin(), kept.end(),
                                      [&](const FaceDetection& k) { return box_iou(candidate, k) > threshold; });
    if (!overlaps) kept.push_back(candidate);
  }
  return kept;
}

void sort_by_area(std::vector<FaceDetection>& detections) {
  std::stable_sort(detections.begin(), detections.end(),
                   [](const FaceDetection& a, const FaceDetection& b) { return box_area(a) > box_area(b); });
}

}  // namespace pictrail::engine
