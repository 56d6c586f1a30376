// Folder watcher and auto-upload: COUNT files of SIZE_MB written into a watched folder one after the other,
// each uploaded to the fake gallery service. Reports whether every file was uploaded exactly once, the
// process's memory growth, and the time from the end of the last file's copy to its "done" event (by
// design at least the 1.5 s delay plus the 1 s in which the file must stay unchanged).
//
//   watcher_bench BASE FOLDER COUNT SIZE_MB
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "../bench_memory.h"
#include "../bench_timing.h"
#include "app/link/auto_upload.h"
#include "app/link/http_client.h"
#include "shell/fake_shell.h"

using namespace pictrail;
using namespace pictrail::app;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BASE FOLDER COUNT SIZE_MB\n", argv[0]);
    return 2;
  }
  const std::string base = argv[1];
  const std::filesystem::path folder = argv[2];
  const int count = std::stoi(argv[3]);
  const size_t size = static_cast<size_t>(std::stoul(argv[4])) * 1000 * 1000;

  std::string bytes(size, '\0');
  std::mt19937_64 random(42);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }

  shell::FakeApp handle;
  Runtime runtime;
  App app{handle, runtime};
  if (Status started = start_uploader(app, Config{base, "device-key-1", folder.string()}); !started.ok()) {
    std::fprintf(stderr, "start_uploader: %s\n", started.error().c_str());
    return 1;
  }

  const long before = bench::status_kib("VmRSS");
  bench::reset_peak();
  std::filesystem::path last;
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    last = folder / ("IMG_" + std::to_string(10000 + i) + ".jpg");
    std::ofstream out(last, std::ios::binary);
    for (size_t at = 0; at < size; at += 1 << 20) {
      out.write(bytes.data() + at, static_cast<std::streamsize>(std::min<size_t>(1 << 20, size - at)));
    }
  }
  const auto last_copied = Clock::now();
  const std::string last_id = last.string();
  handle.wait_for_events(
      [&](const auto& events) {
        for (const auto& e : events) {
          if (e.payload["id"] == last_id && e.payload["status"] != "start") return true;
        }
        return false;
      },
      std::chrono::hours(1));
  const double last_done = std::chrono::duration<double>(Clock::now() - last_copied).count();
  handle.wait_for_events(
      [&](const auto& events) {
        int ended = 0;
        for (const auto& e : events) ended += e.payload["status"] != "start";
        return ended >= count;
      },
      std::chrono::hours(1));
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  const double growth_mib = static_cast<double>(bench::status_kib("VmHWM") - before) / 1024.0;
  stop_uploader(app.app_state);

  int errors = 0;
  for (const auto& e : handle.events_named("upload")) errors += e.payload["status"] == "error";
  HttpClient client;
  HttpRequest stats_request;
  stats_request.url = base + "/_stats";
  auto stats = client.send(stats_request);
  if (!stats.ok()) std::fprintf(stderr, "stats: %s\n", stats.error().c_str());
  std::set<std::string> names;
  size_t objects = 0;
  if (stats.ok()) {
    const shell::Json answer = *decode_json(*stats);
    for (const auto& o : answer["objects"]) {
      ++objects;
      if (o["size"] == size) names.insert(o["name"].get<std::string>());
    }
  }
  const bool once = objects == static_cast<size_t>(count) && names.size() == static_cast<size_t>(count);
  std::printf("%d files of %zu MB: all ended after %.1f s (%.0f MB/s), %d errors\n", count, size / 1000000, total,
              count * (size / 1e6) / total, errors);
  std::printf("goal watcher_uploaded_once: %zu distinct of %d, %zu objects (target %d) %s\n", names.size(), count,
              objects, count, bench::verdict(once));
  std::printf("goal watcher_memory: %.1f MiB of growth (target < 40) %s\n", growth_mib,
              bench::verdict(growth_mib < 40));
  std::printf("goal watcher_last_done: %.2f s from the last copy to its done event (target < 5.0) %s\n", last_done,
              bench::verdict(last_done < 5.0));
  return 0;
}
