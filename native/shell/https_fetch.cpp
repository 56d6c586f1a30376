#include "shell/https_fetch.h"

#include <curl/curl.h>

#include <memory>

#include "shell/update_manifest.h"

namespace pictrail::shell {

namespace {

struct Sink {
  std::string body;
  size_t max_bytes = 0;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t bytes = size * count;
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
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(ready ? curl_easy_init() : nullptr, curl_easy_cleanup);
  if (!curl) return Error("The update cannot be fetched: the HTTP client did not start.");
  Sink sink;
  sink.max_bytes = options.max_bytes;
  char error[CURL_ERROR_SIZE] = "";
  std::string address(url);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  CURLcode code = curl_easy_perform(c);
  if (sink.too_large) {
    return Error("The update server sent more than " + std::to_string(options.max_bytes >> 20) + " MiB: refused.");
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    return Error("The update server redirected to an address that is not https: refused.");
  }
  if (code != CURLE_OK) {
    return Error("Couldn't reach the update server (" + shown(url) +
                 "): " + (error[0] ? std::string(error) : std::string(curl_easy_strerror(code))) + ".");
  }
  Fetched fetched;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &fetched.status);
  fetched.body = std::move(sink.body);
  return fetched;
}

}  // namespace pictrail::shell
