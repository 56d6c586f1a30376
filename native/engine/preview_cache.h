// PreviewCache: the rendered previews of one open folder, bounded by their total pixel bytes.
//
// A handle: copies are cheap and share one cache, which lives as long as any handle (the session's, a
// render in flight, a queued prefetch job). Safe for concurrent use. For one key at most one render runs
// at a time: callers asking for a key that is being rendered wait for that render and share its picture or
// its error. Errors are never stored, so the next request renders again. When the total weight exceeds the
// capacity, the least recently used previews leave first. While JPEG decodes or the workers of a suggestion
// pass hold memory of the process's budgets (engine/decode_memory.h), previews leave to make room for it, so
// that stored previews and that memory stay under the capacity together (as long as the decodes hold at most
// half of it and the workers at most a third).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/result.h"
#include "engine/catalog.h"
#include "engine/preview.h"

namespace pictrail::engine {

struct PreviewKey {
  std::filesystem::path path;
  uint32_t size = 0;  // the PreviewSpec's long edge; 0 for Full
  friend bool operator==(const PreviewKey&, const PreviewKey&) = default;
};

PreviewKey preview_key(const CatalogEntry& entry, const PreviewSpec& spec);
uint32_t preview_key_size(const PreviewSpec& spec);  // the size part of the key alone

// The weight of a cached preview: width x height x 3 of its pixels, capped at 4,294,967,295. The key does
// not count.
uint32_t preview_weight(const PreviewKey& key, const PreviewImage& image);

// What the application gives each open folder: 768 MiB of RGB pixels, about 157 display previews.
inline constexpr uint64_t k_preview_cache_capacity = 805'306'368;

class PreviewCache {
 public:
  using Render = std::function<Result<PreviewImage>()>;

  // The cached preview, or the result of `render` run once for all concurrent callers of this key.
  // A render that throws counts as failed; its text is the exception's.
  Result<PreviewImage> get_or_insert(const PreviewKey& key, const Render& render) const;
  // The same for the key {path, size}, without copying the path when the preview is cached.
  Result<PreviewImage> get_or_insert(const std::filesystem::path& path, uint32_t size, const Render& render) const;

  // For work ahead of need (prefetching): renders and stores the key's preview as get_or_insert does, but
  // only when it is neither stored nor being rendered by another caller; a render already under way is never
  // waited for. Finding it stored does not count as a use. True when this call rendered (successfully or
  // not).
  bool fill(const std::filesystem::path& path, uint32_t size, const Render& render) const;

  // The key's preview is stored (a render in flight does not count). Does not count as a use.
  bool contains(const PreviewKey& key) const;
  bool contains(const std::filesystem::path& path, uint32_t size) const;
  // The key's preview is stored, or some caller is rendering it now.
  bool stored_or_rendering(const std::filesystem::path& path, uint32_t size) const;

  uint64_t capacity() const;
  uint64_t weight() const;     // total weight of the stored previews
  size_t entry_count() const;  // stored previews

 private:
  friend PreviewCache new_preview_cache(uint64_t capacity);
  struct Shared;
  // Who asks: a caller that needs the preview (its result goes to *out) or one that only fills the cache.
  // True when this call rendered.
  enum class Caller { needs, fills };
  bool lookup_or_render(const std::filesystem::path& path, uint32_t size, const Render& render, Caller caller,
                        Result<PreviewImage>* out) const;
  explicit PreviewCache(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

PreviewCache new_preview_cache(uint64_t capacity);

// The cached preview of the entry at the PreviewSpec's size, rendered with render_preview and stored first when
// absent. Blocks while a render runs. A Thumb and a Display of the same long edge share one entry.
Result<PreviewImage> get_or_render_preview(const PreviewCache& cache, const CatalogEntry& entry,
                                           const PreviewSpec& spec);

// The same for work ahead of need: renders only when the preview is neither stored nor being rendered, and
// never waits for another caller's render (PreviewCache::fill). True when this call rendered.
bool fill_preview(const PreviewCache& cache, const CatalogEntry& entry, const PreviewSpec& spec);

}  // namespace pictrail::engine
