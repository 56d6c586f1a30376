/*
 * Tests the decoding of detector outputs without running a model. FakeOutputs holds a full set of
 * zeroed outputs for the three strides; a test sets a few cells, takes views and passes them to
 * decode_yunet. The geometry helpers, which work on finished detections, are tested with boxes
 * made directly by box(). Expected values are small enough to work out by hand, and several sit
 * exactly on a threshold.
 */
#include "engine/yunet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace pictrail::engine {
namespace {

// Hand-made detector outputs: all cells empty (score 0) until set.
struct FakeOutputs {
  // Owns the values that the YunetStride spans point to.
  struct Stride {
    int stride;
    std::vector<float> cls, obj, bbox, kps;
  };
  std::vector<Stride> strides;

  // Every list gets its full length, since the decoder stops the program on short cls, bbox or kps
  // lists. An untouched cell scores sqrt(0 * 0) = 0 and stays below the threshold.
  FakeOutputs() {
    for (int s : k_detector_strides) {
      const size_t cells = size_t(k_detector_side / s) * (k_detector_side / s);
      strides.push_back({s, std::vector<float>(cells), std::vector<float>(cells), std::vector<float>(4 * cells),
                         std::vector<float>(10 * cells)});
    }
  }
  // Returns a reference into `strides`, so set() changes the stored lists and not a copy.
  Stride& of(int stride) {
    for (auto& s : strides) {
      if (s.stride == stride) return s;
    }
    throw std::out_of_range("stride");
  }
  // A face in cell (row, column) of `stride`: box offsets b, and landmark j at offset (j/10, j/10 + 0.05).
  void set(int stride, int row, int column, float cls, float obj, std::array<float, 4> b = {0.5f, 0.5f, 0, 0}) {
    Stride& s = of(stride);
    // The same row-major index as in the decoder. Row 2, column 3 of stride 8 is 2 * 80 + 3 = 163,
    // so its box starts at value 652 and its landmarks at 1630.
    const size_t i = size_t(row) * (k_detector_side / stride) + column;
    s.cls[i] = cls;
    s.obj[i] = obj;
    std::copy(b.begin(), b.end(), s.bbox.begin() + 4 * i);
    for (int j = 0; j < 5; ++j) {
      s.kps[10 * i + 2 * j] = j / 10.0f;
      s.kps[10 * i + 2 * j + 1] = j / 10.0f + 0.05f;
    }
  }
  // The views point into this object's vectors: it must outlive them, and later calls of set()
  // show through them.
  std::vector<YunetStride> views() const {
    std::vector<YunetStride> v;
    for (const auto& s : strides) v.push_back({s.stride, s.cls, s.obj, s.bbox, s.kps});
    return v;
  }
};

FaceDetection box(float x1, float y1, float x2, float y2, float score = 1.0f) {
  FaceDetection d;
  d.x1 = x1;
  d.y1 = y1;
  d.x2 = x2;
  d.y2 = y2;
  d.score = score;
  return d;
}

TEST(YunetOutputName, StrideInDecimal) {
  EXPECT_EQ(yunet_output_name("cls", 8), "cls_8");
  EXPECT_EQ(yunet_output_name("kps", 32), "kps_32");
}

TEST(DetectorCopySize, LongEdgeBecomes640) {
  struct Case {
    uint32_t w, h;
    float scale;
    uint32_t cw, ch;
  };
  // The scale comes from the longer side, so the upright 1067 x 1600 photo gets the same 0.4 as
  // the lying one.
  const Case cases[] = {
      {1600, 1067, 0.4f, 640, 427},  // 426.8 rounds up
      {320, 200, 2.0f, 640, 400},    // enlarged
      {640, 640, 1.0f, 640, 640},   {1067, 1600, 0.4f, 427, 640},
      {1, 5000, 0.128f, 1, 640},  // 0.128 rounds to 0, raised to 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const DetectorCopy copy = detector_copy_size(c.w, c.h);
    EXPECT_FLOAT_EQ(copy.scale, c.scale);
    EXPECT_EQ(copy.width, c.cw);
    EXPECT_EQ(copy.height, c.ch);
  }
}

TEST(FaceScore, GeometricMeanOfClampedScores) {
  struct Case {
    std::string name;
    float cls, obj, score;
    bool passes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The scores are square roots of products: 0.9 * 0.6 = 0.54 for the second row, sqrt(1 * 0.49) =
  // 0.7 for the third. The last row holds only while clamp01 turns not-a-number into 0.
  const std::vector<Case> cases = {
      {"0.64 and 0.64 pass", 0.64f, 0.64f, 0.64f, true},        {"0.81 and 0.36 give 0.54", 0.81f, 0.36f, 0.54f, false},
      {"a class above 1 counts as 1", 1.7f, 0.49f, 0.7f, true}, {"negative counts as 0", -0.5f, 1.0f, 0.0f, false},
      {"not a number counts as 0", nan, 1.0f, 0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(face_score(c.cls, c.obj), c.score);
    EXPECT_EQ(face_score(c.cls, c.obj) >= k_face_score_threshold, c.passes);
  }
}

TEST(DecodeYunet, BoxAndLandmarksInImagePixels) {
  FakeOutputs outputs;
  // Stride 8, row 2, column 3: centre ((3 + 0.5) 8, (2 + 0.25) 8) = (28, 18), size (4 x 8, 2 x 8) = 32 x 16.
  outputs.set(8, 2, 3, 0.9f, 0.9f, {0.5f, 0.25f, std::log(4.0f), std::log(2.0f)});
  const auto strides = outputs.views();
  const auto found = decode_yunet(strides, k_face_score_threshold, 0.5f);  // detector copy at half size
  ASSERT_EQ(found.size(), 1u);
  const FaceDetection& d = found[0];
  EXPECT_FLOAT_EQ(d.score, 0.9f);
  EXPECT_FLOAT_EQ(d.x1, 24.0f);  // (28 - 16) / 0.5
  EXPECT_FLOAT_EQ(d.y1, 20.0f);  // (18 - 8) / 0.5
  // The far corner is (28 + 16) / 0.5 = 88 across and (18 + 8) / 0.5 = 52 down.
  EXPECT_FLOAT_EQ(d.x2, 88.0f);
  EXPECT_FLOAT_EQ(d.y2, 52.0f);
  // Landmark j = ((3 + j/10) 8, (2 + j/10 + 0.05) 8) / 0.5.
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(j);
    // The factor 16 is the stride 8 divided by the scale 0.5; landmark 0 lies at (48, 32.8). A
    // tolerance is used because the decoder works in single precision and the expected value in
    // double.
    EXPECT_NEAR(d.landmarks[j].x, (3 + j / 10.0) * 16, 1e-4);
    EXPECT_NEAR(d.landmarks[j].y, (2 + j / 10.0 + 0.05) * 16, 1e-4);
  }
}

TEST(DecodeYunet, ThresholdAndMissingObjectness) {
  FakeOutputs outputs;
  outputs.set(8, 0, 0, 0.64f, 0.64f);  // 0.64: passes
  outputs.set(8, 0, 1, 0.81f, 0.36f);  // 0.54: skipped
  outputs.set(16, 0, 0, 0.36f, 0.0f);  // objectness list cut short below: counts as 1, score 0.6
  outputs.set(16, 0, 1, 0.25f, 0.0f);  // 0.5 with objectness 1: skipped
  auto strides = outputs.views();
  // Index 1 is stride 16, the second entry of k_detector_strides. Emptying the span leaves the
  // stored zeros unread; with them both of its cells would score 0.
  strides[1].obj = {};
  const auto found = decode_yunet(strides, k_face_score_threshold, 1.0f);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_FLOAT_EQ(found[0].score, 0.64f);
  EXPECT_FLOAT_EQ(found[1].score, std::sqrt(0.36f));
  // The decoder skips only scores below the threshold, so this one, right on it, must not come out
  // lower through rounding.
  EXPECT_GE(found[1].score, k_face_score_threshold);
}

TEST(DecodeYunet, SortedByScoreStableOnTies) {
  FakeOutputs outputs;
  // Equal scores keep the decoding order: stride 8 before 16, then rows, then columns.
  outputs.set(16, 0, 0, 0.8f, 0.8f, {0.5f, 0.5f, 0, 0});
  outputs.set(8, 5, 0, 0.8f, 0.8f, {0.5f, 0.5f, 0, 0});
  outputs.set(8, 1, 7, 0.8f, 0.8f, {0.5f, 0.5f, 0, 0});
  // Set in the last stride to be decoded, yet expected first: the score comes before the decoding
  // order.
  outputs.set(32, 3, 3, 0.95f, 0.95f, {0.5f, 0.5f, 0, 0});
  const auto strides = outputs.views();
  const auto found = decode_yunet(strides, k_face_score_threshold, 1.0f);
  ASSERT_EQ(found.size(), 4u);
  // Centres tell the cells apart: ((c + 0.5) s, (r + 0.5) s).
  const float expected_x[] = {3.5f * 32, 7.5f * 8, 0.5f * 8, 0.5f * 16};
  // In order the centres are (112, 112), (60, 12), (4, 44) and (8, 8). The stride 16 cell comes
  // last although it was set first.
  const float expected_y[] = {3.5f * 32, 1.5f * 8, 5.5f * 8, 0.5f * 16};
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ((found[i].x1 + found[i].x2) / 2, expected_x[i]);
    EXPECT_FLOAT_EQ((found[i].y1 + found[i].y2) / 2, expected_y[i]);
  }
}

TEST(BoxIou, Cases) {
  struct Case {
    std::string name;
    FaceDetection a, b;
    float iou;
  };
  // The union is both areas less the shared part: for the inside case 100 + 30 - 30 = 100. In the
  // inverted case the negative sides are cut to 0, so they can't multiply into a positive area.
  const std::vector<Case> cases = {
      {"half overlap: 50 / 150", box(0, 0, 10, 10), box(5, 0, 15, 10), 50.0f / 150.0f},
      {"40 / 160", box(0, 0, 10, 10), box(6, 0, 16, 10), 0.25f},
      {"apart", box(0, 0, 10, 10), box(20, 20, 30, 30), 0.0f},
      {"inside: 30 / 100", box(0, 0, 10, 10), box(0, 0, 3, 10), 0.3f},
      {"empty boxes", box(0, 0, 0, 0), box(0, 0, 0, 0), 0.0f},
      {"inverted box has no area", box(10, 10, 0, 0), box(0, 0, 10, 10), 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(box_iou(c.a, c.b), c.iou);
  }
}

TEST(SuppressOverlaps, AboveThresholdOnly) {
  struct Case {
    std::string name;
    std::vector<FaceDetection> by_score;
    size_t kept;
  };
  // In the fourth case the second box covers 50 / 150 of the first and goes. The third shares 70 /
  // 130 with that dropped box, which would suppress it, but only 20 / 180 with the first.
  const std::vector<Case> cases = {
      {"0.33: the lower one goes", {box(0, 0, 10, 10, 0.9f), box(5, 0, 15, 10, 0.8f)}, 1},
      {"0.25: both stay", {box(0, 0, 10, 10, 0.9f), box(6, 0, 16, 10, 0.8f)}, 2},
      {"exactly 0.3 does not suppress", {box(0, 0, 10, 10, 0.9f), box(0, 0, 3, 10, 0.8f)}, 2},
      // The third overlaps only the suppressed second: it stays.
      {"only kept ones suppress", {box(0, 0, 10, 10), box(5, 0, 15, 10), box(8, 0, 18, 10)}, 2},
      {"none", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kept = suppress_overlaps(c.by_score, k_face_overlap_threshold);
    ASSERT_EQ(kept.size(), c.kept);
    if (!kept.empty()) {
      // The first box meets an empty kept list, so it stays whatever follows; the guard is for the
      // case without boxes.
      EXPECT_EQ(kept[0].x1, c.by_score[0].x1);
    }
  }
}

TEST(SortByArea, LargestFirstStable) {
  // The areas are 100, 400, 100 and 100. The scores all differ and serve as labels that show which
  // box ended up where.
  std::vector<FaceDetection> d = {box(0, 0, 10, 10, 0.9f), box(0, 0, 20, 20, 0.8f), box(50, 50, 60, 60, 0.7f),
                                  box(0, 0, 5, 20, 0.6f)};
  sort_by_area(d);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_FLOAT_EQ(d[0].score, 0.8f);
  EXPECT_FLOAT_EQ(d[1].score, 0.9f);  // area 100, before the later area-100 boxes
  EXPECT_FLOAT_EQ(d[2].score, 0.7f);
  EXPECT_FLOAT_EQ(d[3].score, 0.6f);
}

}  // namespace
}  // namespace pictrail::engine
