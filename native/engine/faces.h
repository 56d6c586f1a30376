// Faces and eyes: the YuNet detector finds the faces of a photo, the largest one's sharpness is measured,
// and a small classifier says how open each of its two eyes is. Both networks are embedded in the
// executable and run by ONNX Runtime.
//
// One FaceModels per worker thread: its sessions and buffers are used by one call at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/image.h"
#include "engine/yunet.h"

namespace pictrail::engine {

// Side of the square eye patch the classifier takes.
inline constexpr uint32_t k_eye_patch_side = 32;
// Below this open probability of the more open eye, a face's eyes are closed.
inline constexpr float k_eyes_open_score = 0.5f;

namespace internal {
struct OnnxSession;
}

// A model's session with the runtime (defined in the engine's internal layer over ONNX Runtime).
struct OnnxSessionRelease {
  void operator()(internal::OnnxSession* p) const;
};
using OnnxSessionPtr = std::unique_ptr<internal::OnnxSession, OnnxSessionRelease>;

// Buffers a model reuses from call to call (defined where they are used).
struct DetectorBuffers;
struct EyeBuffers;
struct DetectorBuffersRelease {
  void operator()(DetectorBuffers* p) const;
};
struct EyeBuffersRelease {
  void operator()(EyeBuffers* p) const;
};

struct EyeModel {
  OnnxSessionPtr session;
  std::string input_name;   // "input.1"
  std::string output_name;  // "19": [closed, open] probabilities
  std::unique_ptr<EyeBuffers, EyeBuffersRelease> buffers;
};

struct FaceModels {
  OnnxSessionPtr session;  // the detector
  std::string input_name;  // "input"
  float score_threshold = k_face_score_threshold;
  float nms_threshold = k_face_overlap_threshold;
  EyeModel eye;
  std::unique_ptr<DetectorBuffers, DetectorBuffersRelease> buffers;

  // The detector from its embedded bytes, then the eye model; the runtime's error when either fails.
  static Result<FaceModels> load();
};

// Model runs keep their working memory on each thread between runs (the detector's is some 16 MB), so that
// a pass does not map it afresh for every photo. Gives it all back to the system; a pass calls this when it
// ends. Runs may go on meanwhile: they just map their memory again.
void release_model_run_memory();

// The eye model from `model_bytes`, which must stay valid while it lives.
Result<EyeModel> load_eye_model(std::string_view model_bytes);

// What was found on one photo. Coordinates are pixels of the given image.
struct FaceRecord {
  std::optional<double> face_sharpness;          // of the crop around the largest face
  std::optional<float> eye_score;                // the larger of its two eyes' open probabilities
  uint64_t face_count = 0;                       // faces left after suppression
  std::optional<std::array<float, 4>> face_box;  // x1, y1, x2, y2 of the largest face
};
// The record, or the runtime's error (a failed tensor, run or output of either model).
using FaceResult = Result<FaceRecord>;

// The detector alone: the faces left after suppression, largest first (equal areas in score order), in
// pixels of the given RGB image; or the runtime's error. The first steps of detect_faces_and_eyes.
Result<std::vector<FaceDetection>> detect_faces(FaceModels& models, const Image& rgb);

// True when the record has an eye score below k_eyes_open_score. A score that is not a number (the
// classifier's softmax overflowed) is no judgement at all, so it never counts as closed.
bool eyes_closed(const FaceRecord& record);

// Looks for faces on an RGB photo (the display preview; other layouts are converted first). The eye
// score may be not-a-number when the classifier's softmax overflows: callers must not read that as closed.
FaceResult detect_faces_and_eyes(FaceModels& models, const Image& image);

// The open probability of the eye at (x, y), judged on a square crop of side `size` around it (at least
// 4 pixels), or the runtime's error. Not-a-number when the classifier's softmax overflows.
Result<float> eye_state(EyeModel& eye, const Image& image, float x, float y, float size);

// Where the measures look, in pixels of a width x height image. Float bounds are truncated (negative
// gives 0), sides raised to at least one pixel, then the rectangle is cut at the image's edges (it may
// end up empty when it lies outside).
struct PixelRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
// The face box with a fifth of its width and height added on each side.
PixelRect face_crop(const FaceDetection& face, uint32_t width, uint32_t height);
// A square of side `size` (at least 4) centred on (x, y).
PixelRect eye_crop(float x, float y, float size, uint32_t width, uint32_t height);
// The side of the eye crops of a face: the distance between its eyes, or a quarter of the face's width
// when that is more. Smaller crops show the classifier little but lashes and brows: at 0.7 x the distance
// it judges plainly closed eyes open and open ones closed.
float eye_crop_size(const FaceDetection& face);

}  // namespace pictrail::engine
