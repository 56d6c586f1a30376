#include "engine/analysis_pass.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/catalog.h"

namespace pictrail::engine {
namespace {

PhotoAnalysis with_face(std::optional<float> eye_score, std::optional<double> face_sharpness = 40.0) {
  PhotoAnalysis analysis;
  FaceRecord face;
  face.eye_score = eye_score;
  face.face_sharpness = face_sharpness;
  face.face_count = 1;
  analysis.face = face;
  return analysis;
}

TEST(AnalysisPassItems, EyesAreClosedBelowOneHalfOnly) {
  struct Case {
    const char* what;
    PhotoAnalysis analysis;
    bool eyes_closed;
    std::optional<double> face_sharpness;
  } cases[] = {
      {"0.49", with_face(0.49f), true, 40.0},
      {"0.5", with_face(0.5f), false, 40.0},
      {"not a number", with_face(std::numeric_limits<float>::quiet_NaN()), false, 40.0},
      {"no eye score", with_face(std::nullopt), false, 40.0},
      {"no face sharpness", with_face(0.1f, std::nullopt), true, std::nullopt},
      {"no face", PhotoAnalysis{}, false, std::nullopt},
  };
  std::vector<PhotoAnalysis> analyses;
  for (const auto& c : cases) analyses.push_back(c.analysis);
  analyses[0].capture_time = 12.5;
  auto items = batch_items(analyses);
  ASSERT_EQ(items.size(), std::size(cases));
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(items[i].eyes_closed, cases[i].eyes_closed);
    EXPECT_EQ(items[i].face_sharpness, cases[i].face_sharpness);
    EXPECT_EQ(&items[i].analysis, &analyses[i].image);
  }
  EXPECT_EQ(items[0].capture_time, 12.5);
  EXPECT_EQ(items[1].capture_time, std::nullopt);
}

TEST(AnalysisPass, DifferentScenesAreNotFlaggedAsDuplicates) {
  // The sample photos: thirteen different scenes, JPEGs without capture times, so grouped by hash alone.
  const std::vector<CatalogEntry> photos = list_photos(PICTRAIL_SAMPLES_DIR);
  ASSERT_EQ(photos.size(), 13u);
  const PreviewCache cache = new_preview_cache(k_preview_cache_capacity);
  const std::vector<Verdict> verdicts = run_analysis_pass(photos, cache, [](size_t) {});
  ASSERT_EQ(verdicts.size(), photos.size());
  for (size_t i = 0; i < photos.size(); ++i) {
    SCOPED_TRACE(photos[i].path.filename().string());
    EXPECT_NE(verdicts[i].flag, Flag::duplicate);
    EXPECT_EQ(verdicts[i].duplicate_group, std::nullopt);
  }
}

}  // namespace
}  // namespace pictrail::engine
