// Prefetcher: renders the previews around the photo in view into the folder's cache, on a pool of its
// own threads, so that stepping through the filmstrip shows them at once.
//
// prefetch(centre) queues the display previews nearest the centre first (the one after before the one
// before at each distance), then the thumbnails the same way starting with the centre's own; keys already
// cached or being rendered are skipped. While the user steps through the photos, the photo after the
// centre in the direction of travel comes first, and the side already passed is left out. Each call
// replaces what its previous calls queued and no thread has started yet, so the queue only ever holds the
// current window: a prefetch that fell behind starts again from the next photo rather than working
// through the photos already passed. A job finds its preview under way elsewhere (the preview scheme,
// the suggestion pass) and leaves it to that render instead of waiting for it.
//
// Every Prefetcher of the process queues on one pool of threads, so that folders opened in quick
// succession never render side by side on pools of their own. Dropping a Prefetcher never blocks: its
// queued jobs are dropped with it (and with them their hold on its photos and its cache); only the renders
// already running finish. The pool's threads end once no Prefetcher is left and their work is done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/preview.h"
#include "engine/preview_cache.h"

namespace pictrail::engine {

struct PrefetchConfig {
  PreviewSpec display = k_display_spec;
  PreviewSpec thumb = k_thumb_spec;
  uint64_t display_ahead = 8;
  uint64_t display_behind = 3;
  uint64_t thumb_ahead = 40;
  uint64_t thumb_behind = 20;
};

struct PrefetchRequest {
  uint64_t index = 0;  // a position in the photo list (possibly outside it)
  PreviewKind kind = PreviewKind::Display;
  uint32_t size = 0;  // the long edge asked for
  friend bool operator==(const PrefetchRequest&, const PrefetchRequest&) = default;
};

// How the centre moved since the previous prefetch: a step (of at most the display window's reach)
// towards higher or lower indices, or none (the first call, the same centre, a jump farther away).
enum class Travel { none, forward, backward };
Travel travel_between(uint64_t previous, uint64_t centre, const PrefetchConfig& config);

// The requests around `centre` for a list of n photos, in queuing order, before any cache test.
// Empty when n is 0; the centre's display request is included even when the centre is outside the list.
// Without travel: the whole window, display previews then thumbnails, nearest first, the one after before
// the one before at each distance. Travelling: only the side ahead in the direction of travel, with the
// next photo's display preview first and the centre's second.
std::vector<PrefetchRequest> prefetch_requests(uint64_t centre, uint64_t n, const PrefetchConfig& config,
                                               Travel travel = Travel::none);

// "cull-prefetch-" and the thread's number.
std::string prefetch_thread_name(unsigned i);

class Prefetcher {
 public:
  // Makes sure the process's pool has at least `threads` threads (0 counts as 1), named by
  // prefetch_thread_name. A pool that cannot be started ends the program with "build prefetch pool".
  Prefetcher(PhotoList photos, PreviewCache cache, PrefetchConfig config, unsigned threads);
  ~Prefetcher();  // drops its queued jobs; waits for nothing
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;
  Prefetcher(Prefetcher&&) = delete;
  Prefetcher& operator=(Prefetcher&&) = delete;

  // Queues the renders around `centre` that are neither cached nor under way, in place of the jobs of
  // earlier calls that have not started, and returns at once.
  void prefetch(uint64_t centre);

  // Blocks until every job it queued has run (for tests and measurements; the application never waits).
  void wait_until_idle();

  // Jobs queued since the Prefetcher was built (a job queued again by a later call counts again).
  uint64_t jobs_queued() const;

  // What its jobs that no thread has started yet will render, in the order they will start.
  std::vector<PrefetchRequest> waiting() const;

 private:
  struct Pool;
  struct Lane;
  PhotoList photos_;
  PreviewCache cache_;
  PrefetchConfig config_;
  std::shared_ptr<Pool> pool_;
  std::shared_ptr<Lane> lane_;  // this Prefetcher's jobs in the pool
};

}  // namespace pictrail::engine
