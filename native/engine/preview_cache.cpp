#include "engine/preview_cache.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace pictrail::engine {

PreviewKey preview_key(const CatalogEntry& entry, const PreviewSpec& spec) {
  return {entry.path, spec.kind == PreviewKind::Full ? 0u : spec.long_edge};
}

uint32_t preview_weight(const PreviewKey& /*key*/, const PreviewImage& image) {
  if (!image.pixels) return 0;
  const uint64_t bytes = uint64_t{image.pixels->width} * image.pixels->height * 3;
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFF'FFFFu));
}

namespace {

struct KeyHash {
  size_t operator()(const PreviewKey& key) const noexcept {
    return std::filesystem::hash_value(key.path) * 31 + key.size;
  }
};

// One render in progress: its callers wait here for the result.
struct Flight {
  std::mutex mutex;  // guards done and result
  std::condition_variable finished;
  bool done = false;
  std::optional<Result<PreviewImage>> result;

  Result<PreviewImage> wait() {
    std::unique_lock lock(mutex);
    finished.wait(lock, [this] { return done; });
    return *result;
  }
  void finish(Result<PreviewImage> r) {
    {
      std::lock_guard lock(mutex);
      result.emplace(std::move(r));
      done = true;
    }
    finished.notify_all();
  }
};

}  // namespace

struct PreviewCache::Shared {
  explicit Shared(uint64_t cap) : capacity(cap) {}

  struct Slot {
    std::shared_ptr<Flight> flight;  // set while rendering; the slot then has no picture and no weight
    PreviewImage image;
    uint32_t weight = 0;
    std::list<const PreviewKey*>::iterator use;  // place in `uses`, when stored
  };

  const uint64_t capacity;
  mutable std::mutex mutex;  // guards slots, uses and total
  std::unordered_map<PreviewKey, Slot, KeyHash> slots;
  std::list<const PreviewKey*> uses;  // stored keys, most recently used first
  uint64_t total = 0;

  // Drops the least recently used previews until the total fits. Holds `mutex`.
  void trim() {
    while (total > capacity && !uses.empty()) {
      auto victim = slots.find(*uses.back());
      total -= victim->second.weight;
      uses.pop_back();
      slots.erase(victim);
    }
  }
};

Result<PreviewImage> PreviewCache::get_or_insert(const PreviewKey& key, const Render& render) const {
  Shared& s = *shared_;
  std::shared_ptr<Flight> flight;
  bool renders = false;
  {
    std::lock_guard lock(s.mutex);
    auto [it, inserted] = s.slots.try_emplace(key);
    Shared::Slot& slot = it->second;
    if (inserted) {
      slot.flight = std::make_shared<Flight>();
      renders = true;
    } else if (!slot.flight) {
      s.uses.splice(s.uses.begin(), s.uses, slot.use);
      return slot.image;
    }
    flight = slot.flight;
  }
  if (!renders) return flight->wait();

  // Render outside the lock. A render that throws must still release its waiters.
  std::optional<Result<PreviewImage>> result;
  try {
    result.emplace(render());
  } catch (const std::exception& e) {
    result.emplace(Error(std::string("render failed: ") + e.what()));
  } catch (...) {
    result.emplace(Error("render failed"));
  }
  {
    std::lock_guard lock(s.mutex);
    // The slot is still there: only this caller removes a slot in flight (trim walks stored keys only).
    auto it = s.slots.find(key);
    if (result->ok()) {
      Shared::Slot& slot = it->second;
      slot.flight.reset();
      slot.image = **result;
      slot.weight = preview_weight(key, slot.image);
      s.uses.push_front(&it->first);
      slot.use = s.uses.begin();
      s.total += slot.weight;
      s.trim();
    } else {
      s.slots.erase(it);
    }
  }
  flight->finish(*result);
  return std::move(*result);
}

bool PreviewCache::contains(const PreviewKey& key) const {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->slots.find(key);
  return it != shared_->slots.end() && !it->second.flight;
}

uint64_t PreviewCache::capacity() const { return shared_->capacity; }

uint64_t PreviewCache::weight() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->total;
}

size_t PreviewCache::entry_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->uses.size();
}

PreviewCache new_preview_cache(uint64_t capacity) { return PreviewCache(std::make_shared<PreviewCache::Shared>(capacity)); }

Result<PreviewImage> get_or_render_preview(const PreviewCache& cache, const CatalogEntry& entry,
                                           const PreviewSpec& spec) {
  return cache.get_or_insert(preview_key(entry, spec), [&entry, &spec] { return render_preview(entry, spec); });
}

}  // namespace pictrail::engine
