#include "engine/prefetch.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/fatal_stop.h"
#include "base/thread_name.h"

namespace pictrail::engine {

std::vector<PrefetchRequest> prefetch_requests(uint64_t c, uint64_t n, const PrefetchConfig& config) {
  std::vector<PrefetchRequest> out;
  if (n == 0) return out;
  // c + d < n, without overflow for a centre far outside the list.
  const auto ahead_inside = [&](uint64_t d) { return c < n && d < n - c; };
  out.push_back({c, config.display.kind, config.display.long_edge});
  const uint64_t display_reach = std::max(config.display_ahead, config.display_behind);
  for (uint64_t e = 1; e <= display_reach; ++e) {
    if (e <= config.display_ahead && ahead_inside(e))
      out.push_back({c + e, config.display.kind, config.display.long_edge});
    if (e <= config.display_behind && e <= c) out.push_back({c - e, config.display.kind, config.display.long_edge});
  }
  const uint64_t thumb_reach = std::max(config.thumb_ahead, config.thumb_behind);
  for (uint64_t p = 0; p <= thumb_reach; ++p) {
    if (p <= config.thumb_ahead && ahead_inside(p)) out.push_back({c + p, config.thumb.kind, config.thumb.long_edge});
    if (p >= 1 && p <= config.thumb_behind && p <= c) out.push_back({c - p, config.thumb.kind, config.thumb.long_edge});
  }
  return out;
}

std::string prefetch_thread_name(unsigned i) { return "cull-prefetch-" + std::to_string(i); }

// The job queue and its threads. The threads share ownership of it, so it outlives a dropped Prefetcher
// until the last queued job has run; then the threads end on their own.
struct Prefetcher::Pool {
  std::mutex mutex;                 // guards jobs, running and closed
  std::condition_variable wake;     // a job was queued, or the pool was closed
  std::condition_variable settled;  // the queue ran empty with nothing running
  std::deque<std::function<void()>> jobs;
  uint64_t queued_total = 0;
  unsigned running = 0;
  bool closed = false;

  static void serve(const std::shared_ptr<Pool>& pool, unsigned number) {
    set_current_thread_name(prefetch_thread_name(number));
    std::unique_lock lock(pool->mutex);
    for (;;) {
      pool->wake.wait(lock, [&] { return !pool->jobs.empty() || pool->closed; });
      if (pool->jobs.empty()) return;  // closed and done
      std::function<void()> job = std::move(pool->jobs.front());
      pool->jobs.pop_front();
      ++pool->running;
      lock.unlock();
      job();
      job = nullptr;  // release the job's entry and cache handle before waiting again
      lock.lock();
      --pool->running;
      if (pool->jobs.empty() && pool->running == 0) pool->settled.notify_all();
    }
  }
};

Prefetcher::Prefetcher(PhotoList photos, PreviewCache cache, PrefetchConfig config, unsigned threads)
    : photos_(std::move(photos)), cache_(std::move(cache)), config_(config), pool_(std::make_shared<Pool>()) {
  const unsigned count = threads == 0 ? 1 : threads;
  try {
    for (unsigned i = 0; i < count; ++i) {
      // Detached: dropping the Prefetcher must never wait for renders. Each thread keeps the pool alive.
      std::thread([pool = pool_, i] { Pool::serve(pool, i); }).detach();
    }
  } catch (...) {
    fatal_stop("build prefetch pool");
  }
}

Prefetcher::~Prefetcher() {
  {
    std::lock_guard lock(pool_->mutex);
    pool_->closed = true;
  }
  pool_->wake.notify_all();
}

void Prefetcher::prefetch(uint64_t centre) {
  if (!photos_) return;
  const std::vector<CatalogEntry>& photos = *photos_;
  std::vector<std::function<void()>> queued;
  for (const PrefetchRequest& r : prefetch_requests(centre, photos.size(), config_)) {
    if (r.index >= photos.size()) continue;
    const PreviewSpec spec{r.kind, r.size};
    if (cache_.contains(photos[r.index].path, preview_key_size(spec))) continue;
    // A job carries its own copies: it shares nothing else with this Prefetcher.
    queued.emplace_back([entry = photos[r.index], cache = cache_, spec] {
      try {
        (void)get_or_render_preview(cache, entry, spec);  // the result only fills the cache
      } catch (...) {                                     // a job must never take the pool's thread down
      }
    });
  }
  if (queued.empty()) return;
  {
    std::lock_guard lock(pool_->mutex);
    for (auto& job : queued) pool_->jobs.push_back(std::move(job));
    pool_->queued_total += queued.size();
  }
  pool_->wake.notify_all();
}

uint64_t Prefetcher::jobs_queued() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->queued_total;
}

void Prefetcher::wait_until_idle() {
  std::unique_lock lock(pool_->mutex);
  pool_->settled.wait(lock, [&] { return pool_->jobs.empty() && pool_->running == 0; });
}

}  // namespace pictrail::engine
