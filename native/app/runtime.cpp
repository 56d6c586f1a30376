#include "app/runtime.h"

#include <asio/steady_timer.hpp>
#include <memory>
#include <utility>

#include "base/thread_name.h"

namespace pictrail::app {

GrowingPool::GrowingPool(std::string name_prefix, size_t max_threads, std::chrono::milliseconds keep_alive)
    : name_prefix_(std::move(name_prefix)), max_threads_(max_threads), keep_alive_(keep_alive) {}

GrowingPool::~GrowingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  all_ended_.wait(lock, [&] { return running_.empty(); });
  std::vector<std::thread> ended = std::exchange(ended_, {});
  lock.unlock();
  for (std::thread& thread : ended) thread.join();
}

void GrowingPool::submit(std::function<void()> job) { enqueue(std::move(job), false); }

void GrowingPool::submit_urgent(std::function<void()> job) { enqueue(std::move(job), true); }

void GrowingPool::enqueue(std::function<void()> job, bool urgent) {
  std::unique_lock lock(mutex_);
  if (urgent) {
    jobs_.insert(jobs_.begin() + static_cast<std::ptrdiff_t>(urgent_), std::move(job));
    ++urgent_;
  } else {
    jobs_.push_back(std::move(job));
  }
  // Threads that ended since are joined here, outside the lock; they are past their last job already.
  std::vector<std::thread> ended = std::exchange(ended_, {});
  if (idle_ >= jobs_.size() || running_.size() >= max_threads_) {
    work_ready_.notify_one();
  } else {
    size_t number = started_++;
    // Started under the lock, so that the thread is in running_ before it can look for itself there.
    // A thread that cannot be started is a fatal stop: std::thread throws and nothing catches it.
    running_.emplace(number, std::thread([this, number] { worker_main(number); }));
  }
  lock.unlock();
  for (std::thread& thread : ended) thread.join();
}

void GrowingPool::worker_main(size_t number) {
  set_current_thread_name(name_prefix_ + std::to_string(number));
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = work_ready_.wait_for(lock, keep_alive_, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woke) break;  // idle too long
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    if (urgent_ > 0) --urgent_;
    lock.unlock();
    job();
    job = nullptr;  // release what the job captured before taking the lock again
    lock.lock();
  }
  ended_.push_back(std::move(running_.extract(number).mapped()));
  if (running_.empty()) all_ended_.notify_all();
}

Runtime::Runtime()
    : tasks_("async-task-", 512, std::chrono::seconds(10)),
      blocking_("async-blocking-", 512, std::chrono::seconds(10)),
      timers_work_(asio::make_work_guard(timers_)) {
  timer_thread_ = std::thread([this] {
    set_current_thread_name("async-timers");
    timers_.run();
  });
}

Runtime::~Runtime() {
  timers_work_.reset();
  timers_.stop();
  if (timer_thread_.joinable()) timer_thread_.join();
}

Runtime& Runtime::shared() {
  // Never destroyed: detached tasks may still run while the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn(std::function<void()> job) { tasks_.submit(std::move(job)); }

void Runtime::spawn_blocking(std::function<void()> job) { blocking_.submit(std::move(job)); }

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> job) {
  auto timer = std::make_shared<asio::steady_timer>(timers_, delay);
  timer->async_wait([this, timer, job = std::move(job)](const std::error_code&) mutable { spawn(std::move(job)); });
}

}  // namespace pictrail::app
