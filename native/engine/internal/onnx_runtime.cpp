#include "engine/internal/onnx_runtime.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/fatal_stop.h"
#include "engine/internal/large_blocks.h"

namespace pictrail::engine::internal {
namespace {

// The runtime's messages are neither shown nor stored.
void drop_log_message(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {}

// One: every worker of the analysis pool runs its own sessions, so the pool already keeps the cores busy;
// a pool per session as large as the machine would put cores x cores threads on them, and a whole pass
// measured over six times slower that way.
std::atomic<int> intra_op_threads{1};

// The memory every session runs in. The runtime's own processor allocator, with its arena off, takes its
// blocks from the general allocator afresh each run. A detector run plans all its working memory as one
// block of some 16 MB: mapped anew for every photo, its page faults alone took a quarter of the run, and the
// unmapping made the threads of a pass wait on each other. So each thread keeps its largest freed block for
// its next run (a pass's workers hold that much during their runs anyway) until release_kept_run_blocks(),
// and large blocks come in huge pages (see large_blocks.h). Each block starts with a header holding its
// whole size, 64 bytes long to keep the runtime's alignment.
constexpr size_t k_block_header = 64;

struct KeptBlock {
  void* base = nullptr;
  size_t total = 0;
};
std::mutex kept_mutex;                                       // guards kept_blocks
std::unordered_map<std::thread::id, KeptBlock> kept_blocks;  // at most one per thread that ran a model

void* ORT_API_CALL allocate_block(OrtAllocator*, size_t size) {
  const size_t total = k_block_header + (size + k_block_header - 1) / k_block_header * k_block_header;
  void* base = nullptr;
  if (!is_large_block(total)) {
    base = std::aligned_alloc(k_block_header, total);
  } else {
    {
      std::lock_guard lock(kept_mutex);
      if (auto kept = kept_blocks.find(std::this_thread::get_id());
          kept != kept_blocks.end() && kept->second.total == total) {
        base = kept->second.base;
        kept_blocks.erase(kept);
      }
    }
    if (!base) base = map_large_block(total, BlockUse::working);
  }
  if (!base) return nullptr;
  *static_cast<size_t*>(base) = total;
  return static_cast<char*>(base) + k_block_header;
}

void ORT_API_CALL free_block(OrtAllocator*, void* p) {
  if (!p) return;
  char* base = static_cast<char*>(p) - k_block_header;
  KeptBlock block{base, *reinterpret_cast<const size_t*>(base)};
  if (!is_large_block(block.total)) {
    std::free(base);
    return;
  }
  {
    std::lock_guard lock(kept_mutex);
    KeptBlock& kept = kept_blocks[std::this_thread::get_id()];
    if (block.total > kept.total) std::swap(block, kept);
  }
  unmap_large_block(block.base, block.total);  // the smaller of the two, outside the lock
}

const OrtMemoryInfo* ORT_API_CALL block_memory_info(const OrtAllocator*) {
  // Plain processor memory, as the runtime's own device allocator describes it: sessions that take the
  // environment's allocators pick ours by this description.
  static OrtMemoryInfo* info = [] {
    OrtMemoryInfo* made = nullptr;
    Status s = ort_status(ort().CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &made));
    if (!s.ok()) fatal_stop("onnx memory info: " + s.error());
    return made;
  }();
  return info;
}

OrtAllocator block_allocator() {
  OrtAllocator a{};
  a.version = ORT_API_VERSION;
  a.Alloc = allocate_block;
  a.Free = free_block;
  a.Info = block_memory_info;
  return a;  // the optional members (reserve, statistics, streams, shrink) stay null
}

// Whether the environment holds our allocator; if registering failed, sessions keep the runtime's own.
std::atomic<bool> env_has_block_allocator{false};

// Names of the session's inputs or outputs, read through the default allocator.
std::vector<std::string> session_names(const OrtSession* session, bool inputs) {
  const OrtApi& api = ort();
  size_t count = 0;
  Status counted =
      ort_status(inputs ? api.SessionGetInputCount(session, &count) : api.SessionGetOutputCount(session, &count));
  if (!counted.ok()) fatal_stop("onnx session names: " + counted.error());
  OrtAllocator* allocator = nullptr;
  Status got = ort_status(api.GetAllocatorWithDefaultOptions(&allocator));
  if (!got.ok()) fatal_stop("onnx allocator: " + got.error());
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    Status named = ort_status(inputs ? api.SessionGetInputName(session, i, allocator, &name)
                                     : api.SessionGetOutputName(session, i, allocator, &name));
    if (!named.ok()) fatal_stop("onnx session names: " + named.error());
    names.emplace_back(name);
    ort().ReleaseStatus(api.AllocatorFree(allocator, name));  // null on success; freeing cannot fail
  }
  return names;
}

}  // namespace

const OrtApi& ort() {
  static const OrtApi* api = [] {
    const OrtApi* table = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    if (!table) fatal_stop("onnx runtime: the linked library does not offer this API version");
    return table;
  }();
  return *api;
}

Status ort_status(OrtStatus* status) {
  if (!status) return {};
  std::string text = ort().GetErrorMessage(status);
  ort().ReleaseStatus(status);
  return Error(std::move(text));
}

Result<OrtEnv*> ort_environment() {
  static std::mutex mutex;       // guards env
  static OrtEnv* env = nullptr;  // never released: sessions of any thread may use it until the end
  std::lock_guard lock(mutex);
  if (env) return env;
  const OrtApi& api = ort();
  OrtEnv* made = nullptr;
  Status created =
      ort_status(api.CreateEnvWithCustomLogger(drop_log_message, nullptr, ORT_LOGGING_LEVEL_VERBOSE, "default", &made));
  if (!created.ok()) return Error(created.error());
  Status telemetry = ort_status(api.EnableTelemetryEvents(made));
  if (!telemetry.ok()) {
    api.ReleaseEnv(made);
    return Error(telemetry.error());
  }
  // The runtime keeps the pointer: the allocator lives as long as the process.
  static OrtAllocator allocator = block_allocator();
  env_has_block_allocator.store(ort_status(api.RegisterAllocator(made, &allocator)).ok(), std::memory_order_relaxed);
  env = made;
  return env;
}

void release_kept_run_blocks() {
  std::unordered_map<std::thread::id, KeptBlock> released;
  {
    std::lock_guard lock(kept_mutex);
    released.swap(kept_blocks);
  }
  for (const auto& [thread, block] : released) unmap_large_block(block.base, block.total);
}

int session_intra_op_threads() { return intra_op_threads.load(std::memory_order_relaxed); }

void set_session_intra_op_threads_for_measurement(int threads) {
  intra_op_threads.store(threads, std::memory_order_relaxed);
}

Result<OnnxSession> make_session(std::string_view model) {
  auto env = ort_environment();
  if (!env.ok()) return Error(env.error());
  const OrtApi& api = ort();
  OrtSessionOptions* raw_options = nullptr;
  if (Status s = ort_status(api.CreateSessionOptions(&raw_options)); !s.ok()) return Error(s.error());
  OrtPtr<OrtSessionOptions> options(raw_options);
  // Where the runtime offers more than the processor, let it pick the most power-efficient device; an
  // older runtime without the policy simply runs on the processor.
  (void)ort_status(
      api.SessionOptionsSetEpSelectionPolicy(options.get(), OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY));
  // A pass runs one set of sessions per worker thread. With the runtime's own arena each session would keep
  // the largest working memory it ever needed (tens of megabytes) for as long as it lives, on top of the
  // preview cache; without it the runs take their memory from ours, which a pass gives back when it ends.
  if (Status s = ort_status(api.DisableCpuMemArena(options.get())); !s.ok()) return Error(s.error());
  if (env_has_block_allocator.load(std::memory_order_relaxed)) {
    if (Status s = ort_status(api.AddSessionConfigEntry(options.get(), "session.use_env_allocators", "1")); !s.ok()) {
      return Error(s.error());
    }
  }
  if (const int threads = session_intra_op_threads(); threads > 0) {
    if (Status s = ort_status(api.SetIntraOpNumThreads(options.get(), threads)); !s.ok()) return Error(s.error());
  }
  OrtSession* raw_session = nullptr;
  if (Status s = ort_status(api.CreateSessionFromArray(*env, model.data(), model.size(), options.get(), &raw_session));
      !s.ok()) {
    return Error(s.error());
  }
  OnnxSession session;
  session.session.reset(raw_session);
  session.input_names = session_names(raw_session, true);
  session.output_names = session_names(raw_session, false);
  return session;
}

OrtValue* OnnxOutputs::find(std::string_view name) const {
  for (size_t i = 0; i < values_.size() && i < session_->output_names.size(); ++i) {
    if (session_->output_names[i] == name) return values_[i].get();
  }
  return nullptr;
}

Result<OrtPtr<OrtValue>> float_tensor(std::span<float> data, std::span<const int64_t> shape) {
  const OrtApi& api = ort();
  // The memory description of plain processor memory; made once, read by every thread.
  static OrtMemoryInfo* cpu = [] {
    OrtMemoryInfo* info = nullptr;
    Status s = ort_status(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &info));
    if (!s.ok()) fatal_stop("onnx memory info: " + s.error());
    return info;
  }();
  OrtValue* value = nullptr;
  Status s = ort_status(api.CreateTensorWithDataAsOrtValue(cpu, data.data(), data.size_bytes(), shape.data(),
                                                           shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
  if (!s.ok()) return Error(s.error());
  return OrtPtr<OrtValue>(value);
}

Result<OnnxOutputs> run_session(const OnnxSession& session, const std::string& input_name, const OrtValue& input) {
  std::vector<const char*> names;
  names.reserve(session.output_names.size());
  for (const auto& name : session.output_names) names.push_back(name.c_str());
  std::vector<OrtValue*> raw(names.size(), nullptr);
  const char* input_names[] = {input_name.c_str()};
  const OrtValue* inputs[] = {&input};
  Status s = ort_status(
      ort().Run(session.session.get(), nullptr, input_names, inputs, 1, names.data(), names.size(), raw.data()));
  std::vector<OrtPtr<OrtValue>> values;
  values.reserve(raw.size());
  for (OrtValue* v : raw) values.emplace_back(v);
  if (!s.ok()) return Error(s.error());
  return OnnxOutputs(session, std::move(values));
}

Result<std::span<const float>> float_values(OrtValue* value) {
  const OrtApi& api = ort();
  OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  if (Status s = ort_status(api.GetTensorTypeAndShape(value, &raw_info)); !s.ok()) return Error(s.error());
  OrtPtr<OrtTensorTypeAndShapeInfo> info(raw_info);
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  if (Status s = ort_status(api.GetTensorElementType(info.get(), &type)); !s.ok()) return Error(s.error());
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return Error("not a float32 tensor");
  size_t count = 0;
  if (Status s = ort_status(api.GetTensorShapeElementCount(info.get(), &count)); !s.ok()) return Error(s.error());
  void* data = nullptr;
  if (Status s = ort_status(api.GetTensorMutableData(value, &data)); !s.ok()) return Error(s.error());
  return std::span<const float>(static_cast<const float*>(data), count);
}

}  // namespace pictrail::engine::internal
