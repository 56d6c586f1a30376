// The async runtime of the commands: tasks, timers and a blocking pool.
//
// Command bodies are plain functions that may wait on the network or a lock, so tasks run on a pool that
// grows on demand: no call ever queues behind another one. Whole-file reads and other long waits go to the
// blocking pool, which grows the same way. Idle threads end after a while. Timers run their callback as a
// task when they fire.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pictrail::app {

// A pool of named threads that starts a thread whenever work arrives and none is idle, up to max_threads;
// beyond that, work waits in FIFO order, urgent work ahead of the rest. Threads idle for keep_alive end.
// The destructor waits for the queued work and joins every thread: once it returns, no thread of the pool
// runs any more, not even the thread-exit handlers of the libraries its jobs used (OpenSSL frees its
// per-thread state there, and races the process's own clean-up if that runs meanwhile).
class GrowingPool {
 public:
  GrowingPool(std::string name_prefix, size_t max_threads, std::chrono::milliseconds keep_alive);
  ~GrowingPool();
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  void submit(std::function<void()> job);
  // The same, but the job waits ahead of every job submitted without urgency (behind earlier urgent ones).
  void submit_urgent(std::function<void()> job);

 private:
  void enqueue(std::function<void()> job, bool urgent);
  void worker_main(size_t number);

  const std::string name_prefix_;
  const size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable work_ready_;
  std::condition_variable all_ended_;
  std::deque<std::function<void()>> jobs_;           // the urgent ones first
  size_t urgent_ = 0;                                // how many of jobs_ are urgent
  std::unordered_map<size_t, std::thread> running_;  // by number: the threads started and not yet out of worker_main
  std::vector<std::thread> ended_;                   // out of worker_main, not joined yet
  size_t idle_ = 0;
  size_t started_ = 0;  // numbers the thread names
  bool stopping_ = false;
};

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime, made on first use.
  static Runtime& shared();

  // Runs job as a task. Never waits.
  void spawn(std::function<void()> job);
  // Runs job on the blocking pool. Never waits.
  void spawn_blocking(std::function<void()> job);
  // Runs job as a task after delay.
  void after(std::chrono::milliseconds delay, std::function<void()> job);

 private:
  GrowingPool tasks_;
  GrowingPool blocking_;
  asio::io_context timers_;
  asio::executor_work_guard<asio::io_context::executor_type> timers_work_;
  std::thread timer_thread_;
};

}  // namespace pictrail::app
