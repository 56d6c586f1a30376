// Upload throughput: one large file sent by upload_photo to the fake gallery service on loopback, against
// curl sending the same 8 MiB parts to the same server (one curl process, parts in sequence on one
// connection, as upload_photo sends them). Our time includes the create, sign and complete requests; the
// peer's covers only the part PUTs, so the ratio leans against us.
//
//   upload_throughput_bench BASE FILE WORKDIR
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../bench_memory.h"
#include "../bench_timing.h"
#include "app/link/http_client.h"
#include "app/link/service_calls.h"
#include "app/link/upload.h"

using namespace pictrail;
using namespace pictrail::app;
using Clock = std::chrono::steady_clock;

namespace {

using bench::seconds_since;

shell::Json post(HttpClient& client, const std::string& url, const shell::Json& body, Headers extra = {}) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = json_headers(std::move(extra));
  request.body = json_body(body);
  auto response = client.send(request);
  if (!response.ok() || is_status_failure(response->status)) {
    std::fprintf(stderr, "request failed: %s\n", response.ok() ? response->body.c_str() : response.error().c_str());
    std::exit(1);
  }
  return *decode_json(*response);
}

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BASE FILE WORKDIR\n", argv[0]);
    return 2;
  }
  const std::string base = argv[1];
  const std::filesystem::path file = argv[2];
  const std::filesystem::path work = argv[3];
  const uint64_t size = std::filesystem::file_size(file);
  const Config config{base, "device-key-1", ""};

  // The peer's parts, cut into files beforehand; it PUTs them with one curl process to freshly signed URLs.
  const uint64_t parts = std::max<uint64_t>(1, (size + k_part_size - 1) / k_part_size);
  std::vector<std::filesystem::path> part_files;
  {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(k_part_size);
    for (uint64_t i = 0; i < parts; ++i) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      auto path = work / ("part-" + std::to_string(i + 1));
      std::ofstream(path, std::ios::binary).write(buffer.data(), in.gcount());
      part_files.push_back(path);
    }
  }

  // Returns the time of one upload of ours, or a negative number when it failed.
  long memory_growth_kib = 0;
  auto upload_ours = [&]() -> double {
    const long before = bench::status_kib("VmRSS");
    bench::reset_peak();
    auto start = Clock::now();
    Status sent = upload_photo(file, config);
    const double took = seconds_since(start);
    if (!sent.ok()) {
      std::fprintf(stderr, "upload failed: %s\n", sent.error().c_str());
      return -1;
    }
    memory_growth_kib = std::max(memory_growth_kib, bench::status_kib("VmHWM") - before);
    return took;
  };
  // The same for the peer; only curl's run is timed, not the signing beforehand.
  auto upload_peer = [&]() -> double {
    HttpClient client;
    auto session =
        post(client, base + "/api/ingest/uploads/create",
             {{"name", file.filename().string()}, {"partSize", k_part_size}, {"size", size}, {"type", "image/jpeg"}},
             bearer(config.key));
    std::string gallery = session["key"].get<std::string>().substr(8);
    gallery = gallery.substr(0, gallery.find('/'));
    std::vector<std::string> command{"curl", "-sS", "-o", "/dev/null", "-H", "Expect:"};
    for (uint64_t p = 0; p < parts; ++p) {
      auto url = post(client, base + "/api/galleries/" + gallery + "/uploads/sign",
                      {{"key", session["key"]},
                       {"partNumber", p + 1},
                       {"token", session["token"]},
                       {"uploadId", session["uploadId"]}})["url"];
      command.insert(command.end(), {"-T", part_files[p].string(), url.get<std::string>()});
    }
    auto start = Clock::now();
    if (run(command) != 0) {
      std::fprintf(stderr, "curl failed\n");
      return -1;
    }
    return seconds_since(start);
  };

  // Turns about, five times each, so that a slow spell of the machine falls on both; the best run of each
  // counts (the first also warms the page cache and the server).
  double ours = 1e9;
  double peer = 1e9;
  for (int i = 0; i < 5; ++i) {
    const double a = upload_ours();
    const double b = upload_peer();
    if (a < 0 || b < 0) return 1;
    ours = std::min(ours, a);
    peer = std::min(peer, b);
  }
  for (const auto& p : part_files) std::filesystem::remove(p);

  const double mib = static_cast<double>(size) / (1024.0 * 1024.0);
  std::printf("ours: %.0f MiB in %.3f s (%.0f MiB/s); curl: %.3f s (%.0f MiB/s)\n", mib, ours, mib / ours, peer,
              mib / peer);
  const double ratio = peer / ours;
  const double growth_mib = static_cast<double>(memory_growth_kib) / 1024.0;
  std::printf("goal upload_throughput: %.2f of curl's throughput (curl %.3f s / ours %.3f s) (target 0.90) %s\n", ratio,
              peer, ours, bench::verdict(ratio >= 0.9));
  std::printf("goal upload_memory: %.1f MiB of growth (target < 40) %s\n", growth_mib, bench::verdict(growth_mib < 40));
  return 0;
}
