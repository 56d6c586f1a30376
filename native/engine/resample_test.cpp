#include "engine/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/internal/vector_kernels.h"

namespace pictrail::engine {
namespace {

Image noise(uint32_t width, uint32_t height, PixelLayout layout, uint32_t seed) {
  Image image(width, height, layout);
  std::mt19937 random(seed);
  for (auto& b : image.pixels) b = static_cast<uint8_t>(random());
  return image;
}

const char* filter_name(Filter f) {
  switch (f) {
    case Filter::box:
      return "box";
    case Filter::triangle:
      return "triangle";
    case Filter::lanczos3:
      return "lanczos3";
  }
  return "?";
}

// A straightforward floating-point resize with the documented definition of the filters, to compare the
// fixed-point resampler with: centres at (i + 0.5) x scale, the filter widened by the scale when shrinking
// (the box's borders decided in integers), weights normalised, the vertical pass before the horizontal one,
// no rounding in between.
std::vector<double> reference(const Image& src, uint32_t w, uint32_t h, Filter filter) {
  auto kernel = [filter](double x) -> double {
    auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(v * std::numbers::pi) / (v * std::numbers::pi); };
    switch (filter) {
      case Filter::box:  // decided in integers below
        return 1;
      case Filter::triangle:
        return std::max(0.0, 1 - std::abs(x));
      case Filter::lanczos3:
        return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
    }
    return 0;
  };
  const double support = filter == Filter::box ? 0.5 : filter == Filter::triangle ? 1 : 3;
  auto weights = [&](uint32_t in, uint32_t out) {
    std::vector<std::vector<double>> table(out, std::vector<double>(in, 0.0));
    const double scale = double(in) / out;
    const double fs = std::max(1.0, scale);
    for (uint32_t i = 0; i < out; ++i) {
      const double centre = (i + 0.5) * scale;
      double sum = 0;
      for (uint32_t j = 0; j < in; ++j) {
        const double d = (j + 0.5 - centre) / fs;
        if (filter == Filter::box) {
          // Decided in integers: a centre on a border belongs to the lower output.
          const int64_t twice = (2 * int64_t{j} + 1) * out - (2 * int64_t{i} + 1) * in;
          const int64_t h = std::max(in, out);
          if (-h < twice && twice <= h) sum += table[i][j] = 1;
        } else if (std::abs(d) <= support) {
          sum += table[i][j] = kernel(d);
        }
      }
      for (auto& v : table[i]) v /= sum;
    }
    return table;
  };
  const uint32_t c = bytes_per_pixel(src.layout);
  const auto vw = weights(src.height, h);
  const auto hw = weights(src.width, w);
  std::vector<double> between(size_t{src.width} * h * c, 0.0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t j = 0; j < src.height; ++j)
      if (vw[y][j] != 0)
        for (size_t i = 0; i < src.stride(); ++i) between[y * src.stride() + i] += vw[y][j] * src.row(j)[i];
  std::vector<double> out(size_t{w} * h * c, 0.0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t j = 0; j < src.width; ++j)
        if (hw[x][j] != 0)
          for (uint32_t k = 0; k < c; ++k) out[(y * w + x) * c + k] += hw[x][j] * between[y * src.stride() + j * c + k];
  for (auto& v : out) v = std::clamp(std::round(v), 0.0, 255.0);
  return out;
}

TEST(FitLongEdge, RoundsHalvesAwayFromZeroAndNeverGivesZero) {
  struct Case {
    uint32_t w, h, edge, want_w, want_h;
  };
  const Case cases[] = {
      {1620, 1080, 256, 256, 171},
      {1620, 1080, 1600, 1600, 1067},
      {6000, 4000, 1600, 1600, 1067},
      {4000, 6000, 1600, 1067, 1600},
      {1, 5000, 256, 1, 256},
      {5000, 1, 256, 256, 1},
      {641, 481, 640, 640, 480},
      {1600, 1067, 640, 640, 427},
      {6000, 4000, 640, 640, 427},
      {3, 1, 2, 2, 1},  // 0.666.. rounds to 1
      {4, 1, 2, 2, 1},  // 0.5 rounds away from zero
      {320, 200, 640, 640, 400},
      {16, 16, 16, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.edge));
    EXPECT_EQ(fit_long_edge(c.w, c.h, c.edge), (Size{c.want_w, c.want_h}));
  }
}

TEST(Resampler, KeepsUniformPicturesExactlyUniform) {
  Resampler resampler;
  const Size sizes[] = {{700, 467}, {256, 171}, {16, 16}, {1, 1}, {3, 500}};
  for (Filter f : {Filter::box, Filter::triangle, Filter::lanczos3}) {
    for (PixelLayout layout : {PixelLayout::gray8, PixelLayout::rgb8}) {
      for (uint8_t value : {uint8_t{1}, uint8_t{128}, uint8_t{255}}) {
        const Image src = filled_image(413, 309, layout, value);
        for (Size s : sizes) {
          SCOPED_TRACE(std::string(filter_name(f)) + " " + std::string(layout_name(layout)) + " value " +
                       std::to_string(value) + " to " + std::to_string(s.width) + "x" + std::to_string(s.height));
          auto out = resampler.resize(src, s.width, s.height, f);
          ASSERT_TRUE(out.ok()) << out.error();
          ASSERT_EQ(out->pixels.size(), size_t{s.width} * s.height * bytes_per_pixel(layout));
          for (uint8_t b : out->pixels) ASSERT_EQ(b, value);
        }
      }
    }
  }
}

TEST(Resampler, MatchesTheFloatingPointDefinitionWithinOneLevel) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{37, 23, 11, 7},   {160, 120, 16, 16}, {97, 61, 256, 171}, {300, 200, 299, 201},
                        {50, 40, 100, 80}, {1, 90, 1, 16},     {90, 1, 7, 1},      {20, 20, 20, 5}};
  Resampler resampler;
  uint32_t seed = 1;
  for (Filter f : {Filter::box, Filter::triangle, Filter::lanczos3}) {
    for (PixelLayout layout : {PixelLayout::gray8, PixelLayout::rgb8}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(filter_name(f)) + " " + std::string(layout_name(layout)) + " " + std::to_string(c.sw) +
                     "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" + std::to_string(c.dh));
        // Smooth content as in photos, plus noise so that every weight matters.
        Image src = noise(c.sw, c.sh, layout, seed++);
        for (uint32_t y = 0; y < c.sh; ++y)
          for (size_t i = 0; i < src.stride(); ++i) src.row(y)[i] = static_cast<uint8_t>(src.row(y)[i] / 4 + y + i / 3);
        auto out = resampler.resize(src, c.dw, c.dh, f);
        ASSERT_TRUE(out.ok()) << out.error();
        const auto want = reference(src, c.dw, c.dh, f);
        ASSERT_EQ(out->pixels.size(), want.size());
        int worst = 0;
        for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(out->pixels[i] - int(want[i])));
        // The fixed-point weights and the rounding to 8 bits between the passes cost at most one level.
        EXPECT_LE(worst, 1);
      }
    }
  }
}

TEST(Resampler, BoxAveragesWholeBlocksAndTriangleInterpolates) {
  Resampler resampler;
  // 4 x 2 to 2 x 1 with the box filter: each output is the mean of a 2 x 2 block.
  Image src(4, 2, PixelLayout::gray8);
  const uint8_t values[] = {10, 30, 100, 200, 30, 10, 0, 100};
  std::copy(std::begin(values), std::end(values), src.pixels.begin());
  auto box = resampler.resize(src, 2, 1, Filter::box);
  ASSERT_TRUE(box.ok());
  EXPECT_EQ(box->pixels[0], 20);
  EXPECT_EQ(box->pixels[1], 100);

  // 2 x 1 to 4 x 1 with the triangle filter: output centres at 0.25, 0.75, 1.25, 1.75 source pixels.
  Image edge(2, 1, PixelLayout::gray8);
  edge.pixels[0] = 0;
  edge.pixels[1] = 255;
  auto tri = resampler.resize(edge, 4, 1, Filter::triangle);
  ASSERT_TRUE(tri.ok());
  EXPECT_EQ(std::vector<uint8_t>(tri->pixels.begin(), tri->pixels.end()), (std::vector<uint8_t>{0, 64, 191, 255}));
}

// Which output a source pixel belongs to under the box filter, in exact integers: output i covers the
// source positions (i x S / T, (i + 1) x S / T]; a pixel centre on a border goes to the lower output.
uint32_t box_owner(uint32_t j, uint32_t source, uint32_t target) {
  const uint64_t centre2 = (2 * uint64_t{j} + 1) * target;  // the centre x 2 x T
  return static_cast<uint32_t>((centre2 + 2 * uint64_t{source} - 1) / (2 * uint64_t{source}) - 1);
}

TEST(Resampler, BoxCountsEverySourcePixelInExactlyOneOutput) {
  // Sizes whose scale is not exact in binary, where pixel centres fall on footprint borders.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1552, 640}, {1164, 480}, {1584, 640}, {1067, 427},
                                                 {1600, 640}, {3000, 640}, {776, 320},  {15, 10}};
  Resampler resampler;
  for (const auto& [source, target] : sizes) {
    for (const bool across : {true, false}) {
      for (PixelLayout layout : {PixelLayout::gray8, PixelLayout::rgb8}) {
        SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(target) + (across ? " across" : " down") + " " +
                     std::string(layout_name(layout)));
        const size_t channels = bytes_per_pixel(layout);
        Image line(across ? source : 1, across ? 1 : source, layout);
        for (uint32_t j = 0; j < source; ++j) {
          // One bright pixel: exactly the output that owns it lights up.
          std::fill(line.pixels.begin(), line.pixels.end(), 0);
          std::fill_n(line.pixels.begin() + static_cast<std::ptrdiff_t>(j * channels), channels, 255);
          auto out = resampler.resize(line, across ? target : 1, across ? 1 : target, Filter::box);
          ASSERT_TRUE(out.ok()) << out.error();
          std::vector<uint32_t> lit;
          for (uint32_t i = 0; i < target; ++i) {
            if (out->pixels[i * channels] != 0) lit.push_back(i);
          }
          ASSERT_EQ(lit, std::vector<uint32_t>{box_owner(j, source, target)}) << "source pixel " << j;
        }
      }
    }
  }
}

TEST(Resampler, KeepsChannelsApart) {
  Image src(40, 30, PixelLayout::rgb8);
  for (size_t i = 0; i < src.pixels.size(); i += 3) {
    src.pixels[i] = 255;
    src.pixels[i + 1] = 0;
    src.pixels[i + 2] = 77;
  }
  Resampler resampler;
  auto out = resampler.resize(src, 7, 5, Filter::lanczos3);
  ASSERT_TRUE(out.ok());
  for (size_t i = 0; i < out->pixels.size(); i += 3) {
    ASSERT_EQ(out->pixels[i], 255);
    ASSERT_EQ(out->pixels[i + 1], 0);
    ASSERT_EQ(out->pixels[i + 2], 77);
  }
}

TEST(Resampler, RefusesMismatchedLayoutsAndEmptyPictures) {
  Resampler resampler;
  const Image grey = filled_image(30, 20, PixelLayout::gray8, 9);
  Image rgb(10, 5, PixelLayout::rgb8);
  const auto before = rgb.pixels;
  auto refused = resampler.resample(grey, rgb, Filter::lanczos3);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "resample: the source is gray8 but the destination is rgb8");
  EXPECT_EQ(rgb.pixels, before);

  Image grey_target(10, 5, PixelLayout::gray8);
  EXPECT_FALSE(resampler.resample(filled_image(30, 20, PixelLayout::rgb8, 9), grey_target, Filter::box).ok());
  EXPECT_FALSE(resampler.resize(Image(0, 10, PixelLayout::rgb8), 5, 5, Filter::box).ok());
  EXPECT_FALSE(resampler.resize(grey, 0, 5, Filter::box).ok());
}

TEST(Resampler, GivesTheSameResultsWhenReusedAcrossManySizes) {
  // More size pairs than the resampler keeps weight tables for, twice over.
  const Image src = noise(123, 77, PixelLayout::rgb8, 42);
  Resampler reused;
  for (int round = 0; round < 2; ++round) {
    for (uint32_t w = 5; w < 60; w += 4) {
      SCOPED_TRACE("width " + std::to_string(w));
      Resampler fresh;
      auto a = reused.resize(src, w, w / 2 + 1, Filter::lanczos3);
      auto b = fresh.resize(src, w, w / 2 + 1, Filter::lanczos3);
      ASSERT_TRUE(a.ok() && b.ok());
      ASSERT_EQ(a->pixels, b->pixels);
    }
  }
  // Same size: an exact copy.
  auto same = reused.resize(src, 123, 77, Filter::lanczos3);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->pixels, src.pixels);
}

}  // namespace
}  // namespace pictrail::engine

namespace pictrail::engine {
namespace {

// Resizes with the plain kernels, then with the vector ones, and compares to the bit. The two resamplers
// may be one (its buffers then carry over from the plain run to the vector one) or two.
void expect_kernels_agree(Resampler& plain_resampler, Resampler& vector_resampler, const Image& src, uint32_t dw,
                          uint32_t dh, Filter f) {
  internal::use_vector_kernels(false);
  auto plain = plain_resampler.resize(src, dw, dh, f);
  internal::use_vector_kernels(true);
  auto vector = vector_resampler.resize(src, dw, dh, f);
  ASSERT_TRUE(plain.ok() && vector.ok());
  ASSERT_EQ(plain->pixels, vector->pixels);
}

TEST(Resampler, VectorAndPlainKernelsAgreeExactly) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{613, 409, 256, 171}, {97, 61, 256, 171}, {1001, 3, 33, 2}, {40, 40, 40, 7}, {45, 33, 9, 33}};
  for (Filter f : {Filter::box, Filter::triangle, Filter::lanczos3}) {
    for (PixelLayout layout : {PixelLayout::gray8, PixelLayout::rgb8}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(filter_name(f)) + " " + std::string(layout_name(layout)) + " " + std::to_string(c.sw) +
                     "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" + std::to_string(c.dh));
        const Image src = noise(c.sw, c.sh, layout, c.sw * 7 + c.dh);
        Resampler resampler;
        expect_kernels_agree(resampler, resampler, src, c.dw, c.dh, f);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(Resampler, VectorAndPlainKernelsAgreeOnRandomSizesAndExtremes) {
  // Sizes of every kind (odd and even widths, one-pixel sides, shrinking and enlarging, the analysis's and
  // the detector's own 1600 x 1067 to 640 x 427), on noise and on hard black and white blocks, whose
  // Lanczos overshoot must be clamped alike.
  std::mt19937 random(11);
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  std::vector<Case> cases = {{1600, 1067, 640, 427}, {1067, 1600, 427, 640}, {1600, 999, 640, 400}, {17, 9, 1, 1}};
  for (int i = 0; i < 60; ++i) {
    auto upto = [&random](uint32_t n) { return 1 + static_cast<uint32_t>(random() % n); };
    cases.push_back({upto(300), upto(120), upto(200), upto(60)});
  }
  Resampler plain_resampler;
  Resampler vector_resampler;
  for (const Case& c : cases) {
    for (int blocks = 0; blocks < 2; ++blocks) {
      Image src = noise(c.sw, c.sh, PixelLayout::rgb8, c.sw * 31 + c.sh);
      if (blocks) {
        for (size_t i = 0; i < src.pixels.size(); ++i)
          src.pixels[i] = ((i / 3 / 5 + i / src.stride() / 4) % 2) ? 255 : 0;
      }
      for (Filter f : {Filter::box, Filter::triangle, Filter::lanczos3}) {
        SCOPED_TRACE(std::string(filter_name(f)) + (blocks ? " blocks " : " noise ") + std::to_string(c.sw) + "x" +
                     std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" + std::to_string(c.dh));
        expect_kernels_agree(plain_resampler, vector_resampler, src, c.dw, c.dh, f);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(Resampler, HandsRowsToASinkWithTheSameResult) {
  const Image src = noise(301, 203, PixelLayout::rgb8, 9);
  Resampler resampler;
  for (Size target : {Size{128, 86}, Size{640, 427}, Size{301, 203}, Size{7, 1}}) {
    for (Filter f : {Filter::box, Filter::triangle}) {
      SCOPED_TRACE(std::string(filter_name(f)) + " to " + std::to_string(target.width) + "x" +
                   std::to_string(target.height));
      auto whole = resampler.resize(src, target.width, target.height, f);
      ASSERT_TRUE(whole.ok());
      std::vector<uint8_t> rows;
      uint32_t next = 0;
      const auto sink = [&](uint32_t y, const uint8_t* pixels) {
        EXPECT_EQ(y, next++);
        rows.insert(rows.end(), pixels, pixels + size_t{target.width} * 3);
      };
      ASSERT_TRUE(resampler.resample_rows(src, target, f, sink).ok());
      EXPECT_EQ(next, target.height);
      EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole->pixels.begin(), whole->pixels.end()));
    }
  }
  EXPECT_FALSE(resampler.resample_rows(src, {0, 5}, Filter::box, [](uint32_t, const uint8_t*) {}).ok());
}

TEST(Resampler, StreamsRowsWithTheSameResult) {
  const Image src = noise(301, 203, PixelLayout::rgb8, 5);
  Resampler resampler;
  for (Size target : {Size{100, 67}, Size{301, 50}, Size{50, 203}, Size{602, 406}, Size{301, 203}}) {
    SCOPED_TRACE(std::to_string(target.width) + "x" + std::to_string(target.height));
    auto whole = resampler.resize(src, target.width, target.height, Filter::lanczos3);
    ASSERT_TRUE(whole.ok());
    Image streamed;
    streamed.width = target.width;
    streamed.height = target.height;
    streamed.layout = PixelLayout::rgb8;
    ASSERT_TRUE(resampler.start_rows({src.width, src.height}, src.layout, streamed, Filter::lanczos3).ok());
    // Bands of varying height, as a decoder delivers them.
    uint32_t y = 0;
    for (uint32_t band = 1; y < src.height; band = band % Resampler::k_max_rows_at_once + 1) {
      const uint32_t n = std::min(band, src.height - y);
      for (uint32_t i = 0; i < n; ++i) std::memcpy(resampler.source_row_buffer(y + i), src.row(y + i), src.stride());
      resampler.source_rows_ready(n);
      y += n;
    }
    ASSERT_TRUE(resampler.finish_rows().ok());
    EXPECT_EQ(streamed.pixels, whole->pixels);
  }
  // A source that stops early is an error.
  Image cut;
  cut.width = 10;
  cut.height = 10;
  cut.layout = PixelLayout::rgb8;
  ASSERT_TRUE(resampler.start_rows({src.width, src.height}, src.layout, cut, Filter::lanczos3).ok());
  resampler.source_rows_ready(100);
  EXPECT_FALSE(resampler.finish_rows().ok());
}

}  // namespace
}  // namespace pictrail::engine
