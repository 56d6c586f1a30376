/*
 * Downloads one https address into memory with libcurl, within limits on size and time. https_get
 * lends libcurl a Sink from its own stack, shared by both callbacks: on_body gathers the bytes and
 * on_progress watches the clock. Either one can end the transfer, leaving a flag in the Sink that
 * tells why. Once the blocking transfer returns, https_get turns those flags and libcurl's code
 * into an error text, or hands back status and body.
 */
#include "shell/https_fetch.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "shell/update_manifest.h"

namespace pictrail::shell {

namespace {

struct Sink {
  std::string body;
  size_t max_bytes = 0;
  bool too_large = false;
  // Stays at max() unless the options give a time limit above zero, so on_progress then never
  // stops the transfer.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool timed_out = false;
};

// Called at least once a second while the transfer runs, also when nothing moves.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  if (std::chrono::steady_clock::now() < sink->deadline) return 0;
  sink->timed_out = true;
  return 1;  // ends the transfer
}

std::string duration_text(std::chrono::milliseconds limit) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
  // Only whole minutes are shown as minutes: 120000 ms gives "2 minutes", 90000 ms stays "90000
  // ms".
  if (minutes >= 1 && limit % std::chrono::minutes(1) == std::chrono::milliseconds(0)) {
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string(limit.count()) + " ms";
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t bytes = size * count;
  // Checked before appending, so the body never grows past max_bytes; this also covers a response
  // that declares no length.
  if (sink->body.size() + bytes > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, bytes);
  return bytes;
}

// An address for an error text: without its query, which may carry a signed download's credentials.
std::string shown(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

}  // namespace

Result<Fetched> https_get(std::string_view url, const FetchOptions& options) {
  if (!is_https_url(url)) return Error("Updates are fetched only over https: refused " + shown(url) + ".");
  // Runs once per process; a failed start is remembered, and every later call returns the error
  // below.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(ready ? curl_easy_init() : nullptr, curl_easy_cleanup);
  if (!curl) return Error("The update cannot be fetched: the HTTP client did not start.");
  Sink sink;
  sink.max_bytes = options.max_bytes;
  if (options.time_limit.count() > 0) sink.deadline = std::chrono::steady_clock::now() + options.time_limit;
  char error[CURL_ERROR_SIZE] = "";
  // libcurl needs a terminated string, which a string_view does not promise.
  std::string address(url);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Less than 1 byte a second for 60 seconds ends the transfer, even without a deadline.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // A declared length over the limit is refused before any of the body is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
  // Progress calls are off by default; without this line on_progress would not run and the
  // deadline would have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  CURLcode code = curl_easy_perform(c);
  // The flags come before the code: a transfer ended by a callback yields only a general libcurl
  // error.
  if (sink.too_large) {
    return Error("The update server sent more than " + std::to_string(options.max_bytes >> 20) + " MiB: refused.");
  }
  if (code == CURLE_FILESIZE_EXCEEDED) {
    return Error("The update server announced more than " + std::to_string(options.max_bytes >> 20) + " MiB: refused.");
  }
  if (sink.timed_out) {
    return Error("The download from the update server took longer than " + duration_text(options.time_limit) +
                 ": stopped.");
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    return Error("The update server redirected to an address that is not https: refused.");
  }
  if (code != CURLE_OK) {
    return Error("Couldn't reach the update server (" + shown(url) +
                 "): " + (error[0] ? std::string(error) : std::string(curl_easy_strerror(code))) + ".");
  }
  Fetched fetched;
  // An HTTP error such as 404 still counts as fetched; the caller must check the status.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &fetched.status);
  fetched.body = std::move(sink.body);
  return fetched;
}

}  // namespace pictrail::shell
