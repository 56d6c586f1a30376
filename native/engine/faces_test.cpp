#include "engine/faces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/testing/fixture_images.h"

namespace pictrail::engine {
namespace {

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();

// Loading costs a few tens of milliseconds: one pair of sessions for the whole suite.
class FacesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto loaded = FaceModels::load();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    models_ = new FaceModels(std::move(*loaded));
  }
  static void TearDownTestSuite() {
    delete models_;
    models_ = nullptr;
  }
  static FaceModels* models_;
};
FaceModels* FacesTest::models_ = nullptr;

FaceDetection face_box(float x1, float y1, float x2, float y2, Point eye0 = {}, Point eye1 = {}) {
  FaceDetection d;
  d.x1 = x1;
  d.y1 = y1;
  d.x2 = x2;
  d.y2 = y2;
  d.landmarks[0] = eye0;
  d.landmarks[1] = eye1;
  return d;
}

float iou(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return box_iou(face_box(a[0], a[1], a[2], a[3]), face_box(b[0], b[1], b[2], b[3]));
}

TEST_F(FacesTest, LoadsBothModelsFromTheExecutable) {
  EXPECT_EQ(models_->input_name, "input");
  EXPECT_EQ(models_->eye.input_name, "input.1");
  EXPECT_EQ(models_->eye.output_name, "19");
  EXPECT_FLOAT_EQ(models_->score_threshold, 0.6f);
  EXPECT_FLOAT_EQ(models_->nms_threshold, 0.3f);
}

TEST(FaceCrops, FaceAndEyeRectangles) {
  struct Case {
    std::string name;
    PixelRect got, expected;
  };
  const std::vector<Case> cases = {
      // Margins of 20 on each side: 80..220 x 30..170.
      {"face inside", face_crop(face_box(100, 50, 200, 150), 1000, 1000), {80, 30, 140, 140}},
      {"face touching the left edge starts at column 0",
       face_crop(face_box(0, 50, 100, 150), 1000, 1000),
       {0, 30, 120, 140}},
      {"face near the right edge is cut at the width",
       face_crop(face_box(900, 50, 990, 150), 1000, 1000),
       {882, 30, 118, 140}},
      {"face beyond the image: nothing", face_crop(face_box(1200, 50, 1300, 150), 1000, 1000), {1000, 30, 0, 140}},
      {"box above the image: clamped to the top", face_crop(face_box(100, -80, 200, -40), 1000, 1000), {80, 0, 140, 1}},
      // Half 12.5: 37.5..62.5 truncates to 37..62.
      {"eye of size 25", eye_crop(50, 50, 25, 1000, 1000), {37, 37, 25, 25}},
      {"tiny eye: half at least 2", eye_crop(50, 50, 1, 1000, 1000), {48, 48, 4, 4}},
      {"eye on the left edge", eye_crop(3, 50, 20, 1000, 1000), {0, 40, 13, 20}},
      {"eye beyond the right edge: nothing", eye_crop(1100, 50, 20, 1000, 1000), {1000, 40, 0, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected) << c.got.x << " " << c.got.y << " " << c.got.width << " " << c.got.height;
  }
}

TEST(FaceCrops, EyeCropSize) {
  // Eyes 10 pixels apart on a face 100 wide: a quarter of the width (25) beats the distance.
  EXPECT_FLOAT_EQ(eye_crop_size(face_box(0, 0, 100, 120, {40, 50}, {50, 50})), 25.0f);
  // Eyes 60 apart (36 and 48 along the axes): the distance beats 25.
  EXPECT_FLOAT_EQ(eye_crop_size(face_box(0, 0, 100, 120, {20, 40}, {68, 76})), 60.0f);
}

TEST(EyesClosed, BelowOneHalfAndNeverForNotANumber) {
  struct Case {
    std::optional<float> score;
    bool closed;
  };
  const Case cases[] = {{0.49f, true}, {0.5f, false},  {0.0f, true},
                        {1.0f, false}, {k_nan, false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score ? std::to_string(*c.score) : "none");
    FaceRecord record;
    record.eye_score = c.score;
    EXPECT_EQ(eyes_closed(record), c.closed);
  }
}

TEST_F(FacesTest, OverflowingSoftmaxIsNoJudgement) {
  // A bright field with a small dark disc overflows the classifier's softmax: [0, NaN].
  Image patch(32, 32, PixelLayout::rgb8);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool disc = (x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) < 36;
      std::memset(patch.row(y) + 3 * x, disc ? 0 : 255, 3);
    }
  }
  auto p = eye_state(models_->eye, patch, 16, 16, 32);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_FALSE(std::isfinite(*p));
  FaceRecord record;
  record.eye_score = std::fmax(*p, *p);
  EXPECT_FALSE(eyes_closed(record));
}

TEST_F(FacesTest, EyeBeyondThePictureIsNoJudgement) {
  const Image image = filled_image(100, 100, PixelLayout::rgb8, 128);
  auto p = eye_state(models_->eye, image, 150, 50, 20);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_TRUE(std::isnan(*p));
}

TEST_F(FacesTest, EyeCropsOfTheClassifiersOwnSamples) {
  // Whole crops resized to 32 x 32. Reference scores: eye_crops/scores.tsv; the crops it scores
  // decisively (below 0.2 or above 0.8) must fall on the same side here. Our triangle resize differs
  // from the reference's, so the borderline ones are left out.
  const std::string dir = std::string(PICTRAIL_FIXTURES_DIR) + "/faces/eye_crops/";
  const struct {
    const char* name;
    bool open;
  } decisive[] = {
      {"train_c1.jpg", true},  {"train_c10.jpg", true}, {"train_c2.jpg", false}, {"train_c3.jpg", false},
      {"train_c4.jpg", false}, {"train_c5.jpg", false}, {"train_c6.jpg", false}, {"train_c8.jpg", false},
      {"train_c9.jpg", false}, {"train_o1.jpg", true},  {"train_o10.jpg", true}, {"train_o2.jpg", true},
      {"train_o3.jpg", true},  {"train_o4.jpg", true},  {"train_o5.jpg", false}, {"train_o6.jpg", true},
      {"train_o7.jpg", true},  {"train_o8.jpg", true},  {"train_o9.jpg", false}, {"val_c1.jpg", false},
      {"val_c10.jpg", false},  {"val_c5.jpg", false},   {"val_c6.jpg", false},   {"val_c7.jpg", false},
      {"val_c8.jpg", false},   {"val_o1.jpg", true},    {"val_o10.jpg", true},   {"val_o2.jpg", true},
      {"val_o3.jpg", true},    {"val_o4.jpg", true},    {"val_o5.jpg", true},    {"val_o6.jpg", true},
      {"val_o7.jpg", true},    {"val_o8.jpg", true},    {"val_o9.jpg", true},    {"val_c4.JPG", false},
  };
  for (const auto& c : decisive) {
    SCOPED_TRACE(c.name);
    auto crop = decode_jpeg_file(dir + c.name);
    ASSERT_TRUE(crop.ok()) << crop.error();
    const float side = static_cast<float>(std::max(crop->width, crop->height));
    auto p = eye_state(models_->eye, *crop, crop->width / 2.0f, crop->height / 2.0f, side);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(*p >= 0.5f, c.open) << *p;
  }
}

TEST_F(FacesTest, NoFaceOnAPlainPicture) {
  // 1600 x 1067 goes through the 640 x 427 detector copy.
  for (const Image& image :
       {filled_image(1600, 1067, PixelLayout::rgb8, 90), filled_image(320, 200, PixelLayout::gray8, 200), Image{}}) {
    SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height));
    auto r = detect_faces_and_eyes(*models_, image);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->face_count, 0u);
    EXPECT_FALSE(r->face_sharpness.has_value());
    EXPECT_FALSE(r->eye_score.has_value());
    EXPECT_FALSE(r->face_box.has_value());
  }
}

enum class Eyes { open, closed };

struct PhotoCase {
  const char* name;
  uint64_t faces;
  std::array<float, 4> largest;  // box of the largest face in the reference probe (SOURCES.md)
  Eyes eyes;                     // as the photo shows them
};

TEST_F(FacesTest, RealPhotos) {
  // Every face photo of the fixtures, each judged as it looks. The eye crops are squares of the distance
  // between the eyes on all of these faces; at 0.7 x that distance closed_eyes.jpg was judged open and
  // woman_portrait.jpg closed.
  const PhotoCase cases[] = {
      {"astronaut.png", 1, {179, 63, 270, 174}, Eyes::open},
      {"biden_7mpx.jpg", 1, {816, 508, 1550, 1498}, Eyes::open},
      {"city_portrait.jpg", 1, {243, 7, 821, 759}, Eyes::open},
      {"model_face.jpg", 1, {205, 128, 908, 1015}, Eyes::open},
      {"waaah.jpg", 1, {310, 73, 525, 369}, Eyes::open},
      {"messi5.jpg", 1, {227, 93, 257, 132}, Eyes::open},
      {"obama_family.jpg", 4, {384, 86, 447, 172}, Eyes::open},
      {"classroom_in_tanzania.jpg", 19, {264, 312, 369, 450}, Eyes::open},
      {"squinting.jpg", 1, {367, 231, 885, 897}, Eyes::closed},
      {"closed_eyes.jpg", 1, {121, 391, 917, 1419}, Eyes::closed},
      {"woman_portrait.jpg", 1, {216, 197, 1100, 1404}, Eyes::open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto photo = testing::read_face_fixture(c.name);
    ASSERT_TRUE(photo.ok()) << photo.error();
    auto r = detect_faces_and_eyes(*models_, *photo);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->face_count, c.faces);
    ASSERT_TRUE(r->face_box.has_value());
    EXPECT_GT(iou(*r->face_box, c.largest), 0.85f);
    ASSERT_TRUE(r->face_sharpness.has_value());
    EXPECT_GT(*r->face_sharpness, 22.0);
    ASSERT_TRUE(r->eye_score.has_value());
    EXPECT_EQ(eyes_closed(*r), c.eyes == Eyes::closed) << *r->eye_score;
  }
}

TEST_F(FacesTest, ARunThatFailsIsTheWholeResult) {
  auto photo = testing::read_face_fixture("astronaut.png");
  ASSERT_TRUE(photo.ok()) << photo.error();
  struct Restore {
    std::string& name;
    std::string saved;
    ~Restore() { name = saved; }
  };
  {
    // The eyes fail after a face was found and measured: the face's sharpness goes with them.
    Restore restore{models_->eye.input_name, models_->eye.input_name};
    models_->eye.input_name = "no such input";
    auto r = detect_faces_and_eyes(*models_, *photo);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
  }
  {
    Restore restore{models_->input_name, models_->input_name};
    models_->input_name = "no such input";
    EXPECT_FALSE(detect_faces_and_eyes(*models_, *photo).ok());
  }
  EXPECT_TRUE(detect_faces_and_eyes(*models_, *photo).ok());
}

TEST_F(FacesTest, BuffersCarryNothingFromOnePhotoToTheNext) {
  // A tall photo leaves columns of its copy in the detector's input; a wide one must not see them.
  auto tall = testing::read_face_fixture("model_face.jpg");
  auto wide = testing::read_face_fixture("obama_family.jpg");
  ASSERT_TRUE(tall.ok() && wide.ok());
  auto fresh = FaceModels::load();
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  auto expected = detect_faces_and_eyes(*fresh, *wide);
  ASSERT_TRUE(detect_faces_and_eyes(*models_, *tall).ok());
  auto got = detect_faces_and_eyes(*models_, *wide);
  ASSERT_TRUE(expected.ok() && got.ok());
  EXPECT_EQ(got->face_count, expected->face_count);
  EXPECT_EQ(got->face_box, expected->face_box);
  EXPECT_EQ(got->eye_score, expected->eye_score);
  EXPECT_EQ(got->face_sharpness, expected->face_sharpness);
}

TEST_F(FacesTest, RunsOnManyThreadsWhileTheirKeptMemoryIsReleased) {
  // Each thread keeps the working memory of its last run for the next one; a pass gives it all back at its
  // end, perhaps while another pass already runs. No run may see another's memory or lose its own.
  auto photo = testing::read_face_fixture("obama_family.jpg");
  ASSERT_TRUE(photo.ok());
  auto expected = detect_faces_and_eyes(*models_, *photo);
  ASSERT_TRUE(expected.ok());
  constexpr int k_threads = 4;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  std::vector<int> matching(k_threads, 0);
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([&, t] {
      auto models = FaceModels::load();
      if (models.ok()) {
        for (int run = 0; run < 3; ++run) {
          auto got = detect_faces_and_eyes(*models, *photo);
          if (got.ok() && got->face_count == expected->face_count && got->face_box == expected->face_box &&
              got->eye_score == expected->eye_score && got->face_sharpness == expected->face_sharpness) {
            ++matching[t];
          }
        }
      }
      ++finished;
    });
  }
  while (finished.load() < k_threads) {
    release_model_run_memory();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& t : threads) t.join();
  release_model_run_memory();
  for (int t = 0; t < k_threads; ++t) EXPECT_EQ(matching[t], 3) << "thread " << t;
}

}  // namespace
}  // namespace pictrail::engine
