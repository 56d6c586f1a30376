// Our small layer over the ONNX Runtime C API: the process-wide environment, sessions made from model bytes
// in memory, float tensors over caller-owned buffers, and runs that return every output by name.
#pragma once

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pictrail::engine::internal {

// The API table of the linked runtime.
const OrtApi& ort();

// Success, or the runtime's error text. Takes ownership of `status`.
Status ort_status(OrtStatus* status);

// The environment every session shares: made on first use, under a lock, and kept until the process ends.
// Verbose logging to a callback that drops the messages, log identifier "default", telemetry events on, no
// global thread pools.
Result<OrtEnv*> ort_environment();

// Sessions run in memory of ours: each thread keeps its largest freed block of working memory for its next
// run. Gives all those blocks back to the system.
void release_kept_run_blocks();

struct OrtRelease {
  void operator()(OrtSession* p) const { ort().ReleaseSession(p); }
  void operator()(OrtSessionOptions* p) const { ort().ReleaseSessionOptions(p); }
  void operator()(OrtValue* p) const { ort().ReleaseValue(p); }
  void operator()(OrtMemoryInfo* p) const { ort().ReleaseMemoryInfo(p); }
  void operator()(OrtTensorTypeAndShapeInfo* p) const { ort().ReleaseTensorTypeAndShapeInfo(p); }
};
template <class T>
using OrtPtr = std::unique_ptr<T, OrtRelease>;

// Threads of each session's own intra-op pool: 1 (the calling thread only); 0 would leave the runtime's
// default of one per core.
int session_intra_op_threads();
// For measurements only: the value session_intra_op_threads() gives to sessions made afterwards.
void set_session_intra_op_threads_for_measurement(int threads);

// A session over model bytes that must stay valid while it lives, with its input and output names.
struct OnnxSession {
  OrtPtr<OrtSession> session;
  std::vector<std::string> input_names;
  std::vector<std::string> output_names;
};

// Session options with the execution-provider selection policy for maximum efficiency (a failure to set
// it is ignored), then a session from `model`.
Result<OnnxSession> make_session(std::string_view model);

// The outputs of one run, in the order of the session's output names.
class OnnxOutputs {
 public:
  OnnxOutputs(const OnnxSession& session, std::vector<OrtPtr<OrtValue>> values)
      : session_(&session), values_(std::move(values)) {}
  // The output of that name, or null when the model has none.
  OrtValue* find(std::string_view name) const;

 private:
  const OnnxSession* session_;
  std::vector<OrtPtr<OrtValue>> values_;
};

// A float32 tensor of `shape` over `data` (which must hold exactly as many values and outlive the tensor).
Result<OrtPtr<OrtValue>> float_tensor(std::span<float> data, std::span<const int64_t> shape);

// Runs with one input under `input_name`, asking for every output.
Result<OnnxOutputs> run_session(const OnnxSession& session, const std::string& input_name, const OrtValue& input);

// The float values of a tensor output, or the runtime's error when it is not a float32 tensor.
Result<std::span<const float>> float_values(OrtValue* value);

}  // namespace pictrail::engine::internal
