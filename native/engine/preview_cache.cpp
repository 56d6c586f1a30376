#include "engine/preview_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/decode_memory.h"

namespace pictrail::engine {

uint32_t preview_key_size(const PreviewSpec& spec) { return spec.kind == PreviewKind::Full ? 0u : spec.long_edge; }

PreviewKey preview_key(const CatalogEntry& entry, const PreviewSpec& spec) {
  return {entry.path, preview_key_size(spec)};
}

uint32_t preview_weight(const PreviewKey& /*key*/, const PreviewImage& image) {
  if (!image.pixels) return 0;
  const uint64_t bytes = uint64_t{image.pixels->width} * image.pixels->height * 3;
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFF'FFFFu));
}

namespace {

// Keys are compared as the path's text: every caller takes its path from the same catalogue entry, and
// text is far cheaper to hash and compare than path components. Lookups use a view, so that a hit copies
// nothing.
struct KeyView {
  std::string_view path;
  uint32_t size;
};

struct StoredKey {
  std::string path;
  uint32_t size;
};

struct KeyHash {
  using is_transparent = void;
  size_t operator()(const KeyView& k) const noexcept { return std::hash<std::string_view>{}(k.path) * 31 + k.size; }
  size_t operator()(const StoredKey& k) const noexcept { return (*this)(KeyView{k.path, k.size}); }
};

struct KeyEqual {
  using is_transparent = void;
  static KeyView view(const StoredKey& k) { return {k.path, k.size}; }
  static KeyView view(const KeyView& k) { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return view(a).size == view(b).size && view(a).path == view(b).path;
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
  void finish(const Result<PreviewImage>& r) {
    {
      std::lock_guard lock(mutex);
      result.emplace(r);
      done = true;
    }
    finished.notify_all();
  }
};

int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

// The entries are spread over shards by key, each with its own lock, so that threads asking for different
// photos rarely meet; a hit takes its shard's lock only for reading and records the time of use in the
// entry itself. The weight bound is global: a render reserves its weight before its preview is stored,
// evicting the least recently used previews of the whole cache first, so the total never exceeds the
// capacity, however many renders finish at once. Eviction looks through every entry for the oldest use:
// it happens once per render stored, and a cache holds a few thousand previews at most.
struct PreviewCache::Shared {
  static constexpr size_t k_shards = 64;

  struct Slot {
    std::shared_ptr<Flight> flight;  // set while rendering; the slot then has no picture and no weight
    PreviewImage image;
    uint32_t weight = 0;
    std::atomic<int64_t> used{0};  // when last asked for
  };

  struct Shard {
    std::shared_mutex mutex;  // guards slots (reading them for hits, writing for everything else)
    std::unordered_map<StoredKey, Slot, KeyHash, KeyEqual> slots;
  };

  explicit Shared(uint64_t cap) : capacity(cap) {}

  // The bound less what the process's decodes hold (at most half of it) and what its analysis workers hold
  // (at most a third): while they need memory, stored previews give way, so that all of it stays under the
  // bound.
  uint64_t room() const {
    return capacity - std::min(DecodeMemory::process().held(), capacity / 2) -
           std::min(DecodeMemory::analysis().held(), capacity / 3);
  }

  // Evicts until the stored previews fit in room(), as far as stored previews allow.
  void give_way() {
    while (total.load() > room() && evict_oldest()) {
    }
  }

  Shard& shard_of(const KeyView& key) { return shards[KeyHash{}(key) % k_shards]; }

  // Removes the least recently used stored preview of the whole cache. False when nothing is stored.
  bool evict_oldest() {
    for (;;) {
      Shard* oldest = nullptr;
      int64_t oldest_use = 0;
      for (Shard& shard : shards) {
        std::shared_lock lock(shard.mutex);
        for (const auto& entry : shard.slots) {
          if (entry.second.flight) continue;
          const int64_t used = entry.second.used.load(std::memory_order_relaxed);
          if (!oldest || used < oldest_use) {
            oldest = &shard;
            oldest_use = used;
          }
        }
      }
      if (!oldest) return false;
      std::unique_lock lock(oldest->mutex);
      // The entry is found again by its time of use; if another thread used or evicted it meanwhile, look
      // again.
      auto it = std::find_if(oldest->slots.begin(), oldest->slots.end(), [&](const auto& entry) {
        return !entry.second.flight && entry.second.used.load(std::memory_order_relaxed) == oldest_use;
      });
      if (it == oldest->slots.end()) continue;
      total.fetch_sub(it->second.weight);
      oldest->slots.erase(it);
      return true;
    }
  }

  // Makes room for `weight` and counts it in. False when it can never fit.
  bool reserve(uint64_t weight) {
    if (weight > capacity) return false;
    uint64_t t = total.load();
    for (;;) {
      if (t + weight <= room()) {
        if (total.compare_exchange_weak(t, t + weight)) return true;
        continue;  // t was reloaded
      }
      if (!evict_oldest()) {
        // Nothing stored is left to evict. Below the bound itself the preview is stored all the same;
        // above it, the rest is reserved by renders that are storing their previews right now, and once
        // stored they can be evicted.
        if (t + weight <= capacity) {
          if (total.compare_exchange_weak(t, t + weight)) return true;
          continue;
        }
        std::this_thread::yield();
      }
      t = total.load();
    }
  }

  const uint64_t capacity;
  std::atomic<uint64_t> total{0};  // weight of the stored previews and of the reservations being stored
  std::array<Shard, k_shards> shards;
  // While these live, decodes and workers that take memory make the cache give way.
  std::shared_ptr<void> giving_way_to_decodes;
  std::shared_ptr<void> giving_way_to_workers;
};

Result<PreviewImage> PreviewCache::get_or_insert(const PreviewKey& key, const Render& render) const {
  return get_or_insert(key.path, key.size, render);
}

Result<PreviewImage> PreviewCache::get_or_insert(const std::filesystem::path& path, uint32_t size,
                                                 const Render& render) const {
  Result<PreviewImage> out = Error("");
  lookup_or_render(path, size, render, Caller::needs, &out);
  return out;
}

bool PreviewCache::fill(const std::filesystem::path& path, uint32_t size, const Render& render) const {
  return lookup_or_render(path, size, render, Caller::fills, nullptr);
}

bool PreviewCache::lookup_or_render(const std::filesystem::path& path, uint32_t size, const Render& render,
                                    Caller caller, Result<PreviewImage>* out) const {
  Shared& s = *shared_;
  const bool needs = caller == Caller::needs;
  const KeyView view{path.native(), size};
  Shared::Shard& shard = s.shard_of(view);
  {
    std::shared_lock lock(shard.mutex);
    auto it = shard.slots.find(view);
    if (it != shard.slots.end() && !it->second.flight) {
      if (!needs) return false;
      it->second.used.store(now_ticks(), std::memory_order_relaxed);
      *out = it->second.image;
      return false;
    }
    if (it != shard.slots.end() && !needs) return false;  // someone else renders it: no need to wait
  }
  std::shared_ptr<Flight> flight;
  bool renders = false;
  {
    std::unique_lock lock(shard.mutex);
    auto it = shard.slots.find(view);
    if (it == shard.slots.end()) {
      it = shard.slots.try_emplace(StoredKey{path.native(), size}).first;
      it->second.flight = std::make_shared<Flight>();
      renders = true;
    } else if (!needs) {  // stored or under way since the first look
      return false;
    } else if (!it->second.flight) {  // stored since the first look
      it->second.used.store(now_ticks(), std::memory_order_relaxed);
      *out = it->second.image;
      return false;
    }
    flight = it->second.flight;
  }
  if (!renders) {  // someone else renders this key
    *out = flight->wait();
    return false;
  }

  // This caller renders, outside any lock. A render that throws must still release its waiters.
  std::optional<Result<PreviewImage>> result;
  try {
    result.emplace(render());
  } catch (const std::exception& e) {
    result.emplace(Error(std::string("render failed: ") + e.what()));
  } catch (...) {
    result.emplace(Error("render failed"));
  }
  const uint32_t weight = result->ok() ? preview_weight({}, **result) : 0;
  const bool admitted = result->ok() && s.reserve(weight);
  {
    std::unique_lock lock(shard.mutex);
    // The slot is still there: only its renderer removes a slot in flight (eviction takes stored ones only).
    auto it = shard.slots.find(view);
    if (admitted) {
      Shared::Slot& slot = it->second;
      slot.flight.reset();
      slot.image = **result;
      slot.weight = weight;
      slot.used.store(now_ticks(), std::memory_order_relaxed);
    } else {
      shard.slots.erase(it);  // an error, or a preview heavier than the whole cache
    }
  }
  flight->finish(*result);
  if (out) *out = std::move(*result);
  return true;
}

bool PreviewCache::contains(const PreviewKey& key) const { return contains(key.path, key.size); }

bool PreviewCache::contains(const std::filesystem::path& path, uint32_t size) const {
  const KeyView view{path.native(), size};
  Shared::Shard& shard = shared_->shard_of(view);
  std::shared_lock lock(shard.mutex);
  auto it = shard.slots.find(view);
  return it != shard.slots.end() && !it->second.flight;
}

bool PreviewCache::stored_or_rendering(const std::filesystem::path& path, uint32_t size) const {
  const KeyView view{path.native(), size};
  Shared::Shard& shard = shared_->shard_of(view);
  std::shared_lock lock(shard.mutex);
  return shard.slots.find(view) != shard.slots.end();
}

uint64_t PreviewCache::capacity() const { return shared_->capacity; }

uint64_t PreviewCache::weight() const { return shared_->total.load(); }

size_t PreviewCache::entry_count() const {
  size_t n = 0;
  for (auto& shard : shared_->shards) {
    std::shared_lock lock(shard.mutex);
    for (const auto& entry : shard.slots) n += !entry.second.flight;
  }
  return n;
}

PreviewCache new_preview_cache(uint64_t capacity) {
  auto shared = std::make_shared<PreviewCache::Shared>(capacity);
  const auto give_way = [weak = std::weak_ptr(shared)](uint64_t) {
    if (auto cache = weak.lock()) cache->give_way();
  };
  shared->giving_way_to_decodes = DecodeMemory::process().on_growth(give_way);
  shared->giving_way_to_workers = DecodeMemory::analysis().on_growth(give_way);
  return PreviewCache(std::move(shared));
}

Result<PreviewImage> get_or_render_preview(const PreviewCache& cache, const CatalogEntry& entry,
                                           const PreviewSpec& spec) {
  return cache.get_or_insert(entry.path, preview_key_size(spec),
                             [&entry, &spec] { return render_preview(entry, spec); });
}

bool fill_preview(const PreviewCache& cache, const CatalogEntry& entry, const PreviewSpec& spec) {
  return cache.fill(entry.path, preview_key_size(spec), [&entry, &spec] { return render_preview(entry, spec); });
}

}  // namespace pictrail::engine
