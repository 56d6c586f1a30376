// A shell without a window, for tests of commands: it records emitted events, runs posted work on a thread
// of its own (as the main loop would, later), and keeps a visibility flag per window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace pictrail::shell {

struct RecordedEvent {
  std::string name;
  Json payload;
};

// Calls may come from any thread, as mutex_ guards the shared state. Work given to post runs on
// main_ in posting order, while emit, show and set_focus record their effect at once on the
// caller's thread.
class FakeApp : public AppHandle {
 public:
  FakeApp() : main_([this] { main_loop(); }) {}
  // Work already posted still runs before join returns, so whatever it captures must outlive this
  // object. Work that keeps posting more would keep the destructor waiting.
  ~FakeApp() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    main_.join();
  }

  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    // One condition variable serves both main_loop and wait_for_events, so waking a single waiter
    // could pick the wrong one.
    changed_.notify_all();
  }

  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
    changed_.notify_all();
  }

  bool has_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return windows_.count(std::string(label)) > 0;
  }
  std::optional<bool> is_visible(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    // An unknown label gives no value, which differs from false for a known but hidden window.
    if (it == windows_.end()) return std::nullopt;
    return it->second;
  }
  void show(std::string_view label) override {
    std::lock_guard lock(mutex_);
    // The call is recorded even when no such window exists; only a known one becomes visible.
    calls_.push_back("show " + std::string(label));
    auto it = windows_.find(std::string(label));
    if (it != windows_.end()) it->second = true;
  }
  void set_focus(std::string_view label) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("focus " + std::string(label));
  }

  // Test side.
  void add_window(std::string label, bool visible) {
    std::lock_guard lock(mutex_);
    windows_[std::move(label)] = visible;
  }
  std::vector<RecordedEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<RecordedEvent> events_named(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }
  std::vector<std::string> window_calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits until pred(events) holds or the timeout passes; returns whether it held.
  bool wait_for_events(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    // pred runs with mutex_ held, so it must look only at the vector it is given: calling a method
    // of this object that locks would deadlock.
    return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
  }

 private:
  void main_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !posted_.empty(); });
      // Stopping alone does not end the loop: it returns once the queue is empty too.
      if (posted_.empty()) return;
      auto fn = std::move(posted_.front());
      posted_.pop_front();
      // Unlocked while fn runs, so that it can call emit, post or show, which take the same mutex.
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::deque<std::function<void()>> posted_;
  std::map<std::string, bool> windows_;
  std::vector<std::string> calls_;
  bool stopping_ = false;
  std::thread main_;  // last: starts after the fields above exist
};

// A reply that records its one answer, for tests.
struct RecordedReply {
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    int answers = 0;
    bool ok = false;
    std::string payload;
  };
  // Shared with the callback made in reply(), so an answer arriving after this object is gone
  // still has somewhere to go.
  std::shared_ptr<State> state = std::make_shared<State>();

  Reply reply() {
    auto s = state;
    return Reply([s](bool ok, std::string payload) {
      std::lock_guard lock(s->mutex);
      // Counted rather than flagged, so a test can detect a second answer; ok and payload keep the
      // latest one.
      ++s->answers;
      s->ok = ok;
      s->payload = std::move(payload);
      s->done.notify_all();
    });
  }
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(state->mutex);
    // Testing the count means an answer given before the wait began is not missed.
    return state->done.wait_for(lock, timeout, [&] { return state->answers > 0; });
  }
};

}  // namespace pictrail::shell
