#include "engine/prefetch.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/fatal_stop.h"
#include "base/thread_name.h"

namespace pictrail::engine {

Travel travel_between(uint64_t previous, uint64_t centre, const PrefetchConfig& config) {
  // A step reaches at most as far as the display window: farther is a jump, which passes nothing by.
  const uint64_t reach = std::max<uint64_t>(1, std::max(config.display_ahead, config.display_behind));
  if (centre > previous && centre - previous <= reach) return Travel::forward;
  if (centre < previous && previous - centre <= reach) return Travel::backward;
  return Travel::none;
}

std::vector<PrefetchRequest> prefetch_requests(uint64_t c, uint64_t n, const PrefetchConfig& config, Travel travel) {
  std::vector<PrefetchRequest> out;
  if (n == 0) return out;
  // c + d < n, without overflow for a centre far outside the list.
  const auto ahead_inside = [&](uint64_t d) { return c < n && d < n - c; };
  const auto display = [&](uint64_t i) { out.push_back({i, config.display.kind, config.display.long_edge}); };
  const auto thumb = [&](uint64_t i) { out.push_back({i, config.thumb.kind, config.thumb.long_edge}); };
  // While stepping, the photos behind the centre have been passed: only the side ahead is asked for, the
  // next photo before the centre (which the viewer asks for itself), so that the next step finds it.
  if (travel == Travel::forward) {
    if (config.display_ahead >= 1 && ahead_inside(1)) display(c + 1);
    display(c);
    for (uint64_t e = 2; e <= config.display_ahead && ahead_inside(e); ++e) display(c + e);
    for (uint64_t p = 0; p <= config.thumb_ahead && ahead_inside(p); ++p) thumb(c + p);
    return out;
  }
  if (travel == Travel::backward) {
    if (config.display_behind >= 1 && c >= 1) display(c - 1);
    display(c);
    for (uint64_t e = 2; e <= config.display_behind && e <= c; ++e) display(c - e);
    if (ahead_inside(0)) thumb(c);
    for (uint64_t p = 1; p <= config.thumb_behind && p <= c; ++p) thumb(c - p);
    return out;
  }
  display(c);
  const uint64_t display_reach = std::max(config.display_ahead, config.display_behind);
  for (uint64_t e = 1; e <= display_reach; ++e) {
    if (e <= config.display_ahead && ahead_inside(e)) display(c + e);
    if (e <= config.display_behind && e <= c) display(c - e);
  }
  const uint64_t thumb_reach = std::max(config.thumb_ahead, config.thumb_behind);
  for (uint64_t p = 0; p <= thumb_reach; ++p) {
    if (p <= config.thumb_ahead && ahead_inside(p)) thumb(c + p);
    if (p >= 1 && p <= config.thumb_behind && p <= c) thumb(c - p);
  }
  return out;
}

std::string prefetch_thread_name(unsigned i) { return "cull-prefetch-" + std::to_string(i); }

// What the pool knows of one Prefetcher (guarded by the pool's mutex).
struct Prefetcher::Lane {
  uint64_t queued_total = 0;
  unsigned pending = 0;                 // queued or running
  std::optional<uint64_t> last_centre;  // of the latest prefetch call
};

// The job queue of every Prefetcher and the threads that serve it. Each thread shares ownership of it, so
// it stays while any thread runs; threads end once no Prefetcher uses the pool and the queue is empty.
struct Prefetcher::Pool {
  struct Job {
    std::shared_ptr<Lane> lane;
    PrefetchRequest request;
    std::function<void()> run;
  };

  std::mutex mutex;                 // guards everything below
  std::condition_variable wake;     // a job was queued, or the last user left
  std::condition_variable settled;  // a lane's jobs have all run
  std::deque<Job> jobs;
  unsigned users = 0;         // Prefetchers using the pool
  std::vector<bool> serving;  // by thread number: a thread with that number runs

  // The process's pool, made when the first Prefetcher needs it.
  static std::shared_ptr<Pool> of_process() {
    static std::mutex mutex;
    static std::weak_ptr<Pool> current;
    std::lock_guard lock(mutex);
    auto pool = current.lock();
    if (!pool) {
      pool = std::make_shared<Pool>();
      current = pool;
    }
    return pool;
  }

  // Takes a lane's jobs that no thread has started out of the queue. Called with the mutex held.
  std::vector<Job> take_waiting(const std::shared_ptr<Lane>& lane) {
    std::vector<Job> taken;
    for (auto it = jobs.begin(); it != jobs.end();) {
      if (it->lane == lane) {
        taken.push_back(std::move(*it));
        it = jobs.erase(it);
      } else {
        ++it;
      }
    }
    lane->pending -= static_cast<unsigned>(taken.size());
    return taken;
  }

  // A user arrives: the threads it needs that do not run yet are started.
  static void join(const std::shared_ptr<Pool>& pool, unsigned threads) {
    std::vector<unsigned> start;
    {
      std::lock_guard lock(pool->mutex);
      ++pool->users;
      if (pool->serving.size() < threads) pool->serving.resize(threads, false);
      for (unsigned i = 0; i < pool->serving.size(); ++i) {
        if (pool->serving[i]) continue;
        pool->serving[i] = true;
        start.push_back(i);
      }
    }
    try {
      for (unsigned i : start) std::thread([pool, i] { serve(pool, i); }).detach();
    } catch (...) {
      fatal_stop("build prefetch pool");
    }
  }

  static void serve(const std::shared_ptr<Pool>& pool, unsigned number) {
    set_current_thread_name(prefetch_thread_name(number));
    std::unique_lock lock(pool->mutex);
    for (;;) {
      pool->wake.wait(lock, [&] { return !pool->jobs.empty() || pool->users == 0; });
      if (pool->jobs.empty()) {  // no user is left and the work is done
        pool->serving[number] = false;
        return;
      }
      Job job = std::move(pool->jobs.front());
      pool->jobs.pop_front();
      lock.unlock();
      try {
        job.run();
      } catch (...) {  // a job must never take the pool's thread down
      }
      job.run = nullptr;  // release the job's entry and cache handle before waiting again
      lock.lock();
      if (--job.lane->pending == 0) pool->settled.notify_all();
    }
  }
};

Prefetcher::Prefetcher(PhotoList photos, PreviewCache cache, PrefetchConfig config, unsigned threads)
    : photos_(std::move(photos)),
      cache_(std::move(cache)),
      config_(config),
      pool_(Pool::of_process()),
      lane_(std::make_shared<Lane>()) {
  Pool::join(pool_, threads == 0 ? 1 : threads);
}

Prefetcher::~Prefetcher() {
  std::vector<Pool::Job> dropped;
  {
    std::lock_guard lock(pool_->mutex);
    dropped = pool_->take_waiting(lane_);
    --pool_->users;
  }
  pool_->wake.notify_all();
  pool_->settled.notify_all();
  // The dropped jobs' hold on the photos and the cache goes here, outside the pool's lock.
}

void Prefetcher::prefetch(uint64_t centre) {
  if (!photos_) return;
  const std::vector<CatalogEntry>& photos = *photos_;
  Travel travel = Travel::none;
  {
    std::lock_guard lock(pool_->mutex);
    if (lane_->last_centre) travel = travel_between(*lane_->last_centre, centre, config_);
    lane_->last_centre = centre;
  }
  std::vector<Pool::Job> queued;
  for (const PrefetchRequest& r : prefetch_requests(centre, photos.size(), config_, travel)) {
    if (r.index >= photos.size()) continue;
    const PreviewSpec spec{r.kind, r.size};
    if (cache_.stored_or_rendering(photos[r.index].path, preview_key_size(spec))) continue;
    // A job carries its own copies: it shares nothing else with this Prefetcher. What it finds cached or
    // under way by the time it starts, it leaves alone.
    queued.push_back(
        {lane_, r, [entry = photos[r.index], cache = cache_, spec] { (void)fill_preview(cache, entry, spec); }});
  }
  std::vector<Pool::Job> replaced;
  {
    std::lock_guard lock(pool_->mutex);
    // What earlier calls queued and no thread has started is this call's to replace: the window has moved.
    replaced = pool_->take_waiting(lane_);
    for (auto& job : queued) pool_->jobs.push_back(std::move(job));
    lane_->queued_total += queued.size();
    lane_->pending += static_cast<unsigned>(queued.size());
  }
  pool_->wake.notify_all();
  pool_->settled.notify_all();
  // The replaced jobs' copies go here, outside the pool's lock.
}

uint64_t Prefetcher::jobs_queued() const {
  std::lock_guard lock(pool_->mutex);
  return lane_->queued_total;
}

std::vector<PrefetchRequest> Prefetcher::waiting() const {
  std::vector<PrefetchRequest> out;
  std::lock_guard lock(pool_->mutex);
  for (const auto& job : pool_->jobs) {
    if (job.lane == lane_) out.push_back(job.request);
  }
  return out;
}

void Prefetcher::wait_until_idle() {
  std::unique_lock lock(pool_->mutex);
  pool_->settled.wait(lock, [&] { return lane_->pending == 0; });
}

}  // namespace pictrail::engine
