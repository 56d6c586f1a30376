// Folder watcher and auto-upload, each file uploaded to the fake gallery service.
//
//   watcher_bench BASE FOLDER COUNT SIZE_MB          COUNT files written one after the other at full speed:
//                                                    every file uploaded exactly once, the process's memory
//                                                    growth, and the time from the end of the last file's
//                                                    copy to its "done" event: the backlog of uploads that
//                                                    the writing ran ahead of, not the watcher
//   watcher_bench BASE FOLDER COUNT SIZE_MB paced    COUNT files written one at a time, each once the one
//                                                    before is done: the time from the end of each copy to
//                                                    its "done", less the upload's own time (a file of that
//                                                    size sent directly just before and just after), against
//                                                    the watcher's own wait: the delay before a photo is
//                                                    announced plus the time it must then stay unchanged
//   watcher_bench BASE FOLDER COUNT SIZE_MB pauses   COUNT files copied by ten writers side by side, each in
//                                                    four pieces with random pauses of 0 to 3 s between them,
//                                                    as card readers and network shares write: every object
//                                                    must equal its file, and none may be sent twice
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../bench_memory.h"
#include "../bench_timing.h"
#include "app/link/auto_upload.h"
#include "app/link/http_client.h"
#include "app/link/upload.h"
#include "app/testing/photo_bytes.h"
#include "shell/fake_shell.h"

using namespace pictrail;
using namespace pictrail::app;
using Clock = std::chrono::steady_clock;

namespace {

// A whole JPEG of exactly `size` bytes, different for each seed: the watcher sends a photo only once its
// file is whole, so bytes that merely look like one would wait out the limit for photos that never end. The
// scan's stuffed bytes and restart markers add under 1 %; zeros after the end marker make up the rest.
std::string photo_bytes(size_t size, uint64_t seed) {
  std::string bytes = whole_jpeg(size - size / 100 - 1024, static_cast<unsigned>(seed));
  if (bytes.size() < size) bytes.resize(size, '\0');
  return bytes;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// The objects the service holds: name and sha256 of each, in completion order.
std::vector<std::pair<std::string, std::string>> stored_objects(const std::string& base, size_t& size_matches,
                                                                size_t size) {
  HttpClient client;
  HttpRequest request;
  request.url = base + "/_stats";
  auto stats = client.send(request);
  std::vector<std::pair<std::string, std::string>> out;
  size_matches = 0;
  if (!stats.ok()) {
    std::fprintf(stderr, "stats: %s\n", stats.error().c_str());
    return out;
  }
  const shell::Json answer = *decode_json(*stats);
  for (const auto& o : answer["objects"]) {
    out.emplace_back(o["name"].get<std::string>(), o["sha256"].get<std::string>());
    size_matches += o["size"] == size;
  }
  return out;
}

// The fake shell, noting when each photo's upload ended.
class TimedApp : public shell::FakeApp {
 public:
  void emit(std::string_view name, const shell::Json& payload) override {
    if (payload.is_object() && payload.value("status", "") != "start") {
      std::lock_guard lock(mutex_);
      ended_at_[payload["id"].get<std::string>()] = Clock::now();
    }
    FakeApp::emit(name, payload);
  }
  std::map<std::string, Clock::time_point> ended_at() {
    std::lock_guard lock(mutex_);
    return ended_at_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> ended_at_;
};

size_t ended(const std::vector<shell::RecordedEvent>& events) {
  return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.payload["status"] != "start"; });
}

int burst(App& app, TimedApp& handle, const std::string& base, const std::filesystem::path& folder, int count,
          size_t size) {
  const std::string bytes = photo_bytes(size, 42);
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
  const double last_done = bench::seconds_since(last_copied);
  handle.wait_for_events([&](const auto& events) { return ended(events) >= static_cast<size_t>(count); },
                         std::chrono::hours(1));
  const double total = bench::seconds_since(start);
  const double growth_mib = static_cast<double>(bench::status_kib("VmHWM") - before) / 1024.0;
  stop_uploader(app.app_state);

  int errors = 0;
  for (const auto& e : handle.events_named("upload")) errors += e.payload["status"] == "error";
  size_t size_matches = 0;
  const auto objects = stored_objects(base, size_matches, size);
  std::set<std::string> names;
  for (const auto& [name, digest] : objects) names.insert(name);
  const bool once = objects.size() == static_cast<size_t>(count) && names.size() == static_cast<size_t>(count) &&
                    size_matches == static_cast<size_t>(count);
  std::printf("%d files of %zu MB: all ended after %.1f s (%.0f MB/s), %d errors\n", count, size / 1000000, total,
              count * (size / 1e6) / total, errors);
  std::printf("goal watcher_uploaded_once: %zu distinct of %d, %zu objects (target %d) %s\n", names.size(), count,
              objects.size(), count, bench::verdict(once));
  std::printf("goal watcher_memory: %.1f MiB of growth (target < 40) %s\n", growth_mib,
              bench::verdict(growth_mib < 40));
  std::printf("measure watcher_backlog_last_done: %.2f s from the last copy to its done event\n", last_done);
  return 0;
}

// One file of `size` random bytes uploaded straight to the service, as the watcher's upload does it; seconds.
double direct_upload_seconds(const std::string& base, const std::filesystem::path& path) {
  const auto start = Clock::now();
  if (Status sent = upload_photo(path, Config{base, "device-key-1", ""}); !sent.ok()) {
    std::fprintf(stderr, "direct upload: %s\n", sent.error().c_str());
    std::exit(1);
  }
  return bench::seconds_since(start);
}

int paced(App& app, TimedApp& handle, const std::string& base, const std::filesystem::path& folder, int count,
          size_t size) {
  // One file at a time, each once the previous one is done, so that no upload waits for another. The upload's
  // own time for each: the same kind of file sent directly, from outside the watched folder, just before the
  // copy and just after its "done" (the mean of the two).
  const std::filesystem::path direct = folder.parent_path() / (folder.filename().string() + "-direct.jpg");
  {
    const std::string bytes = photo_bytes(size, 99);
    std::ofstream(direct, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
  }
  std::vector<double> latency, raw, own;
  for (int i = 0; i < count; ++i) {
    const double before = direct_upload_seconds(base, direct);
    const std::filesystem::path path = folder / ("IMG_" + std::to_string(30000 + i) + ".jpg");
    const std::string bytes = photo_bytes(size, 3000 + i);
    {
      std::ofstream out(path, std::ios::binary);
      for (size_t at = 0; at < size; at += 1 << 20) {
        out.write(bytes.data() + at, static_cast<std::streamsize>(std::min<size_t>(1 << 20, size - at)));
      }
    }
    const auto copied = Clock::now();
    handle.wait_for_events([&](const auto& events) { return ended(events) >= static_cast<size_t>(i + 1); },
                           std::chrono::hours(1));
    const auto done = handle.ended_at()[path.string()];
    const double after = direct_upload_seconds(base, direct);
    own.push_back((before + after) / 2);
    raw.push_back(std::chrono::duration<double>(done - copied).count());
    latency.push_back(raw.back() - own.back());
  }
  stop_uploader(app.app_state);
  std::filesystem::remove(direct);

  int errors = 0;
  for (const auto& e : handle.events_named("upload")) errors += e.payload["status"] == "error";
  const AutoUploadTimings timings;
  const double wait = std::chrono::duration<double>(timings.delay + timings.stable_for).count();
  const double target = wait + 0.3;
  std::sort(latency.begin(), latency.end());
  std::sort(raw.begin(), raw.end());
  std::sort(own.begin(), own.end());
  std::printf("%d files of %zu MB, each written once the previous one was done: %d errors\n", count, size / 1000000,
              errors);
  std::printf(
      "measure watcher_upload_own: median %.3f s (%.3f to %.3f) for one file sent directly; from the end of a copy "
      "to its done: median %.2f s (%.2f to %.2f)\n",
      own[own.size() / 2], own.front(), own.back(), raw[raw.size() / 2], raw.front(), raw.back());
  // Judged on the median: a single file's figure carries the spread of the direct uploads subtracted from it,
  // tenths of a second on a busy machine.
  const double median = latency[latency.size() / 2];
  const bool ok = errors == 0 && median <= target;
  std::printf(
      "goal watcher_latency: median %.2f s from the end of a copy to its done, less the upload's own time "
      "(shortest %.2f, longest %.2f) (target at most %.2f: the watcher's wait of %.1f s, plus 0.3) %s\n",
      median, latency.front(), latency.back(), target, wait, bench::verdict(ok));
  return 0;
}

int pauses(App& app, TimedApp& handle, const std::string& base, const std::filesystem::path& folder, int count,
           size_t size) {
  constexpr int k_writers = 10;
  constexpr int k_pieces = 4;
  std::map<std::string, std::string> digests;  // name -> sha256 of the whole file
  std::mutex mutex;                            // guards digests and copied
  std::map<std::string, Clock::time_point> copied;
  std::vector<std::thread> writers;
  const auto start = Clock::now();
  for (int w = 0; w < k_writers; ++w) {
    writers.emplace_back([&, w] {
      std::mt19937 random(1000 + w);
      std::uniform_int_distribution<int> pause_ms(0, 3000);
      for (int i = w; i < count; i += k_writers) {
        const std::string name = "IMG_" + std::to_string(20000 + i) + ".jpg";
        const std::string bytes = photo_bytes(size, 7000 + i);
        {
          std::lock_guard lock(mutex);
          digests[name] = sha256_hex(bytes);
        }
        std::ofstream out(folder / name, std::ios::binary);
        const size_t piece = (size + k_pieces - 1) / k_pieces;
        for (size_t at = 0; at < size; at += piece) {
          out.write(bytes.data() + at, static_cast<std::streamsize>(std::min(piece, size - at)));
          out.flush();
          if (at + piece < size) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
        }
        out.close();
        std::lock_guard lock(mutex);
        copied[(folder / name).string()] = Clock::now();
      }
    });
  }
  for (auto& writer : writers) writer.join();
  handle.wait_for_events([&](const auto& events) { return ended(events) >= static_cast<size_t>(count); },
                         std::chrono::hours(1));
  const double total = bench::seconds_since(start);
  stop_uploader(app.app_state);

  // How long after its copy ended each photo was done.
  std::vector<double> after_copy;
  for (const auto& [id, at] : handle.ended_at()) {
    after_copy.push_back(std::chrono::duration<double>(at - copied[id]).count());
  }
  std::sort(after_copy.begin(), after_copy.end());
  int errors = 0;
  for (const auto& e : handle.events_named("upload")) errors += e.payload["status"] == "error";

  size_t size_matches = 0;
  const auto objects = stored_objects(base, size_matches, size);
  std::map<std::string, int> sent;  // of this run's files (the service may hold others)
  size_t equal = 0;
  size_t sent_total = 0;
  for (const auto& [name, digest] : objects) {
    if (!digests.count(name)) continue;
    ++sent[name];
    ++sent_total;
    equal += digests[name] == digest;
  }
  const size_t twice = std::count_if(sent.begin(), sent.end(), [](const auto& s) { return s.second > 1; });
  const bool ok = equal == static_cast<size_t>(count) && twice == 0 && sent_total == static_cast<size_t>(count);
  std::printf("%d files of %zu MB copied in %d pieces with pauses of 0 to 3 s: all ended after %.1f s, %d errors\n",
              count, size / 1000000, k_pieces, total, errors);
  if (!after_copy.empty()) {
    std::printf("measure watcher_pausing_done: median %.2f s, longest %.2f s from the end of a copy to its end\n",
                after_copy[after_copy.size() / 2], after_copy.back());
  }
  std::printf("goal watcher_pausing_copies: %zu of %d objects equal their files, %zu sent twice (target %d, 0) %s\n",
              equal, count, twice, count, bench::verdict(ok));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 6 ? argv[5] : "";
  if (argc != 5 && !(argc == 6 && (mode == "pauses" || mode == "paced"))) {
    std::fprintf(stderr, "usage: %s BASE FOLDER COUNT SIZE_MB [pauses|paced]\n", argv[0]);
    return 2;
  }
  const std::string base = argv[1];
  const std::filesystem::path folder = argv[2];
  const int count = std::stoi(argv[3]);
  const size_t size = static_cast<size_t>(std::stoul(argv[4])) * 1000 * 1000;

  TimedApp handle;
  Runtime runtime;
  App app{handle, runtime};
  if (Status started = start_uploader(app, Config{base, "device-key-1", folder.string()}); !started.ok()) {
    std::fprintf(stderr, "start_uploader: %s\n", started.error().c_str());
    return 1;
  }
  if (mode == "pauses") return pauses(app, handle, base, folder, count, size);
  if (mode == "paced") return paced(app, handle, base, folder, count, size);
  return burst(app, handle, base, folder, count, size);
}
