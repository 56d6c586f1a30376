#include "app/link/callback_listener.h"

#include <brotli/decode.h>
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/link/web_encoding.h"
#include "base/embedded_table.h"
#include "base/text_util.h"
#include "ui/ui_files.h"

namespace pictrail::app {

// The page a request waits for, handed from the wait to the listener's thread that holds the connection.
struct PendingAnswer {
  std::mutex mutex;  // guards html
  std::condition_variable ready;
  std::optional<std::string> html;

  void give(std::string page) {
    {
      std::lock_guard lock(mutex);
      if (html) return;
      html = std::move(page);
    }
    ready.notify_all();
  }
};

struct CallbackListener::Server {
  httplib::Server http;
  std::thread thread;

  std::mutex mutex;  // guards queue and closed
  std::condition_variable arrived;
  std::deque<Request> queue;
  bool closed = false;

  std::atomic<bool> ended{false};  // the accept loop has returned
};

namespace {

constexpr const char* k_timed_out = "Sign-in timed out. Start it again from the app.";
constexpr const char* k_close_tab = "You can close this tab.";
constexpr const char* k_wrong_state =
    "That link didn't come from the Pictrail app. You can close this tab and try again.";
constexpr const char* k_no_code = "Sign-in failed. You can close this tab and try again.";
constexpr const char* k_connected = "You're connected. You can close this tab and head back to Pictrail.";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The page's files are stored brotli-compressed.
std::optional<std::string> decompress(std::string_view stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  size_t available_in = stored.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(stored.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[16384];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

CallbackListener::CallbackListener() : server_(std::make_unique<Server>()) {}

Result<std::unique_ptr<CallbackListener>> CallbackListener::open() {
  std::unique_ptr<CallbackListener> listener(new CallbackListener());
  Server& server = *listener->server_;
  server.http.set_tcp_nodelay(true);
  auto handler = [&server](const httplib::Request& req, httplib::Response& res) {
    auto pending = std::make_shared<PendingAnswer>();
    {
      std::lock_guard lock(server.mutex);
      if (server.closed) {
        res.set_content(callback_page(false, k_no_code), "text/html; charset=utf-8");
        return;
      }
      server.queue.push_back(Request{req.target, pending});
    }
    server.arrived.notify_all();
    std::unique_lock lock(pending->mutex);
    pending->ready.wait(lock, [&] { return pending->html.has_value(); });
    res.status = 200;
    res.set_content(*pending->html, "text/html; charset=utf-8");
  };
  // The method of a request is not looked at.
  server.http.Get(".*", handler);
  server.http.Post(".*", handler);
  server.http.Put(".*", handler);
  server.http.Patch(".*", handler);
  server.http.Delete(".*", handler);
  server.http.Options(".*", handler);

  errno = 0;
  int port = server.http.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    int code = errno ? errno : EADDRNOTAVAIL;
    return Error(std::system_category().message(code) + " (os error " + std::to_string(code) + ")");
  }
  listener->port_ = port;
  server.thread = std::thread([&server] {
    server.http.listen_after_bind();
    server.ended = true;
  });
  return listener;
}

CallbackListener::~CallbackListener() {
  std::deque<Request> left;
  {
    std::lock_guard lock(server_->mutex);
    server_->closed = true;
    left.swap(server_->queue);
  }
  for (const auto& request : left) answer(request, callback_page(false, k_no_code));
  // A stop that comes before the accept loop has started is lost: repeat it until the loop has ended.
  while (!server_->ended) {
    server_->http.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->thread.join();
}

std::optional<CallbackListener::Request> CallbackListener::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(server_->mutex);
  if (!server_->arrived.wait_for(lock, timeout, [&] { return !server_->queue.empty(); })) return std::nullopt;
  Request request = std::move(server_->queue.front());
  server_->queue.pop_front();
  return request;
}

void CallbackListener::answer(const Request& request, std::string html) { request.answer->give(std::move(html)); }

Result<std::string> wait_for_callback(std::unique_ptr<CallbackListener> listener, const std::string& expected_state,
                                      std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + deadline;
  const auto poll = std::min<std::chrono::milliseconds>(std::chrono::seconds(1), deadline);
  for (;;) {
    // The deadline is tested only between receives: a callback that arrives during the last one counts.
    if (Clock::now() > end) return Error(k_timed_out);
    auto request = listener->next(poll);
    if (!request) continue;
    const std::string& target = request->target;
    if (target.size() < 9 || target.compare(0, 9, "/callback") != 0) {
      CallbackListener::answer(*request, callback_page(true, k_close_tab));
      continue;
    }
    auto state = query_param(target, "state");
    if (!state || *state != expected_state) {
      CallbackListener::answer(*request, callback_page(false, k_wrong_state));
      return Error("State mismatch.");
    }
    auto code = query_param(target, "code");
    if (!code || code->empty()) {
      CallbackListener::answer(*request, callback_page(false, k_no_code));
      return Error("No code returned.");
    }
    CallbackListener::answer(*request, callback_page(true, k_connected));
    return *code;
  }
}

std::optional<std::string> query_param(std::string_view target, std::string_view key) {
  size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  for (;;) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == key) {
      std::string_view raw = piece.substr(eq + 1);
      std::string decoded;
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
          decoded += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
          i += 2;
        } else {
          decoded += raw[i];
        }
      }
      if (!is_valid_utf8(decoded)) return std::nullopt;
      return decoded;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

const std::string& font_data_uri() {
  // Built on first use and kept: every page of the process shares it.
  static const std::string uri = [] {
    auto stored = embedded::ui_table().find("/manrope.woff2");
    if (!stored) return std::string();
    auto font = decompress(*stored);
    return font ? "data:font/woff2;base64," + base64_standard(*font) : std::string();
  }();
  return uri;
}

std::string callback_page(bool success, std::string_view message) {
  std::string page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>Pictrail</title><style>";
  if (const std::string& font = font_data_uri(); !font.empty()) {
    page += "@font-face{font-family:Manrope;font-style:normal;font-weight:200 800;font-display:swap;src:url(" + font +
            ") format(\"woff2\")}";
  }
  page +=
      ":root{--background:#fcfcfd;--foreground:#02041c;--destructive:#e5484d;color-scheme:light}"
      "body{margin:0;min-height:100vh;display:grid;place-items:center;padding:24px;"
      "background:var(--background);"
      "font-family:Manrope,-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif;"
      "font-feature-settings:\"kern\",\"liga\";-webkit-font-smoothing:antialiased}"
      "p{margin:0;max-width:26rem;text-align:center;text-wrap:balance;"
      "font-size:15px;font-weight:500;line-height:1.5;color:";
  page += success ? "var(--foreground)" : "var(--destructive)";
  page += "}</style></head><body><p>";
  page += message;
  page += "</p></body></html>";
  return page;
}

}  // namespace pictrail::app
