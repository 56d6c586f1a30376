// The loopback listener of one browser sign-in: an HTTP server on 127.0.0.1 with a port that the system
// chooses, accepting on its own thread. wait_for_callback takes its requests one at a time, answers each
// with a small HTML page and ends with the authorisation code, an error text or the time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace pictrail::app {

class CallbackListener {
 public:
  // Opens the listener; fails with the system's error text.
  static Result<std::unique_ptr<CallbackListener>> open();
  ~CallbackListener();  // closes it: requests still waiting get a page, later connections are refused
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  int port() const { return port_; }

  // One request as received.
  struct Request {
    std::string target;  // path and query exactly as sent
    std::shared_ptr<struct PendingAnswer> answer;
  };
  // The next request, waiting at most `timeout`; empty when none came.
  std::optional<Request> next(std::chrono::milliseconds timeout);
  // Answers a request taken with next(); a browser that has gone is ignored.
  static void answer(const Request& request, std::string html);

 private:
  CallbackListener();
  struct Server;
  std::unique_ptr<Server> server_;
  int port_ = 0;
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
