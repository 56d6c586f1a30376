// Our detection step (detector copy, input tensor, ONNX Runtime run, decoding, suppression) against the
// same YuNet model run by OpenCV, on the same 500 display previews, both on the calling thread only.
//
// OpenCV's cv::FaceDetectorYN of Debian 12 (OpenCV 4.6) reads only the older YuNet outputs ("loc",
// "conf", "iou") and refuses this model, so the peer is what FaceDetectorYN does with it in later
// releases, step for step: cv::resize (bilinear) to the detector size, zero padding to 640 x 640,
// cv::dnn::blobFromImage, cv::dnn::Net::forward of the twelve outputs, decoding and cv::dnn::NMSBoxes.
#include <chrono>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "engine/faces.h"
#include "previews.h"

using namespace pictrail;
using namespace pictrail::engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t k_photos = 500;

struct OpenCvYunet {
  cv::dnn::Net net;
  std::vector<std::string> names;

  explicit OpenCvYunet(const std::string& model) : net(cv::dnn::readNetFromONNX(model)) {
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    names = net.getUnconnectedOutLayersNames();
  }

  // Faces of a BGR image, in its pixels, after suppression.
  size_t detect(const cv::Mat& bgr) {
    const DetectorCopy size = detector_copy_size(bgr.cols, bgr.rows);
    cv::Mat scaled, padded;
    cv::resize(bgr, scaled, cv::Size(size.width, size.height), 0, 0, cv::INTER_LINEAR);
    cv::copyMakeBorder(scaled, padded, 0, 640 - scaled.rows, 0, 640 - scaled.cols, cv::BORDER_CONSTANT, cv::Scalar());
    net.setInput(cv::dnn::blobFromImage(padded));
    std::vector<cv::Mat> outs;
    net.forward(outs, names);
    auto output = [&](const std::string& name) {
      for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return std::span<const float>(outs[i].ptr<float>(), outs[i].total());
      }
      return std::span<const float>();
    };
    std::vector<YunetStride> strides;
    for (int s : k_detector_strides) {
      strides.push_back({s, output(yunet_output_name("cls", s)), output(yunet_output_name("obj", s)),
                         output(yunet_output_name("bbox", s)), output(yunet_output_name("kps", s))});
    }
    const auto found = decode_yunet(strides, k_face_score_threshold, size.scale);
    std::vector<cv::Rect2d> boxes;
    std::vector<float> scores;
    for (const auto& d : found) {
      boxes.emplace_back(d.x1, d.y1, d.x2 - d.x1, d.y2 - d.y1);
      scores.push_back(d.score);
    }
    std::vector<int> kept;
    cv::dnn::NMSBoxes(boxes, scores, k_face_score_threshold, k_face_overlap_threshold, kept);
    return kept.size();
  }
};

cv::Mat to_bgr(const Image& rgb) {
  cv::Mat wrapped(static_cast<int>(rgb.height), static_cast<int>(rgb.width), CV_8UC3,
                  const_cast<uint8_t*>(rgb.pixels.data()), rgb.stride());
  cv::Mat bgr;
  cv::cvtColor(wrapped, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

}  // namespace

int main() {
  cv::setNumThreads(1);  // the calling thread only, as each worker of ours runs
  const auto previews = bench::display_previews();
  std::vector<cv::Mat> bgr;
  for (const auto& p : previews) bgr.push_back(to_bgr(p.image));

  auto loaded = FaceModels::load();
  if (!loaded.ok()) {
    std::fprintf(stderr, "face models: %s\n", loaded.error().c_str());
    return 1;
  }
  OpenCvYunet peer(std::string(PICTRAIL_MODELS_DIR) + "/face_detection_yunet_2023mar.onnx");

  size_t ours_faces = 0, peer_faces = 0;
  for (size_t k = 0; k < previews.size(); ++k) {  // warm-up, and the same faces on both sides
    ours_faces += detect_faces(*loaded, previews[k].image)->size();
    peer_faces += peer.detect(bgr[k]);
  }
  std::printf("%zu display previews (%zu distinct): faces found on the distinct ones: ours %zu, OpenCV %zu\n", k_photos,
              previews.size(), ours_faces, peer_faces);

  double ours = 0, theirs = 0;
  for (size_t i = 0; i < k_photos; ++i) {
    const size_t k = i % previews.size();
    auto start = Clock::now();
    auto found = detect_faces(*loaded, previews[k].image);
    ours += bench::seconds_since(start);
    start = Clock::now();
    const size_t n = peer.detect(bgr[k]);
    theirs += bench::seconds_since(start);
    if (!found.ok() || n > 1000) return 1;
  }
  std::printf("per photo, one thread each: ours %.3f ms, OpenCV %.3f ms\n", ours * 1000 / k_photos,
              theirs * 1000 / k_photos);
  const double ratio = ours / theirs;
  std::printf(
      "goal face_detection_vs_opencv: %.2f of OpenCV's time (ours %.3f ms / OpenCV %.3f ms a photo) (target 0.80) %s\n",
      ratio, ours * 1000 / k_photos, theirs * 1000 / k_photos, bench::verdict(ratio <= 0.80));
  return 0;
}
