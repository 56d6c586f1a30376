// Folder watcher and auto-upload, each file uploaded to the fake gallery service.
//
//   watcher_bench BASE FOLDER COUNT SIZE_MB          COUNT files written one after the other at full speed:
//                                                    every file uploaded exactly once, the process's memory
//                                                    growth, and the time from the end of the last file's
//                                                    copy to its "done" event (by design at least the 1.5 s
//                                                    delay plus the 1 s in which the file must stay unchanged)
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
#include "shell/fake_shell.h"

using namespace pictrail;
using namespace pictrail::app;
using Clock = std::chrono::steady_clock;

namespace {

std::string random_bytes(size_t size, uint64_t seed) {
  std::string bytes(size, '\0');
  std::mt19937_64 random(seed);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }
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
  const std::string bytes = random_bytes(size, 42);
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
  std::printf("goal watcher_last_done: %.2f s from the last copy to its done event (target < 5.0) %s\n", last_done,
              bench::verdict(last_done < 5.0));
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
        const std::string bytes = random_bytes(size, 7000 + i);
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
  if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "pauses") == 0)) {
    std::fprintf(stderr, "usage: %s BASE FOLDER COUNT SIZE_MB [pauses]\n", argv[0]);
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
  return argc == 6 ? pauses(app, handle, base, folder, count, size) : burst(app, handle, base, folder, count, size);
}
