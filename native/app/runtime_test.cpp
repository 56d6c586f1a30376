#include "app/runtime.h"

#include <gtest/gtest.h>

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
      changed.wait(lock, [&] { return release; });
    });
    auto job = [&](std::string name) {
      return [&order, &mutex, name] {
        std::lock_guard lock(mutex);
        order.push_back(name);
      };
    };
    pool.submit(job("thumb 1"));
    pool.submit_urgent(job("display 1"));
    pool.submit(job("thumb 2"));
    pool.submit_urgent(job("display 2"));
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
  }  // the destructor waits for the queued jobs
  EXPECT_EQ(order, (std::vector<std::string>{"display 1", "display 2", "thumb 1", "thumb 2"}));
}

}  // namespace
}  // namespace pictrail::app
