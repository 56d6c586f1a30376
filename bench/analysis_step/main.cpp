// The per-photo step of a suggestion pass on one worker: analyze_image, then detect_faces_and_eyes, on
// 500 display previews with and without faces. The floor is the detector model alone: ONNX Runtime's run
// on a tensor made ready beforehand, in a session made exactly like ours.
//
//   bench_analysis_step [--intra-op N]   N: threads of each session's own pool (default: the engine's)
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "engine/embedded_models.h"
#include "engine/faces.h"
#include "engine/internal/onnx_runtime.h"
#include "previews.h"

using namespace pictrail;
using namespace pictrail::engine;
using bench::seconds_since;
using Clock = std::chrono::steady_clock;

namespace {

// Every loop walks the previews as i % previews.size(), so the 35 that display_previews() returns
// come round again and again. 500 is 14 full rounds plus 10, so the first ten previews are used 15
// times and the other 25 are used 14 times.
constexpr size_t k_photos = 500;

// The detector's input for one preview, made the way the engine makes it.
std::vector<float> ready_tensor(const Image& image) {
  // The copy has to fit within 640 x 640, because the loops below take their bounds from its size
  // and index the tensor without a check.
  const DetectorCopy size = detector_copy_size(image.width, image.height);
  Resampler resampler;
  auto copy = resampler.resize(image, size.width, size.height, Filter::triangle);
  // Whatever the copy does not cover, to its right and below it, stays zero.
  std::vector<float> t(3 * 640 * 640, 0.0f);
  for (uint32_t y = 0; y < copy->height; ++y) {
    for (uint32_t x = 0; x < copy->width; ++x) {
      const uint8_t* p = copy->row(y) + 3 * x;
      // The tensor holds three whole planes one after another, with the channels in reverse order
      // and the values left at 0 to 255. For x = 10, y = 2, c = 1 the index is 409600 + 1280 + 10
      // = 410890, and it takes p[1]; plane 0 takes p[2].
      for (int c = 0; c < 3; ++c) t[c * 640 * 640 + y * 640 + x] = p[2 - c];
    }
  }
  return t;
}

// The count covers the whole process since it started, threads of the runtime included, so callers
// subtract two readings.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace

// Each part of the step is first timed in a loop of its own, then the floor and the whole step are
// timed together. A failed result in a timed loop ends the run with 1 before the table is printed.
int main(int argc, char** argv) {
  // Stopping one short of argc keeps argv[i + 1] valid; an option given last without its value is
  // ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--intra-op") == 0)
      internal::set_session_intra_op_threads_for_measurement(std::atoi(argv[i + 1]));
  }
  const int intra = internal::session_intra_op_threads();
  std::printf("sessions: intra-op threads %s\n",
              intra == 0 ? "runtime default (one per core)" : std::to_string(intra).c_str());

  const auto previews = bench::display_previews();
  auto loaded = FaceModels::load();
  if (!loaded.ok()) {
    std::fprintf(stderr, "face models: %s\n", loaded.error().c_str());
    return 1;
  }
  FaceModels& models = *loaded;
  Analyzer analyzer;

  // Which previews show a face, and where its eyes are (for timing the eye runs alone).
  std::vector<std::vector<FaceDetection>> faces;
  size_t with_faces = 0;
  for (const auto& p : previews) {
    faces.push_back(*detect_faces(models, p.image));
    with_faces += faces.back().empty() ? 0 : 1;
  }
  size_t photos_with_faces = 0;
  // Counted over the actual sequence rather than scaled up from with_faces, since the previews do
  // not all come up equally often.
  for (size_t i = 0; i < k_photos; ++i) photos_with_faces += faces[i % previews.size()].empty() ? 0 : 1;
  std::printf("%zu display previews (%zu distinct, %zu of them with a face): %zu photos with faces, %zu without\n",
              k_photos, previews.size(), with_faces, photos_with_faces, k_photos - photos_with_faces);

  auto session = internal::make_session(*embedded::models_table().find("/face_detection_yunet_2023mar.onnx"));
  std::vector<std::vector<float>> tensors;
  // Built before timing starts, so the floor includes no resizing or conversion. Each tensor takes
  // 3 * 640 * 640 * 4 bytes, about 4.7 MiB, or some 164 MiB for 35 previews.
  for (const auto& p : previews) tensors.push_back(ready_tensor(p.image));
  // Batch, channels, height, width: the same order in which ready_tensor lays out its planes.
  const std::array<int64_t, 4> shape = {1, 3, 640, 640};

  // Warm every path up once.
  for (size_t i = 0; i < previews.size(); ++i) {
    (void)analyze_image(analyzer, previews[i].image);
    (void)detect_faces_and_eyes(models, previews[i].image);
    auto t = internal::float_tensor(tensors[i], shape);
    (void)internal::run_session(*session, "input", **t);
  }

  double floor = 0, analysis = 0, detection = 0, eyes = 0, step = 0, step_faces = 0, step_plain = 0;
  double box = 0, triangle = 0;
  {
    // The two resamplings of the step alone: the working copy (box) and the detector copy (triangle).
    Resampler resampler;
    Image out;
    for (size_t i = 0; i < k_photos; ++i) {
      const Image& image = previews[i % previews.size()].image;
      const Size work = fit_long_edge(image.width, image.height, k_analysis_long_edge);
      // The resampler learns the target size from out, so width and height are set again before
      // each of the two calls.
      out.width = work.width;
      out.height = work.height;
      out.layout = PixelLayout::rgb8;
      auto start = Clock::now();
      if (!resampler.resample(image, out, Filter::box).ok()) return 1;
      box += seconds_since(start);
      const DetectorCopy copy = detector_copy_size(image.width, image.height);
      out.width = copy.width;
      out.height = copy.height;
      start = Clock::now();
      if (!resampler.resample(image, out, Filter::triangle).ok()) return 1;
      triangle += seconds_since(start);
    }
  }
  size_t eye_runs = 0;
  for (size_t i = 0; i < k_photos; ++i) {
    const auto start = Clock::now();
    const ImageAnalysis a = analyze_image(analyzer, previews[i % previews.size()].image);
    analysis += seconds_since(start);
    if (a.analysed_width == 0) return 1;
  }
  // Read around the whole loop, unlike the floor and the step below, which are read photo by
  // photo.
  long faults_detection = minor_faults();
  for (size_t i = 0; i < k_photos; ++i) {
    const auto start = Clock::now();
    auto found = detect_faces(models, previews[i % previews.size()].image);
    detection += seconds_since(start);
    if (!found.ok()) return 1;
  }
  faults_detection = minor_faults() - faults_detection;
  for (size_t i = 0; i < k_photos; ++i) {
    const size_t k = i % previews.size();
    if (faces[k].empty()) continue;
    // Only the first face is used, with its landmarks 0 and 1 as the eye centres, so each face
    // photo adds exactly two runs.
    const FaceDetection& f = faces[k].front();
    const float size = eye_crop_size(f);
    const auto start = Clock::now();
    auto p0 = eye_state(models.eye, previews[k].image, f.landmarks[0].x, f.landmarks[0].y, size);
    auto p1 = eye_state(models.eye, previews[k].image, f.landmarks[1].x, f.landmarks[1].y, size);
    eyes += seconds_since(start);
    eye_runs += 2;
    if (!p0.ok() || !p1.ok()) return 1;
  }
  // The floor and the whole step take turns photo by photo, so that a slow spell of the machine falls on
  // both alike.
  long faults_floor = 0;
  long faults_step = 0;
  for (size_t i = 0; i < k_photos; ++i) {
    const size_t k = i % previews.size();
    auto tensor = internal::float_tensor(tensors[k], shape);
    // Read after the tensor is wrapped, so that neither the faults nor the time of wrapping count
    // towards the floor.
    long faults = minor_faults();
    auto start = Clock::now();
    auto out = internal::run_session(*session, "input", **tensor);
    floor += seconds_since(start);
    faults_floor += minor_faults() - faults;
    if (!out.ok()) return 1;

    faults = minor_faults();
    start = Clock::now();
    const ImageAnalysis a = analyze_image(analyzer, previews[k].image);
    auto face = detect_faces_and_eyes(models, previews[k].image);
    const double t = seconds_since(start);
    faults_step += minor_faults() - faults;
    // The same time also goes to one of the two sums below, so step_faces and step_plain add up to
    // step.
    step += t;
    (faces[k].empty() ? step_plain : step_faces) += t;
    if (!face.ok() || a.analysed_width == 0) return 1;
  }

  const double n = k_photos;
  auto ms = [](double s) { return s * 1000.0; };
  std::printf("per photo, ms:\n");
  std::printf("  bare detector run on a ready tensor (floor) %8.3f\n", ms(floor / n));
  std::printf("  analyze_image                               %8.3f\n", ms(analysis / n));
  // The indented resampling figures come from their own loop, so they are estimates of a share and
  // not a split of the line above.
  std::printf("    of which the box-filtered working copy    %8.3f\n", ms(box / n));
  std::printf("  detection (copy, tensor, run, decoding)     %8.3f\n", ms(detection / n));
  std::printf("    of which the triangle-filtered copy       %8.3f\n", ms(triangle / n));
  // Half of eye_runs is the number of face photos timed; the minimum of 1 prints 0.000 instead of
  // dividing by zero when there were none.
  std::printf("  eye runs (two per face, per face photo)     %8.3f\n", ms(eyes / std::max<size_t>(1, eye_runs / 2)));
  std::printf("  whole step                                  %8.3f\n", ms(step / n));
  std::printf("    photos with a face                        %8.3f\n",
              ms(step_faces / std::max<size_t>(1, photos_with_faces)));
  std::printf("    photos without                            %8.3f\n",
              ms(step_plain / std::max<size_t>(1, k_photos - photos_with_faces)));
  // Whole-number division drops the remainder: 1,499 faults over 500 photos print as 2.
  std::printf("page faults per photo: floor %ld, detection %ld, whole step %ld\n",
              faults_floor / static_cast<long>(k_photos), faults_detection / static_cast<long>(k_photos),
              faults_step / static_cast<long>(k_photos));
  // Both sums cover the same 500 photos, so their ratio equals that of the averages. A step of 12
  // ms against a detector run of 10 ms gives 1.20 and "ok", 14 ms gives 1.40 and "short"; the exit
  // code is 0 either way.
  const double ratio = step / floor;
  std::printf(
      "goal analysis_step: %.2f x the bare detector run (step %.3f ms / detector %.3f ms a photo) (target 1.30) %s\n",
      ratio, ms(step / n), ms(floor / n), bench::verdict(ratio <= 1.30));
  return 0;
}
