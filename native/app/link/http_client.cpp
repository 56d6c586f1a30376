#include "app/link/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/text_util.h"

namespace pictrail::app {

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// A header that would let a value end the line and start another (CR, LF) or that the protocol forbids is
// never handed to libcurl: the request is refused before anything is sent.
bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7F || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
  }
  return true;
}

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

const char* reason_phrase(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return nullptr;
  }
}

struct ParsedUrl {
  std::string scheme;  // lower-cased; empty when the URL is not absolute
  bool has_host = false;
};

ParsedUrl parse_url(const std::string& url) {
  CURLU* parsed = curl_url();
  ParsedUrl out;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) out.scheme = scheme;
    out.has_host = curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0';
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return out;
}

// libcurl reads https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY and no_proxy itself, but of the plain-http
// proxy only the lower-case name (a CGI precaution that does not apply to a desktop program).
std::string upper_case_http_proxy(const std::string& scheme) {
  if (scheme != "http" || std::getenv("http_proxy")) return {};
  const char* value = std::getenv("HTTP_PROXY");
  return value ? value : "";
}

using Clock = std::chrono::steady_clock;

struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResponse* response = nullptr;
  const HttpLimits* limits = nullptr;
  uint64_t sent = 0;
  bool answered = false;        // a status line has arrived
  bool refused_resend = false;  // the client wanted to send the request again
  std::string source_error;     // why the body source stopped the transfer
  // What ended it early.
  bool stalled = false;
  bool cancelled = false;
  bool too_large = false;
  // When a byte last moved either way, and how many had moved by then.
  Clock::time_point moved_at = Clock::now();
  curl_off_t moved = 0;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: an interim (100) or redirect answer's headers are not the final answer's.
    transfer->response->headers.clear();
    transfer->answered = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer->response->headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                             std::string(trim_blanks(line.substr(colon + 1))));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->response->body.size() + size * count > transfer->limits->max_answer_bytes) {
    transfer->too_large = true;
    return 0;  // ends the transfer
  }
  transfer->response->body.append(data, size * count);
  return size * count;
}

// Called while the transfer runs, at least once a second even when nothing moves.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->limits->cancelled && transfer->limits->cancelled->load()) {
    transfer->cancelled = true;
    return 1;
  }
  const auto now = Clock::now();
  if (received + sent != transfer->moved) {
    transfer->moved = received + sent;
    transfer->moved_at = now;
  } else if (now - transfer->moved_at >= transfer->limits->stall) {
    transfer->stalled = true;
    return 1;
  }
  return 0;
}

size_t on_read(char* out, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const HttpRequest& request = *transfer->request;
  uint64_t total = request.body_source ? request.body_size : request.body.size();
  size_t length = static_cast<size_t>(std::min<uint64_t>(size * count, total - transfer->sent));
  if (length == 0) return 0;
  if (request.body_source) {
    Status filled = request.body_source(transfer->sent, out, length);
    if (!filled.ok()) {
      transfer->source_error = filled.error();
      return CURL_READFUNC_ABORT;
    }
  } else {
    std::memcpy(out, request.body.data() + transfer->sent, length);
  }
  transfer->sent += length;
  return length;
}

// libcurl rewinds a body to follow a redirect, and also to send a request again on a new connection when a
// reused one closed before any answer came. The server may have acted on the first one (an upload created
// twice), and requests are never repeated: only the rewind after an answer is allowed.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->answered) {
    transfer->refused_resend = true;
    return CURL_SEEKFUNC_CANTSEEK;
  }
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  transfer->sent = static_cast<uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

HttpClient::HttpClient(HttpLimits limits) : limits_(std::move(limits)) {
  init_curl_once();
  curl_ = curl_easy_init();
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  CURL* curl = static_cast<CURL*>(curl_);
  if (!curl) return Error("builder error");
  const ParsedUrl url = parse_url(request.url);
  const std::string& scheme = url.scheme;
  if (scheme.empty()) return Error("builder error");
  const std::string shown_url = url_for_error(request.url);
  if (scheme != "http" && scheme != "https") return Error("builder error for url (" + shown_url + ")");
  if (!url.has_host) return Error("builder error");
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_name(name) || !is_valid_header_value(value)) return Error("builder error");
  }

  // Reset every option but keep the connection cache: requests of one client share connections.
  curl_easy_reset(curl);
  HttpResponse response;
  Transfer transfer;
  transfer.request = &request;
  transfer.response = &response;
  transfer.limits = &limits_;
  char error_buffer[CURL_ERROR_SIZE] = {0};

  curl_slist* headers = nullptr;
  // Our own headers only; libcurl would otherwise announce "Expect: 100-continue" for large bodies and wait
  // for an interim answer that many servers never send.
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
  curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, on_seek);
  curl_easy_setopt(curl, CURLOPT_SEEKDATA, &transfer);
  // A request ends when nothing has moved for the stall limit; connecting counts as not moving.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, limits_.stall.count())));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 10L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.max_answer_bytes));
  // Larger send buffer: fewer calls into the body source for multi-megabyte parts.
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
  if (std::string proxy = upper_case_http_proxy(scheme); !proxy.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  }

  const curl_off_t body_size = static_cast<curl_off_t>(request.body_source ? request.body_size : request.body.size());
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, body_size);
  } else if (request.method == "POST" || request.method == "PATCH") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, body_size);
    if (request.method == "PATCH") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
  } else if (request.method == "DELETE") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    curl_slist_free_all(headers);
    return Error("builder error");
  }

  CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
  }

  std::string cause = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
  if (transfer.refused_resend) cause = "the connection closed before an answer came";
  if (transfer.cancelled) return Error("error sending request for url (" + shown_url + "): " + k_request_cancelled);
  if (transfer.stalled || code == CURLE_OPERATION_TIMEDOUT) {
    return Error("error sending request for url (" + shown_url + "): " + stall_text(limits_.stall));
  }
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return Error("request or response body error for url (" + shown_url + "): the answer is larger than " +
                 std::to_string(limits_.max_answer_bytes >> 20) + " MiB");
  }
  switch (code) {
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:  // the first URL was checked above: a redirect led elsewhere
      return Error("error following redirect for url (" + shown_url + ")");
    case CURLE_URL_MALFORMAT:
      return Error("builder error");
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
      if (!transfer.source_error.empty()) cause = transfer.source_error;
      return Error("request or response body error for url (" + shown_url + "): " + cause);
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
      return Error("request or response body error for url (" + shown_url + "): " + cause);
    default:
      return Error("error sending request for url (" + shown_url + "): " + cause);
  }
}

bool is_status_failure(long status) { return status >= 400 && status <= 599; }

std::string status_error(long status, std::string_view url) {
  std::string text = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
  text += std::to_string(status);
  if (const char* reason = reason_phrase(status)) {
    text += ' ';
    text += reason;
  }
  text += ") for url (" + url_for_error(url) + ")";
  return text;
}

Result<shell::Json> decode_json(const HttpResponse& response) {
  shell::Json value = shell::Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error("error decoding response body");
  return value;
}

std::string json_body(const shell::Json& object) {
  // The service's bodies list members in ascending byte order of their names, however they were built.
  return nlohmann::json(object).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string stall_text(std::chrono::milliseconds stall) {
  const auto ms = stall.count();
  return "no data moved for " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

std::string url_for_error(std::string_view url) {
  std::string_view shown = url.substr(0, url.find_first_of("?#"));
  // A user and password go before the host: "scheme://user:password@host/...".
  if (size_t scheme_end = shown.find("://"); scheme_end != std::string_view::npos) {
    const size_t authority = scheme_end + 3;
    const size_t authority_end = std::min(shown.find('/', authority), shown.size());
    const size_t at = shown.substr(authority, authority_end - authority).rfind('@');
    if (at != std::string_view::npos) {
      return std::string(shown.substr(0, authority)) + std::string(shown.substr(authority + at + 1));
    }
  }
  return std::string(shown);
}

}  // namespace pictrail::app
