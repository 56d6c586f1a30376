#include "app/cull/cull_run.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "app/testing/cull_testing.h"
#include "base/testing/process_memory.h"

namespace pictrail::app {
namespace {

using shell::Json;
using testing::Answer;
using testing::CullCommandTest;

TEST(CullRunResults, FlagNamesGroupsAndQuality) {
  auto verdict = [](engine::Flag flag, std::optional<uint64_t> duplicate, std::optional<uint64_t> burst,
                    double sharpness) {
    engine::Verdict v;
    v.flag = flag;
    v.duplicate_group = duplicate;
    v.burst = burst;
    v.sharpness = sharpness;
    v.score = 0.5;
    return v;
  };
  std::vector<engine::Verdict> verdicts = {
      verdict(engine::Flag::soft, std::nullopt, std::nullopt, 0.0),
      verdict(engine::Flag::eyes_closed, std::nullopt, 0, 31.25),
      verdict(engine::Flag::exposure, 0, 0, 120.0),
      verdict(engine::Flag::duplicate, 3, 1, 0.1),
      verdict(engine::Flag::none, std::nullopt, 7, std::numeric_limits<double>::infinity()),
  };
  Json out = Json::array();
  for (const CullResult& result : cull_results_from_verdicts(verdicts)) out.push_back(serialize_cull_result(result));
  EXPECT_EQ(out.dump(), R"([{"id":"0","flag":"soft","group":null,"quality":0.0},)"
                        R"({"id":"1","flag":"eyes_closed","group":0,"quality":31.25},)"
                        R"({"id":"2","flag":"exposure","group":0,"quality":120.0},)"
                        R"({"id":"3","flag":"duplicate","group":3,"quality":0.1},)"
                        R"({"id":"4","flag":null,"group":7,"quality":null}])");
}

class CullRunTest : public CullCommandTest {
 protected:
  std::vector<Json> progress() {
    std::vector<Json> out;
    for (const auto& event : handle.events_named("cull-progress")) out.push_back(event.payload);
    return out;
  }
};

TEST_F(CullRunTest, NoFolderOpenSendsNothing) {
  Answer answer = call("cull_run");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "no folder open");
  Answer without_arguments = call("cull_run", nullptr);
  EXPECT_EQ(without_arguments.error, "no folder open");
  EXPECT_TRUE(handle.events().empty());
}

// A shell that opens another folder as soon as the pass reports its first photo.
class OpensAnotherFolder : public shell::FakeApp {
 public:
  OpensAnotherFolder(CullState& state, std::filesystem::path other) : state_(state), other_(std::move(other)) {}
  void emit(std::string_view event, const Json& payload) override {
    FakeApp::emit(event, payload);
    if (event == "cull-progress" && payload[0] == 1) EXPECT_TRUE(open_folder(state_, other_.string()).ok());
  }

 private:
  CullState& state_;
  std::filesystem::path other_;
};

TEST_F(CullRunTest, AnotherFolderOpenedEndsThePassWithoutItsLastEvent) {
  auto first = folder("first");
  auto second = folder("second");
  for (int i = 0; i < 4; ++i) testing::write_jpeg(first / ("IMG_" + std::to_string(i) + ".jpg"), 640, 480, i + 1);
  testing::write_jpeg(second / "IMG_9.jpg", 640, 480, 9);
  ASSERT_TRUE(open(first).ok);

  OpensAnotherFolder shell(app.cull_state, second);
  // One thread: the photo after the first is not begun once the other folder is open.
  Result<std::vector<CullResult>> results = std::vector<CullResult>{};
  tbb::task_arena(1).execute([&] { results = cull_run(app.cull_state, shell); });
  ASSERT_FALSE(results.ok());
  EXPECT_EQ(results.error(), "another folder was opened");
  std::vector<Json> events;
  for (const auto& event : shell.events_named("cull-progress")) events.push_back(event.payload);
  EXPECT_EQ(events, (std::vector<Json>{Json::array({0, 4}), Json::array({1, 4})}));

  // The folder opened now has its own pass.
  Answer answer = call("cull_run");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value.size(), 1u);
}

TEST_F(CullRunTest, SuggestsFlagsWithExactlyNPlusTwoProgressEvents) {
  auto shoot = folder("shoot");
  // A burst of two different frames one second apart, then a frame a minute later.
  testing::write_dng(shoot / "IMG_0001.dng", 0, 1, 11);
  testing::write_dng(shoot / "IMG_0002.dng", 1, 1, 12);
  testing::write_dng(shoot / "IMG_0003.dng", 60, 1, 13);
  // Two files whose previews cannot be produced: analysed as black, so soft with quality 0, and alike.
  std::ofstream(shoot / "broken_1.jpg") << "not a jpeg";
  std::ofstream(shoot / "broken_2.jpg") << "not a jpeg either";
  // Two identical sharp photos without capture times: near-duplicates by their hash alone.
  testing::write_jpeg(shoot / "copy_1.jpg", 1200, 800, 21);
  std::filesystem::copy_file(shoot / "copy_1.jpg", shoot / "copy_2.jpg");
  // Faces: a squint, and a portrait with open eyes.
  const std::filesystem::path faces = PICTRAIL_FIXTURES_DIR "/faces";
  std::filesystem::create_symlink(faces / "squinting.jpg", shoot / "face_squint.jpg");
  std::filesystem::create_symlink(faces / "city_portrait.jpg", shoot / "face_open.jpg");

  Answer opened = open(shoot);
  ASSERT_TRUE(opened.ok) << opened.error;
  const size_t n = opened.value.size();
  ASSERT_EQ(n, 9u);

  Answer answer = call("cull_run");
  ASSERT_TRUE(answer.ok) << answer.error;

  // [0, n] first, each done value 1..n once in any order, [n, n] last.
  std::vector<Json> events = progress();
  ASSERT_EQ(events.size(), n + 2);
  EXPECT_EQ(events.front(), Json::array({0, n}));
  EXPECT_EQ(events.back(), Json::array({n, n}));
  std::vector<uint64_t> done;
  for (size_t i = 1; i <= n; ++i) {
    ASSERT_TRUE(events[i].is_array() && events[i].size() == 2);
    EXPECT_EQ(events[i][1], n);
    done.push_back(events[i][0].get<uint64_t>());
  }
  std::sort(done.begin(), done.end());
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(done[i], i + 1);

  ASSERT_TRUE(answer.value.is_array());
  ASSERT_EQ(answer.value.size(), n);
  std::map<std::string, Json> by_name;
  for (size_t i = 0; i < n; ++i) {
    const Json& result = answer.value[i];
    std::vector<std::string> members;
    for (auto it = result.begin(); it != result.end(); ++it) members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"id", "flag", "group", "quality"}));
    EXPECT_EQ(result["id"], opened.value[i]["id"]);
    by_name[opened.value[i]["name"].get<std::string>()] = result;
  }

  for (const char* broken : {"broken_1.jpg", "broken_2.jpg"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(by_name[broken]["flag"], "soft");
    EXPECT_EQ(by_name[broken]["quality"].dump(), "0.0");
    EXPECT_TRUE(by_name[broken]["group"].is_number_unsigned());
  }
  EXPECT_EQ(by_name["broken_1.jpg"]["group"], by_name["broken_2.jpg"]["group"]);

  EXPECT_EQ(by_name["copy_1.jpg"]["group"], by_name["copy_2.jpg"]["group"]);
  EXPECT_TRUE(by_name["copy_1.jpg"]["group"].is_number_unsigned());
  EXPECT_NE(by_name["copy_1.jpg"]["group"], by_name["broken_1.jpg"]["group"]);
  EXPECT_GT(by_name["copy_1.jpg"]["quality"].get<double>(), 22.0);

  // The burst's frames share its number; the frame a minute later is alone.
  EXPECT_TRUE(by_name["IMG_0001.dng"]["group"].is_number_unsigned());
  EXPECT_EQ(by_name["IMG_0001.dng"]["group"], by_name["IMG_0002.dng"]["group"]);
  EXPECT_TRUE(by_name["IMG_0003.dng"]["group"].is_null());

  EXPECT_EQ(by_name["face_squint.jpg"]["flag"], "eyes_closed");
  EXPECT_NE(by_name["face_open.jpg"]["flag"], "eyes_closed");
  EXPECT_GT(by_name["face_open.jpg"]["quality"].get<double>(), 0.0);

  // Nothing but the pass's own events.
  EXPECT_EQ(handle.events().size(), n + 2);
}

TEST_F(CullRunTest, CurrentCameraFilesAreJudgedOnTheirOwnPreviews) {
  // Three CR3 files of current cameras (two of them cut short) and a JPEG: every one opens with its camera
  // and is judged on a real preview, not as the black placeholder of a photo without one.
  auto shoot = folder("current");
  const std::filesystem::path fixtures = PICTRAIL_FIXTURES_DIR;
  for (const char* name :
       {"canon-eos-r6-pruned.cr3", "canon-eos-r6-truncated.cr3", "canon-eos-r-truncated-orient6.cr3"}) {
    std::filesystem::create_symlink(fixtures / "raw" / name, shoot / name);
  }
  std::filesystem::create_symlink(fixtures / "faces" / "city_portrait.jpg", shoot / "portrait.jpg");

  Answer opened = open(shoot);
  ASSERT_TRUE(opened.ok) << opened.error;
  ASSERT_EQ(opened.value.size(), 4u);
  std::map<std::string, Json> photos;
  for (const Json& photo : opened.value) photos[photo["name"].get<std::string>()] = photo;
  EXPECT_EQ(photos["canon-eos-r6-pruned.cr3"]["camera"], "Canon EOS R6");
  EXPECT_EQ(photos["canon-eos-r6-truncated.cr3"]["camera"], "Canon EOS R6");
  EXPECT_EQ(photos["canon-eos-r-truncated-orient6.cr3"]["camera"], "Canon EOS R");
  for (const auto& [name, photo] : photos) EXPECT_TRUE(photo["error"].is_null()) << name << ": " << photo["error"];

  Answer answer = call("cull_run");
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_EQ(answer.value.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const Json& result = answer.value[i];
    SCOPED_TRACE(opened.value[i]["name"].get<std::string>());
    ASSERT_TRUE(result["quality"].is_number());
    EXPECT_GT(result["quality"].get<double>(), 22.0);  // sharp enough not to be soft
    EXPECT_NE(result["flag"], "soft");
    EXPECT_NE(result["flag"], "duplicate");  // four different pictures
  }
}

TEST_F(CullRunTest, APassOverProgressiveBombsStaysUnderTheMemoryBound) {
  // Small files whose decoding needs all of their coefficients at once: 137 MiB for each of 48 megapixels,
  // 561 MiB for each of 196, more than decodes may hold at all.
  auto shoot = folder("bombs");
  const auto large = fixtures::progressive_flat_jpeg(8000, 6000);
  const auto huge = fixtures::progressive_flat_jpeg(14000, 14000);
  for (int i = 0; i < 12; ++i) {
    const std::string name = "IMG_" + std::to_string(100 + i) + ".jpg";
    ASSERT_TRUE(fixtures::write_file(shoot / name, i % 3 == 2 ? huge : large).ok());
  }
  reset_peak();
  ASSERT_TRUE(open(shoot).ok);
  Answer answer = call("cull_run");
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_EQ(answer.value.size(), 12u);
  for (const Json& result : answer.value) {
    if (std::stoi(result["id"].get<std::string>()) % 3 == 2) {
      EXPECT_EQ(result["flag"], "soft");  // not decoded
    }
  }
  const long bound_kib = static_cast<long>(engine::k_preview_cache_capacity >> 10) + 300 * 1024;
  const long peak_kib = status_kib("VmHWM");
  EXPECT_LT(peak_kib, bound_kib);
  RecordProperty("peak_mib", static_cast<int>(peak_kib >> 10));
}

}  // namespace
}  // namespace pictrail::app
