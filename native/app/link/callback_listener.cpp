/*
 * Receives the browser's redirect at the end of a sign-in and turns it into a code or an error
 * text. wait_for_callback pulls requests from the listener, which passes calls on to its
 * LoopbackServer, and reads the query through query_param. It answers a request before acting on
 * the outcome, since returning destroys the listener it owns. The pages come from callback_page,
 * which embeds a font that is unpacked once and shared by the process.
 */
#include "app/link/callback_listener.h"

#include <brotli/decode.h>

#include "app/link/web_encoding.h"
#include "base/embedded_table.h"
#include "base/text_util.h"
#include "ui/ui_files.h"

namespace pictrail::app {

namespace {

// Returned to the caller, while the four texts below are shown in the browser.
constexpr const char* k_timed_out = "Sign-in timed out. Start it again from the app.";
constexpr const char* k_close_tab = "You can close this tab.";
constexpr const char* k_wrong_state =
    "That link didn't come from the Pictrail app. You can close this tab and try again.";
constexpr const char* k_no_code = "Sign-in failed. You can close this tab and try again.";
constexpr const char* k_connected = "You're connected. You can close this tab and head back to Pictrail.";

// Gives -1 for anything but a hex digit, so the caller can test a character before using its
// value.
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
  // All input is handed over at once, so a decoder that asks for more input has met a truncated
  // stream. That ends the loop and counts as a failure, like corrupt data.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[16384];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out is what the decoder left unused, so the difference is the number of bytes
    // written in this round.
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

CallbackListener::CallbackListener(std::unique_ptr<LoopbackServer> server) : server_(std::move(server)) {}

Result<std::unique_ptr<CallbackListener>> CallbackListener::open(const LoopbackLimits& limits) {
  auto server = LoopbackServer::open(limits);
  if (!server.ok()) return Error(server.error());
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<CallbackListener>(new CallbackListener(std::move(*server)));
}

// The body runs before server_ is destroyed, so these last answers still have a server to go
// through.
CallbackListener::~CallbackListener() {
  // Requests that arrived but were never taken get the failure page; the server then refuses new ones.
  while (auto request = server_->next(std::chrono::milliseconds(0))) answer(*request, callback_page(false, k_no_code));
}

int CallbackListener::port() const { return server_->port(); }

std::optional<CallbackListener::Request> CallbackListener::next(std::chrono::milliseconds timeout) {
  return server_->next(timeout);
}

void CallbackListener::answer(const Request& request, const std::string& html) {
  // The status is 200 for failure pages too; only their text and colour tell them apart.
  server_->answer(request, 200, "text/html; charset=utf-8", html);
}

Result<std::string> wait_for_callback(std::unique_ptr<CallbackListener> listener, const std::string& expected_state,
                                      std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + deadline;
  // A deadline under a second shortens the poll as well: 300 ms gives one of 300 ms, ten minutes
  // gives polls of one second.
  const auto poll = std::min<std::chrono::milliseconds>(std::chrono::seconds(1), deadline);
  for (;;) {
    // The deadline is tested only between receives: a callback that arrives during the last one counts.
    if (Clock::now() > end) return Error(k_timed_out);
    auto request = listener->next(poll);
    if (!request) continue;
    const std::string& target = request->target;
    // Only the first nine characters are compared, because the query follows the path in the
    // target.
    if (target.size() < 9 || target.compare(0, 9, "/callback") != 0) {
      listener->answer(*request, callback_page(true, k_close_tab));
      continue;
    }
    // The state is tested before the code is read, so a code that came with a missing or different
    // state is never returned.
    auto state = query_param(target, "state");
    if (!state || *state != expected_state) {
      listener->answer(*request, callback_page(false, k_wrong_state));
      return Error("State mismatch.");
    }
    auto code = query_param(target, "code");
    // Also reached when the code is present but does not decode to UTF-8.
    if (!code || code->empty()) {
      listener->answer(*request, callback_page(false, k_no_code));
      return Error("No code returned.");
    }
    listener->answer(*request, callback_page(true, k_connected));
    return *code;
  }
}

std::optional<std::string> query_param(std::string_view target, std::string_view key) {
  size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  // For "state" in "/callback?code=a%2Fb&state=s", the first round cuts out "code=a%2Fb" and drops
  // it with its "&"; the second finds "state=s" and returns "s". Pieces without "=" are skipped.
  for (;;) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == key) {
      std::string_view raw = piece.substr(eq + 1);
      std::string decoded;
      for (size_t i = 0; i < raw.size(); ++i) {
        // "%2F" becomes 2 * 16 + 15 = 47, a slash. An incomplete or non-hex escape such as "%4" or
        // "%zz" is kept as written.
        if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
          decoded += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
          i += 2;
        } else {
          decoded += raw[i];
        }
      }
      // Checked on the whole value, since one character may be spread over several escapes.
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
    // A failed unpacking is kept as an empty string too, and not tried again.
    return font ? "data:font/woff2;base64," + base64_standard(*font) : std::string();
  }();
  return uri;
}

// The message is appended as HTML without escaping; the callers here pass only fixed texts.
std::string callback_page(bool success, std::string_view message) {
  std::string page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>Pictrail</title><style>";
  // Without a font the rule is left out and the system fonts listed below apply.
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
