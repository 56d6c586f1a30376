#include "engine/analysis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/grouping.h"
#include "engine/internal/vector_kernels.h"
#include "engine/testing/fixture_images.h"
#include "engine/testing/photo_copies.h"

namespace pictrail::engine {
namespace {

constexpr PerceptualHash k_black_hash = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr PerceptualHash k_uniform_hash = {0x01, 0, 0, 0, 0, 0, 0, 0};

// A grey RGB image from rows of grey values (grey stays itself through the luma conversion).
Image grey_rgb(const std::vector<std::vector<uint8_t>>& rows) {
  Image image(static_cast<uint32_t>(rows.empty() ? 0 : rows[0].size()), static_cast<uint32_t>(rows.size()),
              PixelLayout::rgb8);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) std::memset(image.row(y) + 3 * x, rows[y][x], 3);
  }
  return image;
}

// One row: `count` pixels of `value`, then `rest` pixels of mid grey.
Image row_with(uint8_t value, uint32_t count, uint32_t rest) {
  std::vector<uint8_t> row(count, value);
  row.insert(row.end(), rest, 128);
  return grey_rgb({row});
}

struct AnalysisCase {
  std::string name;
  Image image;
  std::optional<double> sharpness;  // checked when given
  std::optional<double> soft_score;
  std::optional<double> clip_share;
  std::optional<PerceptualHash> hash;  // checked when given
  uint32_t width, height;              // of the working copy
};

TEST(AnalyzeImage, EdgeCases) {
  Image half(8, 8, PixelLayout::rgb8);
  for (uint32_t y = 0; y < 8; ++y) std::memset(half.row(y), y < 4 ? 0 : 255, half.stride());

  std::vector<AnalysisCase> cases;
  cases.push_back(
      {"black 8 x 8 (the fallback)", filled_image(8, 8, PixelLayout::rgb8, 0), 0, 1.0, 1.0, k_black_hash, 8, 8});
  cases.push_back({"1 x 1", filled_image(1, 1, PixelLayout::rgb8, 128), 0, 1.0, {}, k_uniform_hash, 1, 1});
  for (uint8_t grey : {1, 5, 6, 128, 249, 250, 255}) {
    const bool clipped = grey <= 5 || grey >= 250;
    cases.push_back({"uniform grey " + std::to_string(grey), filled_image(12, 9, PixelLayout::rgb8, grey), 0, 1.0,
                     clipped ? std::optional(1.0) : std::nullopt, k_uniform_hash, 12, 9});
  }
  // L = 4, 2, 2, -8: variance exactly 22.
  cases.push_back({"sharpness exactly 22 is not soft", grey_rgb({{100, 101}, {101, 103}}), 22.0, {}, {}, {}, 2, 2});
  cases.push_back({"7 dark of 20 is exactly 0.35", row_with(0, 7, 13), {}, std::nullopt, 0.35, {}, 20, 1});
  cases.push_back({"6 dark of 20 is not clipped", row_with(0, 6, 14), {}, {}, {}, {}, 20, 1});
  cases.push_back({"luma 5 is dark", row_with(5, 4, 6), {}, {}, 0.4, {}, 10, 1});
  cases.push_back({"luma 6 is not dark", row_with(6, 4, 6), {}, {}, {}, {}, 10, 1});
  cases.push_back({"luma 249 is not bright", row_with(249, 4, 6), {}, {}, {}, {}, 10, 1});
  cases.push_back({"luma 250 is bright", row_with(250, 4, 6), {}, {}, 0.4, {}, 10, 1});
  // Rows 3 and 4 see the edge: L = 255 and -255 on 16 of 64 pixels.
  cases.push_back({"half black, half white", std::move(half), 16256.25, {}, 0.5, {}, 8, 8});
  cases.push_back(
      {"grey layout is converted", filled_image(3, 3, PixelLayout::gray8, 0), 0, 1.0, 1.0, k_black_hash, 3, 3});
  cases.push_back({"empty", Image{}, 0, {}, {}, k_black_hash, 0, 0});
  cases.push_back({"640 x 480 is not resampled",
                   filled_image(640, 480, PixelLayout::rgb8, 77),
                   0,
                   1.0,
                   {},
                   k_uniform_hash,
                   640,
                   480});
  cases.push_back({"641 x 481 becomes 640 x 480",
                   filled_image(641, 481, PixelLayout::rgb8, 77),
                   0,
                   1.0,
                   {},
                   k_uniform_hash,
                   640,
                   480});
  cases.push_back({"a 1600 x 1067 preview becomes 640 x 427",
                   filled_image(1600, 1067, PixelLayout::rgb8, 200),
                   0,
                   1.0,
                   {},
                   k_uniform_hash,
                   640,
                   427});
  cases.push_back({"6000 x 4000 becomes 640 x 427", filled_image(6000, 4000, PixelLayout::rgb8, 3), 0, 1.0, 1.0,
                   k_uniform_hash, 640, 427});

  Analyzer analyzer;  // one for all: its buffers must not leak from one photo into the next
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageAnalysis a = analyze_image(analyzer, c.image);
    if (c.sharpness) {
      EXPECT_DOUBLE_EQ(a.sharpness, *c.sharpness);
    }
    EXPECT_EQ(a.soft_score, c.soft_score);
    EXPECT_EQ(a.clip_share, c.clip_share);
    if (c.hash) {
      EXPECT_EQ(a.hash, *c.hash);
    }
    EXPECT_EQ(a.analysed_width, c.width);
    EXPECT_EQ(a.analysed_height, c.height);
  }
}

TEST(AnalyzeImage, ClippedShareCountsEveryPixelOfALargePicture) {
  // 400 x 300 = 120,000 pixels (analysed unscaled): exactly 35 % of them at the edge of a class, spread over
  // the whole picture, or one fewer; the others just outside it. Counted alike by the vector and plain code.
  struct Case {
    std::string name;
    uint8_t inside, outside;
    size_t count;
    std::optional<double> share;
  };
  const std::vector<Case> cases = {{"luma 5 is dark", 5, 6, 42000, 0.35},
                                   {"one fewer dark is not clipped", 5, 6, 41999, std::nullopt},
                                   {"luma 250 is bright", 250, 249, 42000, 0.35},
                                   {"one fewer bright is not clipped", 250, 249, 41999, std::nullopt}};
  Analyzer analyzer;
  for (const Case& c : cases) {
    Image image = filled_image(400, 300, PixelLayout::rgb8, c.outside);
    const size_t n = size_t{image.width} * image.height;
    for (size_t i = 0; i < c.count; ++i) std::memset(image.pixels.data() + 3 * (i * n / c.count), c.inside, 3);
    for (bool vector : {true, false}) {
      SCOPED_TRACE(c.name + (vector ? "" : ", plain code"));
      internal::use_vector_kernels(vector);
      const ImageAnalysis a = analyze_image(analyzer, image);
      EXPECT_EQ(a.clip_share, c.share);
    }
    internal::use_vector_kernels(true);
  }
}

TEST(AnalyzeImage, SoftScoreFallsWithSharpness) {
  Analyzer analyzer;
  // Two pixels wide: L = +-2 (q - p), variance 4 (q - p)^2: 4 and 16 are soft, 36 is not.
  const struct {
    uint8_t q;
    std::optional<double> soft;
  } cases[] = {{101, 1.0 - 4.0 / 22.0}, {102, 1.0 - 16.0 / 22.0}, {103, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    const ImageAnalysis a = analyze_image(analyzer, grey_rgb({{100, c.q}}));
    ASSERT_EQ(a.soft_score.has_value(), c.soft.has_value());
    if (c.soft) {
      EXPECT_DOUBLE_EQ(*a.soft_score, *c.soft);
    }
  }
}

TEST(AnalyzeImage, RealPhotoMatchesAnIndependentComputation) {
  // astronaut.png, 512 x 512, analysed unscaled. The numbers come from tools/analysis_reference.py, which
  // decodes the PNG itself and computes the luma, the Laplacian variance, a double-precision Lanczos3 and
  // the textbook DCT on its own; it puts the hash's smallest coefficient margin from the mean at about 16,
  // well above what the resampler's fixed-point rounding can move.
  auto photo = testing::read_face_fixture("astronaut.png");
  ASSERT_TRUE(photo.ok()) << photo.error();
  Analyzer analyzer;
  const ImageAnalysis a = analyze_image(analyzer, *photo);
  EXPECT_EQ(a.analysed_width, 512u);
  EXPECT_EQ(a.analysed_height, 512u);
  EXPECT_DOUBLE_EQ(a.sharpness, 885.53902322258443);
  EXPECT_EQ(a.soft_score, std::nullopt);
  EXPECT_EQ(a.clip_share, std::nullopt);  // 38,049 dark and 2,434 bright of 262,144
  EXPECT_EQ(a.hash, (PerceptualHash{0x43, 0x49, 0x33, 0xBA, 0x4E, 0xFD, 0xFB, 0x13}));
}

// The hashes of the sample photos, thirteen different scenes, and of near-copies of each.
class SampleHashes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const std::string& name : testing::sample_names()) {
      auto photo = decode_jpeg_file(testing::sample_path(name));
      ASSERT_TRUE(photo.ok()) << photo.error();
      photos_.push_back(std::move(*photo));
    }
  }
  static void TearDownTestSuite() { photos_.clear(); }

  static PerceptualHash hash_of(const Image& image) {
    Analyzer analyzer;
    return analyze_image(analyzer, image).hash;
  }

  static inline std::vector<Image> photos_;
};

TEST_F(SampleHashes, DifferentScenesAreNeverNearDuplicates) {
  std::vector<PerceptualHash> hashes;
  for (const Image& photo : photos_) hashes.push_back(hash_of(photo));
  for (size_t a = 0; a < hashes.size(); ++a) {
    for (size_t b = a + 1; b < hashes.size(); ++b) {
      EXPECT_GT(hamming_distance(hashes[a], hashes[b]), k_duplicate_max_distance)
          << testing::sample_names()[a] << " and " << testing::sample_names()[b];
    }
  }
}

TEST_F(SampleHashes, NearCopiesStayWithinTheGroupingDistance) {
  struct Kind {
    std::string name;
    std::function<Result<Image>(const Image&)> copy;
  };
  const std::vector<Kind> kinds = {
      {"cropped 1 %", [](const Image& p) { return Result<Image>(testing::cropped_copy(p, 0.01)); }},
      {"+0.3 EV", [](const Image& p) { return Result<Image>(testing::exposed_copy(p, 0.3)); }},
      {"-0.3 EV", [](const Image& p) { return Result<Image>(testing::exposed_copy(p, -0.3)); }},
      {"saved again at quality 70", [](const Image& p) { return testing::reencoded_copy(p, 70); }},
  };
  for (size_t i = 0; i < photos_.size(); ++i) {
    const PerceptualHash original = hash_of(photos_[i]);
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(testing::sample_names()[i] + ", " + kind.name);
      auto copy = kind.copy(photos_[i]);
      ASSERT_TRUE(copy.ok()) << copy.error();
      EXPECT_LE(hamming_distance(original, hash_of(*copy)), k_duplicate_max_distance);
    }
  }
}

}  // namespace
}  // namespace pictrail::engine
