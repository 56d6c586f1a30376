/*
 * Checks the verdict rules at two levels. The table test feeds verdict_for hand-picked
 * measurements and group numbers, so the order of the rules is tested without any grouping. The
 * batch test runs finalize_batch on five photos and checks that grouping, bursts and flags land on
 * the right indexes.
 */
#include "engine/verdict.h"

#include <gtest/gtest.h>

#include <string>

namespace pictrail::engine {
namespace {

// With the defaults a photo is unclipped, and all photos built without a hash share the same one,
// which makes them near-duplicates of each other in the batch test.
ImageAnalysis analysis_with(double sharpness, std::optional<double> clip_share = std::nullopt,
                            PerceptualHash hash = {}) {
  ImageAnalysis a;
  a.sharpness = sharpness;
  a.clip_share = clip_share;
  a.hash = hash;
  return a;
}

struct VerdictCase {
  std::string name;
  std::optional<double> face_sharpness;
  ImageAnalysis analysis;
  bool eyes_closed;
  std::optional<uint64_t> duplicate_group;
  std::optional<uint64_t> burst;
  Flag flag;
  std::optional<double> score;
  double sharpness;
};

TEST(VerdictFor, FirstMatchingRuleDecides) {
  // Many rows let two rules compete, so swapping branches in verdict_for breaks at least one of
  // them. The sharpness column expects the face's value where there is one: a face of 5 in a scene
  // of 300 scores 1 - 5 / 22, about 0.77. The last row uses duplicate group 0 to show that a group
  // number of zero still flags.
  const std::vector<VerdictCase> cases = {
      {"eyes closed on a soft photo", {}, analysis_with(5), true, {}, {}, Flag::eyes_closed, {}, 5},
      {"eyes closed on a sharp photo", {}, analysis_with(300), true, {}, {}, Flag::eyes_closed, {}, 300},
      {"exactly 22 is not soft", {}, analysis_with(22), false, {}, {}, Flag::none, {}, 22},
      {"11 is soft with score 0.5", {}, analysis_with(11), false, {}, {}, Flag::soft, 0.5, 11},
      {"0 (the black fallback) is soft with score 1", {}, analysis_with(0), false, {}, {}, Flag::soft, 1.0, 0},
      {"a sharp face in a blurred scene is not soft", 30.0, analysis_with(5), false, {}, {}, Flag::none, {}, 30},
      {"a blurred face in a sharp scene is soft",
       5.0,
       analysis_with(300),
       false,
       {},
       {},
       Flag::soft,
       1.0 - 5.0 / 22.0,
       5},
      {"clipped and a near-duplicate: exposure", {}, analysis_with(100, 0.4), false, 2, {}, Flag::exposure, 0.4, 100},
      {"clipped but soft: soft", {}, analysis_with(11, 0.9), false, {}, {}, Flag::soft, 0.5, 11},
      {"only in a burst: no flag", {}, analysis_with(100), false, {}, 3, Flag::none, {}, 100},
      {"soft in a duplicate group: soft", {}, analysis_with(0), false, 1, {}, Flag::soft, 1.0, 0},
      {"only a near-duplicate", {}, analysis_with(100), false, 0, 4, Flag::duplicate, {}, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The item refers to the analysis inside `c`, which lives in `cases` for the whole loop.
    const BatchItem item{std::nullopt, c.face_sharpness, c.analysis, c.eyes_closed};
    const Verdict v = verdict_for(item, c.duplicate_group, c.burst);
    EXPECT_EQ(v.flag, c.flag);
    EXPECT_EQ(v.score.has_value(), c.score.has_value());
    // The line above has already reported a score present on one side only; this guard keeps the
    // comparison from reading an empty optional.
    if (v.score && c.score) {
      EXPECT_DOUBLE_EQ(*v.score, *c.score);
    }
    EXPECT_EQ(v.sharpness, c.sharpness);
    EXPECT_EQ(v.duplicate_group, c.duplicate_group);
    EXPECT_EQ(v.burst, c.burst);
    EXPECT_EQ(v.reason, flag_reason(c.flag));
  }
}

TEST(VerdictFor, ReasonTexts) {
  EXPECT_EQ(flag_reason(Flag::soft), "Looks soft or out of focus");
  EXPECT_EQ(flag_reason(Flag::eyes_closed), "Subject's eyes are closed");
  EXPECT_EQ(flag_reason(Flag::exposure), "Highlights or shadows are clipped");
  EXPECT_EQ(flag_reason(Flag::duplicate), "Near-identical to other shots");
  EXPECT_EQ(flag_reason(Flag::none), std::nullopt);
}

TEST(FinalizeBatch, GroupsAndJudgesInListOrder) {
  EXPECT_TRUE(finalize_batch({}).empty());

  // Far enough from the default hash to be expected in a separate duplicate group.
  const PerceptualHash other{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  // The items below hold references into this vector, so it must stay alive and must not grow once
  // they are built.
  const std::vector<ImageAnalysis> analyses = {
      analysis_with(100),             // 0: near-duplicate of 1, same burst
      analysis_with(100),             // 1
      analysis_with(100, 0.5),        // 2: near-duplicate of 0 too, but clipped
      analysis_with(100, {}, other),  // 3: burst with 2 only by time, different hash
      analysis_with(3, {}, other),    // 4: untimed, near-duplicate of 3, soft
  };
  // The four timed photos are one second apart and form one burst, although their hashes fall into
  // two groups. The last has no time and so no burst, but its hash still groups it.
  const std::vector<BatchItem> items = {
      {100.0, {}, analyses[0], false}, {101.0, {}, analyses[1], false},        {102.0, {}, analyses[2], false},
      {103.0, {}, analyses[3], false}, {std::nullopt, {}, analyses[4], false},
  };
  const std::vector<Verdict> v = finalize_batch(items);
  ASSERT_EQ(v.size(), items.size());
  EXPECT_EQ(v[0].flag, Flag::duplicate);
  EXPECT_EQ(v[1].flag, Flag::duplicate);
  EXPECT_EQ(v[2].flag, Flag::exposure);
  // Photo 3 is flagged because photo 4 shares its hash; photo 4 is in the same group but soft, and
  // softness is judged first.
  EXPECT_EQ(v[3].flag, Flag::duplicate);
  EXPECT_EQ(v[4].flag, Flag::soft);
  const std::vector<std::optional<uint64_t>> groups = {0, 0, 0, 1, 1};
  const std::vector<std::optional<uint64_t>> bursts = {0, 0, 0, 0, std::nullopt};
  for (size_t i = 0; i < v.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].duplicate_group, groups[i]);
    EXPECT_EQ(v[i].burst, bursts[i]);
  }
  EXPECT_EQ(collect_hashes(items)[3], other);
}

}  // namespace
}  // namespace pictrail::engine
