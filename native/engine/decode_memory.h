// Budgets of working memory for the whole process: the JPEG decodes that hold all of a picture's
// coefficients at once, and the workers of the suggestion passes.
//
// A progressive JPEG, like any JPEG in several scans, can only be decoded with every coefficient of the
// picture in memory: about 2 bytes per pixel and colour component, some 600 MB for 14000 x 14000 pixels
// however small the file. Such decodes draw on one budget (process()): a decode waits until its share is
// free, in the order the decodes asked, and one that needs more than the whole budget is refused. The
// workers of a suggestion pass (their models, the memory their runs work in, their working copies and the
// preview each renders) draw on another (analysis()), so that a pass has at most as many of them at once
// as that budget allows. The two are apart so that a worker holding its share never waits for a decode
// that waits for workers.
//
// The preview caches give way while either budget is held, so that what a cache stores and what decodes
// and workers hold stay under the cache's bound together.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/result.h"

namespace pictrail::engine {

// Half a preview cache's bound: five progressive decodes of 24 megapixels at once; a progressive picture
// of more than about 130 megapixels (65 without chroma subsampling) is refused.
inline constexpr uint64_t k_decode_memory_budget = uint64_t{384} << 20;

// A third of a preview cache's bound: eight workers of a pass at once (k_analysis_worker_memory). While
// both budgets are held whole, a cache's stored previews still keep a sixth of its bound.
inline constexpr uint64_t k_analysis_memory_budget = uint64_t{256} << 20;

class DecodeMemory {
 public:
  explicit DecodeMemory(uint64_t budget);
  DecodeMemory(const DecodeMemory&) = delete;
  DecodeMemory& operator=(const DecodeMemory&) = delete;

  // The budget of the process's decodes: k_decode_memory_budget.
  static DecodeMemory& process();
  // The budget of the process's analysis workers: k_analysis_memory_budget.
  static DecodeMemory& analysis();

  // Memory held by one decode until the lease goes.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    uint64_t bytes() const { return bytes_; }

   private:
    friend class DecodeMemory;
    Lease(DecodeMemory* owner, uint64_t bytes) : owner_(owner), bytes_(bytes) {}
    DecodeMemory* owner_ = nullptr;
    uint64_t bytes_ = 0;
  };

  // Waits until `bytes` are free, behind the decodes that asked earlier. Fails at once when they exceed the
  // whole budget: "needs N MiB to decode, more than the M MiB decodes may hold".
  Result<Lease> reserve(uint64_t bytes);

  uint64_t budget() const { return budget_; }
  uint64_t held() const;   // by the leases now
  size_t waiting() const;  // decodes waiting for their share

  // Calls `give_way(held)` whenever the leases grow, on the thread that took the lease, for as long as the
  // returned handle lives.
  std::shared_ptr<void> on_growth(std::function<void(uint64_t held)> give_way);

 private:
  void release(uint64_t bytes);

  const uint64_t budget_;
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable freed_;
  uint64_t held_ = 0;
  uint64_t next_ticket_ = 0;     // handed to each waiting decode in turn
  uint64_t serving_ticket_ = 0;  // the decode whose turn it is
  std::vector<std::weak_ptr<std::function<void(uint64_t)>>> listeners_;
};

}  // namespace pictrail::engine
