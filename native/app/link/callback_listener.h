// The loopback listener of one browser sign-in: a LoopbackServer on 127.0.0.1 with a port that the system
// chooses, serving its connections on its own thread. wait_for_callback takes its requests one at a time, answers each
// with a small HTML page and ends with the authorisation code, an error text or the time-out.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/link/loopback_server.h"
#include "base/result.h"

namespace pictrail::app {

class CallbackListener {
 public:
  // Opens the listener; fails with the system's error text.
  static Result<std::unique_ptr<CallbackListener>> open(const LoopbackLimits& limits = {});
  ~CallbackListener();  // closes it: requests still waiting get a page, later connections are refused
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  int port() const;

  // One request as received: its target is the path and query exactly as sent.
  using Request = LoopbackServer::Request;
  // The next request, waiting at most `timeout`; empty when none came.
  std::optional<Request> next(std::chrono::milliseconds timeout);
  // Answers a request taken with next() with a page; a browser that has gone is ignored.
  void answer(const Request& request, const std::string& html);

 private:
  explicit CallbackListener(std::unique_ptr<LoopbackServer> server);
  std::unique_ptr<LoopbackServer> server_;
};

inline constexpr std::chrono::seconds k_sign_in_deadline{600};

// Waits for the browser's callback: ends with the code, "State mismatch.", "No code returned." or
// "Sign-in timed out. Start it again from the app." when `deadline` passes without one. Requests outside
// "/callback" get "You can close this tab." and the wait goes on. Closes the listener when it ends.
Result<std::string> wait_for_callback(std::unique_ptr<CallbackListener> listener, const std::string& expected_state,
                                      std::chrono::milliseconds deadline = k_sign_in_deadline);

// The decoded value of the first query member named `key` ("%XX" decoded, "+" kept), or empty when there
// is none or it does not decode to UTF-8.
std::optional<std::string> query_param(std::string_view target, std::string_view key);

// The result page: the message in the success or the error colour, in the page's own typeface.
std::string callback_page(bool success, std::string_view message);

// "data:font/woff2;base64,..." of the page's typeface, built once per process; empty when the page
// carries no typeface.
const std::string& font_data_uri();

}  // namespace pictrail::app
