#include "engine/analysis_pass.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/test_folder.h"
#include "engine/catalog.h"
#include "fixture_gen/fixtures.h"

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

// A pass told to stop leaves the photos it has not begun and judges none.
TEST(AnalysisPass, StopsBeforeThePhotosNotBegun) {
  const std::vector<CatalogEntry> photos = list_photos(PICTRAIL_SAMPLES_DIR);
  std::atomic<size_t> finished{0};
  std::vector<Verdict> verdicts;
  // One thread: the photos are taken one after the other.
  tbb::task_arena(1).execute([&] {
    verdicts = run_analysis_pass(
        photos, new_preview_cache(k_preview_cache_capacity), [&](size_t) { ++finished; },
        [&] { return finished >= 2; });
  });
  EXPECT_EQ(finished.load(), 2u);
  EXPECT_TRUE(verdicts.empty());
  EXPECT_EQ(DecodeMemory::analysis().held(), 0u);
}

// A pass whose workers find the analysis budget held whole (by another pass) waits without analysing
// anything, then runs when it is given back, gives its own shares back at its end, and judges exactly as a
// pass that never waited.
TEST(AnalysisPass, WorkersWaitForTheirShareOfTheBudgetAndJudgeAlike) {
  TestFolder folder;
  std::vector<CatalogEntry> photos(6);
  for (uint32_t i = 0; i < photos.size(); ++i) {
    photos[i].path = folder / ("IMG_" + std::to_string(i) + ".jpg");
    // Two alike pictures among them, so that grouping has something to find.
    auto bytes = fixtures::encode_camera_jpeg(fixtures::synthetic_photo(480, 320, i % 5 + 1), {}, 90);
    ASSERT_TRUE(bytes.ok() && fixtures::write_file(photos[i].path, *bytes).ok());
  }
  DecodeMemory& budget = DecodeMemory::analysis();
  const std::vector<Verdict> alone =
      run_analysis_pass(photos, new_preview_cache(k_preview_cache_capacity), [](size_t) {});
  EXPECT_EQ(budget.held(), 0u);

  auto others = budget.reserve(budget.budget());
  ASSERT_TRUE(others.ok());
  std::atomic<size_t> finished{0};
  auto pass = std::async(std::launch::async, [&] {
    return run_analysis_pass(photos, new_preview_cache(k_preview_cache_capacity), [&](size_t) { ++finished; });
  });
  while (budget.waiting() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(finished.load(), 0u);  // no photo is analysed without a worker's share
  *others = DecodeMemory::Lease();
  const std::vector<Verdict> waited = pass.get();
  EXPECT_EQ(finished.load(), photos.size());
  EXPECT_EQ(budget.held(), 0u);

  ASSERT_EQ(waited.size(), alone.size());
  bool grouped = false;
  for (size_t i = 0; i < alone.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(waited[i].flag, alone[i].flag);
    EXPECT_EQ(waited[i].sharpness, alone[i].sharpness);
    EXPECT_EQ(waited[i].score, alone[i].score);
    EXPECT_EQ(waited[i].duplicate_group, alone[i].duplicate_group);
    grouped |= alone[i].duplicate_group.has_value();
  }
  EXPECT_TRUE(grouped);
}

}  // namespace
}  // namespace pictrail::engine
