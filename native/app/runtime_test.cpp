/*
 * Tests two promises of GrowingPool: the order in which waiting jobs run, and that its destructor
 * returns only after its threads have fully ended. Both put the pool in an inner scope and check
 * results after the closing brace, so the destructor is part of what is tested and the state the
 * jobs use outlives them.
 */
#include "app/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace pictrail::app {
namespace {

TEST(GrowingPool, UrgentJobsGoAheadOfWaitingOnesInTheirOwnOrder) {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::vector<std::string> order;
  {
    GrowingPool pool("pool-test-", 1, std::chrono::seconds(10));
    // The only thread is held busy while the rest are queued.
    pool.submit([&] {
      std::unique_lock lock(mutex);
      // The predicate covers a release that is set before this job starts to wait; the
      // notification alone would be lost.
      changed.wait(lock, [&] { return release; });
    });
    // The name is copied into the job because the parameter is gone by the time the job runs.
    auto job = [&](std::string name) {
      return [&order, &mutex, name] {
        std::lock_guard lock(mutex);
        order.push_back(name);
      };
    };
    pool.submit(job("thumb 1"));
    pool.submit_urgent(job("display 1"));
    pool.submit(job("thumb 2"));
    // Goes in at index 1, behind "display 1", which makes the queue display 1, display 2, thumb 1,
    // thumb 2.
    pool.submit_urgent(job("display 2"));
    {
      // Has to happen inside the pool's scope, as the destructor would otherwise wait forever for
      // the blocked job.
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
  }  // the destructor waits for the queued jobs
  EXPECT_EQ(order, (std::vector<std::string>{"display 1", "display 2", "thumb 1", "thumb 2"}));
}

// What a library keeps per thread and frees when the thread ends, slowly.
std::atomic<int> thread_states_made{0};
std::atomic<int> thread_states_freed{0};
struct SlowThreadState {
  bool used = false;
  void use() {
    // Counts threads, not jobs: a second job on the same thread adds nothing.
    if (!used) ++thread_states_made;
    used = true;
  }
  ~SlowThreadState() {
    if (!used) return;
    // Delays the count so that a pool which returned without joining would be seen with fewer
    // states freed than made.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ++thread_states_freed;
  }
};
thread_local SlowThreadState slow_thread_state;

TEST(GrowingPool, OnceDestroyedNoThreadOfItRunsNotEvenItsExitHandlers) {
  struct Case {
    const char* name;
    std::chrono::milliseconds keep_alive;
    std::chrono::milliseconds idle_before_the_end;  // the thread ends on its own first when longer than keep_alive
  };
  // In the second case the worker gives up after 1 ms and then spends 100 ms in its exit handler.
  // The destructor starts at about 50 ms, when the thread has left running_ but not ended, so only
  // joining ended_ makes the counts match.
  for (const Case& c : {Case{"ended by the destructor", std::chrono::seconds(10), std::chrono::milliseconds(0)},
                        Case{"ended for idleness", std::chrono::milliseconds(1), std::chrono::milliseconds(50)}}) {
    SCOPED_TRACE(c.name);
    thread_states_made = 0;
    thread_states_freed = 0;
    {
      GrowingPool pool("pool-test-", 2, c.keep_alive);
      pool.submit([] { slow_thread_state.use(); });
      pool.submit([] { slow_thread_state.use(); });
      std::this_thread::sleep_for(c.idle_before_the_end);
    }
    // One worker may have served both jobs, so the number is 1 or 2.
    EXPECT_GE(thread_states_made, 1);
    EXPECT_EQ(thread_states_freed, thread_states_made) << "a thread's exit handlers outlived the pool";
  }
}

}  // namespace
}  // namespace pictrail::app
