#include "engine/faces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/fatal_stop.h"
#include "engine/embedded_models.h"
#include "engine/internal/onnx_runtime.h"
#include "engine/internal/rgb_avx2.h"
#include "engine/internal/vector_kernels.h"
#include "engine/luma.h"
#include "engine/resample.h"
#include "engine/sharpness.h"

namespace pictrail::engine {

struct DetectorBuffers {
  Resampler resampler;        // makes the photo's copy for the detector
  std::vector<float> input;   // blue, green, red planes of 640 x 640
  uint32_t filled_width = 0;  // extent of the last copy written into `input`; the rest of it is 0
  uint32_t filled_height = 0;
};

struct EyeBuffers {
  Resampler resampler;
  Image patch;               // the eye crop at 32 x 32
  std::vector<float> input;  // blue, green, red planes of 32 x 32
};

void OnnxSessionRelease::operator()(internal::OnnxSession* p) const { delete p; }
void DetectorBuffersRelease::operator()(DetectorBuffers* p) const { delete p; }
void EyeBuffersRelease::operator()(EyeBuffers* p) const { delete p; }

namespace {

constexpr size_t k_detector_plane = size_t{k_detector_side} * k_detector_side;
constexpr size_t k_eye_plane = size_t{k_eye_patch_side} * k_eye_patch_side;
constexpr std::array<int64_t, 4> k_detector_shape = {1, 3, k_detector_side, k_detector_side};
constexpr std::array<int64_t, 4> k_eye_shape = {1, 3, k_eye_patch_side, k_eye_patch_side};

// The named detector output as float values in row-major order, valid while `outputs` lives. A missing
// output or one that is not float32 ends the program: the embedded model always has them.
std::span<const float> yunet_output(const internal::OnnxOutputs& outputs, std::string_view name) {
  OrtValue* value = outputs.find(name);
  if (!value) fatal_stop("yunet output " + std::string(name) + ": missing");
  auto values = internal::float_values(value);
  if (!values.ok()) fatal_stop("yunet output " + std::string(name) + ": " + values.error());
  return *values;
}

std::string_view embedded_model(std::string_view path) {
  const auto bytes = embedded::models_table().find(path);
  if (!bytes) fatal_stop("embedded model missing: " + std::string(path));
  return *bytes;
}

// A pixel coordinate from a float: truncated, negative and not-a-number give 0, huge values saturate.
uint32_t to_pixel(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

PixelRect crop_rect(float left, float top, float right, float bottom, uint32_t width, uint32_t height) {
  const uint32_t l = to_pixel(left);
  const uint32_t t = to_pixel(top);
  const uint32_t r = to_pixel(right);
  const uint32_t b = to_pixel(bottom);
  const uint32_t w = std::max<uint32_t>(r > l ? r - l : 0, 1);
  const uint32_t h = std::max<uint32_t>(b > t ? b - t : 0, 1);
  PixelRect rect;
  rect.x = std::min(l, width);
  rect.y = std::min(t, height);
  rect.width = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{rect.x} + w, width) - rect.x);
  rect.height = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{rect.y} + h, height) - rect.y);
  return rect;
}

#if defined(__x86_64__)
// Eight pixels per step: the red, green and blue bytes apart, as floats.
__attribute__((target("avx2"))) uint32_t fill_detector_row_avx2(const uint8_t* rgb, uint32_t width, float* red,
                                                                float* green, float* blue) {
  uint32_t x = 0;
  // A step reads 28 bytes for its 24: it runs while those stay inside the row.
  for (; 3 * x + 28 <= 3 * width; x += 8) {
    const uint8_t* p = rgb + 3 * x;
    const internal::RgbFloats8 c = internal::load_rgb8_as_floats(p);
    _mm256_storeu_ps(red + x, c.red);
    _mm256_storeu_ps(green + x, c.green);
    _mm256_storeu_ps(blue + x, c.blue);
  }
  return x;
}
#endif

// Row y of the detector copy (`width` RGB pixels) into the blue, green and red planes, as raw 0..255 values.
void fill_detector_row(DetectorBuffers& b, uint32_t y, const uint8_t* rgb, uint32_t width) {
  const size_t at = size_t{y} * k_detector_side;
  float* blue = b.input.data() + at;
  float* green = blue + k_detector_plane;
  float* red = green + k_detector_plane;
  uint32_t x = 0;
#if defined(__x86_64__)
  if (internal::use_avx2()) x = fill_detector_row_avx2(rgb, width, red, green, blue);
#endif
  for (; x < width; ++x) {
    red[x] = rgb[3 * x];
    green[x] = rgb[3 * x + 1];
    blue[x] = rgb[3 * x + 2];
  }
}

// Zeroes what the previous copy covered outside this one (w x h at the top left), so that the rest of the
// 640 x 640 square is 0 again.
void clear_detector_margins(DetectorBuffers& b, uint32_t w, uint32_t h) {
  float* planes[] = {b.input.data(), b.input.data() + k_detector_plane, b.input.data() + 2 * k_detector_plane};
  for (uint32_t y = 0; y < b.filled_height; ++y) {
    const size_t at = size_t{y} * k_detector_side;
    const uint32_t from = y < h ? w : 0;
    if (from >= b.filled_width) continue;
    for (float* plane : planes) std::fill(plane + at + from, plane + at + b.filled_width, 0.0f);
  }
  b.filled_width = w;
  b.filled_height = h;
}

// Laplacian variance of the luma of a region of an RGB image.
double region_sharpness(const Image& image, const PixelRect& r) {
  if (r.width == 0 || r.height == 0) return 0.0;
  return laplacian_variance_of_rgb(image.row(r.y) + size_t{r.x} * 3, image.stride(), r.width, r.height);
}

Result<float> eye_state_rgb(EyeModel& eye, const Image& image, float x, float y, float size) {
  EyeBuffers& b = *eye.buffers;
  const PixelRect r = eye_crop(x, y, size, image.width, image.height);
  // A landmark beyond the picture's edge leaves nothing to look at: no judgement for that eye.
  if (r.width == 0 || r.height == 0) return std::numeric_limits<float>::quiet_NaN();
  const Image region = crop(image, r.x, r.y, r.width, r.height);
  b.patch.width = k_eye_patch_side;
  b.patch.height = k_eye_patch_side;
  b.patch.layout = PixelLayout::rgb8;
  if (Status s = b.resampler.resample(region, b.patch, Filter::triangle); !s.ok()) return Error(s.error());

  float* blue = b.input.data();
  float* green = blue + k_eye_plane;
  float* red = green + k_eye_plane;
  for (size_t i = 0; i < k_eye_plane; ++i) {
    const uint8_t* p = b.patch.pixels.data() + 3 * i;
    red[i] = (static_cast<float>(p[0]) - 127.0f) / 255.0f;
    green[i] = (static_cast<float>(p[1]) - 127.0f) / 255.0f;
    blue[i] = (static_cast<float>(p[2]) - 127.0f) / 255.0f;
  }
  auto tensor = internal::float_tensor(b.input, k_eye_shape);
  if (!tensor.ok()) return Error(tensor.error());
  auto outputs = internal::run_session(*eye.session, eye.input_name, **tensor);
  if (!outputs.ok()) return Error(outputs.error());
  OrtValue* out = outputs->find(eye.output_name);
  if (!out) return Error("eye model output " + eye.output_name + " missing");
  auto values = internal::float_values(out);
  if (!values.ok()) return Error(values.error());
  // [closed, open]; the second is the eye's open probability.
  return values->size() >= 2 ? (*values)[1] : 0.0f;
}

}  // namespace

Result<EyeModel> load_eye_model(std::string_view model_bytes) {
  auto session = internal::make_session(model_bytes);
  if (!session.ok()) return Error(session.error());
  if (session->input_names.empty() || session->output_names.empty()) {
    fatal_stop("eye model: a session without an input or an output");
  }
  EyeModel eye;
  eye.input_name = session->input_names.front();
  eye.output_name = session->output_names.front();
  eye.session.reset(new internal::OnnxSession(std::move(*session)));
  eye.buffers.reset(new EyeBuffers);
  eye.buffers->input.assign(3 * k_eye_plane, 0.0f);
  return eye;
}

Result<FaceModels> FaceModels::load() {
  auto session = internal::make_session(embedded_model("/face_detection_yunet_2023mar.onnx"));
  if (!session.ok()) return Error(session.error());
  if (session->input_names.empty()) fatal_stop("face detector: a session without an input");
  FaceModels models;
  models.input_name = session->input_names.front();
  models.session.reset(new internal::OnnxSession(std::move(*session)));
  models.score_threshold = k_face_score_threshold;
  models.nms_threshold = k_face_overlap_threshold;
  auto eye = load_eye_model(embedded_model("/open_closed_eye.onnx"));
  if (!eye.ok()) return Error(eye.error());  // the detector session goes with `models`
  models.eye = std::move(*eye);
  models.buffers.reset(new DetectorBuffers);
  models.buffers->input.assign(3 * k_detector_plane, 0.0f);
  return models;
}

PixelRect face_crop(const FaceDetection& face, uint32_t width, uint32_t height) {
  // A margin around the box, so that the face's outline counts towards its sharpness.
  const float mx = 0.2f * (face.x2 - face.x1);
  const float my = 0.2f * (face.y2 - face.y1);
  return crop_rect(std::max(0.0f, face.x1 - mx), std::max(0.0f, face.y1 - my),
                   std::min(face.x2 + mx, static_cast<float>(width)),
                   std::min(face.y2 + my, static_cast<float>(height)), width, height);
}

PixelRect eye_crop(float x, float y, float size, uint32_t width, uint32_t height) {
  const float half = std::max(size / 2.0f, 2.0f);
  return crop_rect(std::max(0.0f, x - half), std::max(0.0f, y - half), std::min(x + half, static_cast<float>(width)),
                   std::min(y + half, static_cast<float>(height)), width, height);
}

float eye_crop_size(const FaceDetection& face) {
  const float dx = face.landmarks[0].x - face.landmarks[1].x;
  const float dy = face.landmarks[0].y - face.landmarks[1].y;
  return std::max(std::sqrt(dx * dx + dy * dy), 0.25f * (face.x2 - face.x1));
}

bool eyes_closed(const FaceRecord& record) {
  // A comparison with not-a-number is false: such a score is never closed.
  return record.eye_score && *record.eye_score < k_eyes_open_score;
}

Result<float> eye_state(EyeModel& eye, const Image& image, float x, float y, float size) {
  if (image.layout == PixelLayout::rgb8) return eye_state_rgb(eye, image, x, y, size);
  return eye_state_rgb(eye, to_rgb8(image), x, y, size);
}

Result<std::vector<FaceDetection>> detect_faces(FaceModels& models, const Image& image) {
  if (image.empty()) return std::vector<FaceDetection>{};
  if (image.layout != PixelLayout::rgb8) return detect_faces(models, to_rgb8(image));
  DetectorBuffers& b = *models.buffers;

  // The copy goes straight into the input planes, row by row while each row is fresh in the cache.
  const DetectorCopy size = detector_copy_size(image.width, image.height);
  clear_detector_margins(b, size.width, size.height);
  if (size.width != image.width || size.height != image.height) {
    const auto fill = [&b, &size](uint32_t y, const uint8_t* row) { fill_detector_row(b, y, row, size.width); };
    if (Status s = b.resampler.resample_rows(image, {size.width, size.height}, Filter::triangle, fill); !s.ok()) {
      return Error(s.error());
    }
  } else {
    for (uint32_t y = 0; y < image.height; ++y) fill_detector_row(b, y, image.row(y), image.width);
  }

  auto tensor = internal::float_tensor(b.input, k_detector_shape);
  if (!tensor.ok()) return Error(tensor.error());
  auto outputs = internal::run_session(*models.session, models.input_name, **tensor);
  if (!outputs.ok()) return Error(outputs.error());

  std::array<YunetStride, k_detector_strides.size()> strides;
  for (size_t i = 0; i < strides.size(); ++i) {
    const int s = k_detector_strides[i];
    strides[i] = {
        s, yunet_output(*outputs, yunet_output_name("cls", s)), yunet_output(*outputs, yunet_output_name("obj", s)),
        yunet_output(*outputs, yunet_output_name("bbox", s)), yunet_output(*outputs, yunet_output_name("kps", s))};
  }
  const std::vector<FaceDetection> by_score = decode_yunet(strides, models.score_threshold, size.scale);
  std::vector<FaceDetection> kept = suppress_overlaps(by_score, models.nms_threshold);
  sort_by_area(kept);
  return kept;
}

void release_model_run_memory() { internal::release_kept_run_blocks(); }

FaceResult detect_faces_and_eyes(FaceModels& models, const Image& given) {
  Image converted;
  if (given.layout != PixelLayout::rgb8) converted = to_rgb8(given);
  const Image& image = given.layout == PixelLayout::rgb8 ? given : converted;
  auto found = detect_faces(models, image);
  if (!found.ok()) return Error(found.error());
  const std::vector<FaceDetection>& kept = *found;

  FaceRecord record;
  record.face_count = kept.size();
  if (kept.empty()) return record;
  const FaceDetection& face = kept.front();

  const double face_sharpness = region_sharpness(image, face_crop(face, image.width, image.height));

  const Point& e0 = face.landmarks[0];
  const Point& e1 = face.landmarks[1];
  const float eye_size = eye_crop_size(face);
  auto p0 = eye_state_rgb(models.eye, image, e0.x, e0.y, eye_size);
  if (!p0.ok()) return Error(p0.error());
  auto p1 = eye_state_rgb(models.eye, image, e1.x, e1.y, eye_size);
  if (!p1.ok()) return Error(p1.error());

  record.face_sharpness = face_sharpness;
  record.eye_score = std::fmax(*p0, *p1);  // an eye without a judgement leaves it to the other
  record.face_box = std::array<float, 4>{face.x1, face.y1, face.x2, face.y2};
  return record;
}

}  // namespace pictrail::engine
