// stepping_bench FOLDER [STEPS_PER_SECOND]: a user stepping through a freshly opened folder at a steady pace.
// The folder is opened as the page opens it and the prefetch of its first frames is let finish; then at
// every step the viewer asks for the display preview of the next photo (is it in the cache already?) and
// moves the prefetch window there, as the page's focus call does. Then, beside the pace, how many display
// previews of the folder's camera JPEGs the prefetch pool renders per second when it does nothing else.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "app/cull/cull_session.h"
#include "engine/prefetch.h"

using namespace pictrail;
using namespace pictrail::app;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: stepping_bench FOLDER [STEPS_PER_SECOND]\n", stderr);
    return 2;
  }
  const double pace = argc > 2 ? std::atof(argv[2]) : 10.0;
  const double target = 0.95;

  CullState state;
  auto photos = open_folder(state, argv[1]);
  if (!photos.ok()) {
    std::fprintf(stderr, "stepping_bench: %s\n", photos.error().c_str());
    return 1;
  }
  std::shared_ptr<CullSession> session;
  {
    std::lock_guard lock(state.mutex);
    session = state.session;
  }
  cull_focus(state, 0);          // as the page does once it shows the folder
  session->wait_until_opened();  // warmed: the frames around the first photo are rendered

  const auto& entries = *session->photos;
  const auto period =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / pace));
  const auto start = std::chrono::steady_clock::now();
  size_t steps = 0, ready = 0;
  size_t first_miss = 0;
  for (size_t index = 1; index < entries.size(); ++index) {
    std::this_thread::sleep_until(start + period * static_cast<long>(index));
    const bool cached = session->cache.contains(engine::preview_key(entries[index], engine::k_display_spec));
    ++steps;
    if (cached)
      ++ready;
    else if (!first_miss)
      first_miss = index;
    cull_focus(state, index);
  }
  const double share = steps ? double(ready) / double(steps) : 0.0;
  std::printf("photos: %zu, steps: %zu at %.0f per second, display preview ready at %zu of them", entries.size(), steps,
              pace, ready);
  if (first_miss) std::printf(" (first miss at photo %zu)", first_miss);
  std::printf("\n");
  std::fflush(stdout);

  // The pool's own pace: the display previews of the camera JPEGs alone, queued at once into a fresh cache.
  auto jpegs = std::make_shared<std::vector<engine::CatalogEntry>>();
  for (const auto& e : entries) {
    if (!e.is_raw && !engine::extension_in(e.path, engine::k_raw_extensions)) jpegs->push_back(e);
  }
  {
    std::lock_guard lock(state.mutex);
    state.session.reset();
  }
  session.reset();  // the stepping's cache goes
  if (!jpegs->empty()) {
    const uint64_t n = jpegs->size();
    // Every photo's display preview ahead of the first; the one thumbnail a window always holds is the same
    // preview again.
    const engine::PrefetchConfig displays_only{engine::k_display_spec, engine::k_display_spec, n, 0, 0, 0};
    engine::Prefetcher pool(jpegs, engine::new_preview_cache(engine::k_preview_cache_capacity), displays_only,
                            k_prefetch_threads);
    const auto began = std::chrono::steady_clock::now();
    pool.prefetch(0);
    pool.wait_until_idle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf(
        "measure stepping-pool-renders: %.1f display previews per second on the prefetch pool's %u threads, the "
        "folder's %zu camera JPEGs (the pace above: %.0f per second)\n",
        double(n) / seconds, k_prefetch_threads, jpegs->size(), pace);
  }
  std::printf("goal stepping: %.1f %% of steps found the next display preview cached (target %.0f %%) %s\n",
              share * 100.0, target * 100.0, share >= target ? "ok" : "short");
  return 0;
}
