// cull_pass_bench FOLDER [NAME]: the suggestion pass over a freshly opened folder, as the page runs it:
// photos per second, and the process's peak resident memory against 1000 MiB: room to spare under the bound
// of the folder's preview cache plus 300 MiB. NAME (the kind of shoot) goes into the names of the lines:
// pass-memory-NAME.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "app/cull/cull_run.h"
#include "app/cull/cull_session.h"
#include "bench/bench_memory.h"
#include "bench/bench_timing.h"

using namespace pictrail;
using namespace pictrail::app;

namespace {

// The page as the pass sees it: it only counts the progress events.
class CountingHandle : public shell::AppHandle {
 public:
  void emit(std::string_view, const shell::Json&) override { ++events; }
  void post(std::function<void()> fn) override { fn(); }
  bool has_window(std::string_view) override { return false; }
  std::optional<bool> is_visible(std::string_view) override { return std::nullopt; }
  void show(std::string_view) override {}
  void set_focus(std::string_view) override {}
  std::atomic<uint64_t> events{0};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: cull_pass_bench FOLDER [NAME]\n", stderr);
    return 2;
  }
  const std::string suffix = argc > 2 ? std::string("-") + argv[2] : "";
  CullState state;
  auto photos = open_folder(state, argv[1]);
  if (!photos.ok()) {
    std::fprintf(stderr, "cull_pass_bench: %s\n", photos.error().c_str());
    return 1;
  }
  CountingHandle handle;
  const auto start = std::chrono::steady_clock::now();
  auto results = cull_run(state, handle);
  const double seconds = bench::seconds_since(start);
  if (!results.ok()) {
    std::fprintf(stderr, "cull_pass_bench: %s\n", results.error().c_str());
    return 1;
  }
  size_t flagged = 0;
  for (const CullResult& r : *results) flagged += r.flag.has_value();

  const double peak_mib = bench::status_kib("VmHWM") / 1024.0;
  // Room to spare under the bound: the cache's capacity plus 300 MiB (1068 MiB).
  const double target_mib = 1000.0;
  std::printf("photos: %zu, flagged: %zu, progress events: %llu\n", results->size(), flagged,
              static_cast<unsigned long long>(handle.events.load()));
  std::printf("measure pass-speed%s: %.1f photos/s (%.1f s for the pass)\n", suffix.c_str(), results->size() / seconds,
              seconds);
  std::printf("goal pass-memory%s: %.0f MiB peak resident (target below %.0f MiB) %s\n", suffix.c_str(), peak_mib,
              target_mib, bench::verdict(peak_mib < target_mib));
  return 0;
}
