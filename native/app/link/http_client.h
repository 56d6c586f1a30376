// The HTTP client of every gallery-service call, over libcurl.
//
// One HttpClient is one connection pool: the account commands make a new one per call, an upload one for
// all of its requests. TLS is checked against the system's root certificates, proxies come from the usual
// environment variables (HTTP_PROXY, HTTPS_PROXY, ALL_PROXY, NO_PROXY, in either case) and nothing is ever
// retried. Only http and https are spoken, on the first request and on every redirect.
//
// A request may take as long as it keeps moving: it ends only when no byte has gone either way for the
// stall limit (connecting included), and TCP keep-alive finds a connection that died without a word. An
// answer larger than max_answer_bytes is not read; a request can also be cancelled from another thread.
//
// Error texts are the client's own, in the forms the page shows:
//   "builder error"                                         the request cannot be formed
//   "error sending request for url (URL): cause"           no connection, TLS or transfer failure
//   "error following redirect for url (URL)"               too many redirects, or one to another scheme
//   "HTTP status client error (404 Not Found) for url (URL)" from status_error
//   "request or response body error for url (URL): cause"  the body could not be sent or received, or the
//                                                          answer is too large
//   "error decoding response body"                          from decode_json
// A URL in an error text never carries its user and password, its query or its fragment (signed part URLs
// hold credentials there), and no header value (the device key) ever appears in one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::app {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Produces the bytes of a streamed request body: fills `out` with the `length` bytes starting at `offset`
// of the body and returns ok, or an error text that ends the request. Called as the bytes are sent, and
// again from offset 0 if a redirect makes the client send the body once more.
using BodySource = std::function<Status(uint64_t offset, char* out, size_t length)>;

struct HttpRequest {
  std::string method = "GET";  // GET, POST, PUT, PATCH or DELETE
  std::string url;             // absolute http or https URL
  Headers headers;             // sent in this order, after the client's own (Host, Accept, Content-Length)
  std::string body;            // sent when body_source is empty and the method carries a body
  BodySource body_source;      // streams body_size bytes instead of `body`
  uint64_t body_size = 0;
};

struct HttpResponse {
  long status = 0;
  Headers headers;  // of the final answer; names as received, values without surrounding blanks
  std::string body;

  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
};

// What ends a request early.
struct HttpLimits {
  std::chrono::milliseconds stall{60000};              // no byte moving for this long
  uint64_t max_answer_bytes = uint64_t{16} << 20;      // a larger answer body is not read
  std::shared_ptr<const std::atomic<bool>> cancelled;  // set from any thread: the request ends within a second
};

class HttpClient {
 public:
  explicit HttpClient(HttpLimits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the whole answer, whatever its status. Fails only when the request
  // cannot be formed, sent or answered (or stalls, or is cancelled); a status of 400-599 is left to the
  // caller (is_status_failure).
  Result<HttpResponse> send(const HttpRequest& request);

 private:
  void* curl_;  // CURL*, kept between requests so that one client reuses its connections
  HttpLimits limits_;
};

// The cause in the error text of a request that stalled: "no data moved for 60 s".
std::string stall_text(std::chrono::milliseconds stall);
inline constexpr const char* k_request_cancelled = "cancelled";

// 400 to 599.
bool is_status_failure(long status);

// "HTTP status client error (404 Not Found) for url (URL)" and its server-error twin.
std::string status_error(long status, std::string_view url);

// The answer's body as JSON, or "error decoding response body".
Result<shell::Json> decode_json(const HttpResponse& response);

// A JSON object as a request body: compact, members in ascending byte order of their names (sorted here,
// whatever order they were written in), invalid UTF-8 replaced rather than thrown on.
std::string json_body(const shell::Json& object);

// The URL as an error text may show it: without user and password, query and fragment.
std::string url_for_error(std::string_view url);

}  // namespace pictrail::app
