// Decoding of the YuNet face detector's outputs: candidate faces from the per-cell scores, boxes and
// landmarks of its three strides, overlap suppression and the order by size.
//
// The detector sees a 640 x 640 square with the photo, scaled so its long edge is 640, at the top left.
// For a stride s the grid has n = 640 / s cells a side; cell i = row * n + column. Its outputs per stride
// are "cls_<s>" and "obj_<s>" (one sigmoid score per cell), "bbox_<s>" (4 per cell) and "kps_<s>" (10 per
// cell: five landmarks, of which the first two are the eyes, on the image's left and right).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pictrail::engine {

inline constexpr int k_detector_side = 640;
inline constexpr std::array<int, 3> k_detector_strides = {8, 16, 32};
inline constexpr float k_face_score_threshold = 0.6f;
inline constexpr float k_face_overlap_threshold = 0.3f;

struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

// One candidate face, in pixels of the image given to the detector.
struct FaceDetection {
  std::array<Point, 5> landmarks;  // 0 and 1: the eyes
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
  float score = 0.0f;
};

// The four outputs of one stride, as float lists in row-major order.
struct YunetStride {
  int stride = 0;
  std::span<const float> cls;   // N values
  std::span<const float> obj;   // up to N values; missing ones count as 1
  std::span<const float> bbox;  // 4 N values
  std::span<const float> kps;   // 10 N values
};

// Name of a detector output: "cls_8", "kps_32", ...
std::string yunet_output_name(std::string_view kind, int stride);

// Size of the detector's copy of a width x height image: round(s * side) with s = 640 / long edge, in
// single precision, clamped to 1..640. Images smaller than 640 are enlarged.
struct DetectorCopy {
  float scale = 0.0f;
  uint32_t width = 0;
  uint32_t height = 0;
};
DetectorCopy detector_copy_size(uint32_t width, uint32_t height);

// sqrt(clamp01(cls) * clamp01(obj)), single precision.
float face_score(float cls, float obj);

// Appends the cells of one stride that score at least `score_threshold`, in cell order, with coordinates
// divided by `scale` (detector pixels to image pixels). Outputs shorter than the grid needs (other than
// obj) end the program: the embedded model always provides them.
void decode_yunet_stride(const YunetStride& outputs, float score_threshold, float scale,
                         std::vector<FaceDetection>& out);

// Decodes the strides in the order given, then sorts by score, highest first (stable: equal scores keep
// the decoding order).
std::vector<FaceDetection> decode_yunet(std::span<const YunetStride> strides, float score_threshold, float scale);

// max(0, x2 - x1) * max(0, y2 - y1).
float box_area(const FaceDetection& d);
// Intersection over union of two boxes; 0 when the union is 0 or less.
float box_iou(const FaceDetection& a, const FaceDetection& b);

// Keeps, in the given order, each detection whose overlap with every one already kept is at most
// `threshold` (an overlap of exactly the threshold does not suppress).
std::vector<FaceDetection> suppress_overlaps(std::span<const FaceDetection> by_score, float threshold);

// Largest box first; equal areas keep their order.
void sort_by_area(std::vector<FaceDetection>& detections);

}  // namespace pictrail::engine
