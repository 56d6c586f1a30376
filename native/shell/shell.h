// What the native side needs of our web-view shell, with no GTK or WebKit in sight: command calls and their
// one-shot replies, events to the page, asynchronous custom URI schemes, and the running application's
// windows. The GTK backend (gtk_*.cpp) implements it over WebKitGTK; tests use FakeApp (fake_shell.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pictrail::shell {

// Objects keep their members in the order they were written: the page's records (a photo, a progress event,
// a device status) list their members in a fixed order. Request bodies of the gallery service, which lists
// members by name, are sorted where they are written (json_body).
using Json = nlohmann::ordered_json;

// JSON text of a value; invalid UTF-8 in its strings (a file name in a legacy encoding) becomes U+FFFD
// rather than an exception that would end the calling thread.
inline std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The answer to one command call. Answers exactly once: the first resolve or reject wins and any later one
// is ignored. May be answered from any thread; copies share the one answer.
class Reply {
 public:
  // ok = true: payload is JSON text; ok = false: payload is the plain-text error.
  using Sink = std::function<void(bool ok, std::string payload)>;

  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(const Json& value) { answer(true, json_text(value)); }
  // JSON text the caller has written itself.
  void resolve_text(std::string json) { answer(true, std::move(json)); }
  void reject(std::string message) { answer(false, std::move(message)); }
  bool answered() const { return !state_ || state_->answered.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> answered{false};
  };
  void answer(bool ok, std::string payload) {
    if (!state_ || state_->answered.exchange(true)) return;
    state_->sink(ok, std::move(payload));
  }
  std::shared_ptr<State> state_;
};

// One command call of the page.
struct Invocation {
  std::string command;  // compared byte for byte
  Json args;            // the arguments object; null when the page passed none
  Reply reply;
};

// A request of a custom scheme, e.g. "preview://localhost/7?s=d&v=1".
struct SchemeRequest {
  std::string uri;
  std::string path;                  // "/7"; "/" when the URI has none
  std::optional<std::string> query;  // what follows "?", absent without "?"
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
};

// Answers one scheme request exactly once, from any thread, at any later time. An unanswered responder
// that is destroyed answers an empty 404 so that the web view never waits forever.
class SchemeResponder {
 public:
  using Sink = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void respond(SchemeResponse response) {
    if (state_) state_->respond(std::move(response));
  }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    ~State() { respond(SchemeResponse{404, {}, {}}); }
    void respond(SchemeResponse response) {
      if (answered.exchange(true)) return;
      sink(std::move(response));
    }
    Sink sink;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// The running application, as commands, the reveal thread and background work see it. All methods may be
// called from any thread: the shell carries the work to the main thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every listener of the page. Never waits; a failed emission is ignored.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Runs fn on the main thread, later. Never waits.
  virtual void post(std::function<void()> fn) = 0;

  // Window operations by label ("main"). is_visible waits for the main thread's answer and is empty when
  // the window does not exist or cannot be asked; it must not be called on the main thread. show and
  // set_focus are posted and report nothing.
  virtual bool has_window(std::string_view label) = 0;
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual void show(std::string_view label) = 0;
  virtual void set_focus(std::string_view label) = 0;
};

}  // namespace pictrail::shell
