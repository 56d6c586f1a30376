// The open folder of the culling commands: CullSession (the photo list, its prefetcher and its preview
// cache), the process-wide preview_generation that keeps each opening's preview URLs apart, the Photo
// records that cull_open_folder answers, and the two commands that act on the session directly.
//
// A session is built whole outside the CullState lock and swapped in; it never changes afterwards. Whoever
// copied its list or cache (a running pass, a render in flight) keeps them alive after the next opening has
// replaced it; its queued prefetch jobs are dropped with it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/args.h"
#include "app/cull/cull_state.h"
#include "base/result.h"
#include "engine/catalog.h"
#include "engine/prefetch.h"
#include "engine/preview.h"
#include "engine/preview_cache.h"
#include "shell/shell.h"

namespace pictrail::app {

// The prefetch windows of an open folder: display previews 8 ahead and 3 behind, thumbnails 40 ahead and
// 20 behind, on 4 threads.
inline constexpr engine::PrefetchConfig k_prefetch_config{engine::k_display_spec, engine::k_thumb_spec, 8, 3, 40, 20};
inline constexpr unsigned k_prefetch_threads = 4;

// Answers of the preview scheme made before they are asked for (the first frame of a folder just opened),
// each handed out once. A request that comes while its answer is still being made is answered when it is
// done. Safe from any thread.
class AnswersAhead {
 public:
  // An answer for this request is being made.
  void expect(uint64_t index, engine::PreviewKind kind);
  // The answer made for a request marked with expect: to the request waiting for it, or kept for it.
  void fulfil(uint64_t index, engine::PreviewKind kind, shell::SchemeResponse response);
  // Hands the request the answer made or being made for it, and returns true; returns false, leaving the
  // responder alone, when there is none (never made, or handed out already).
  bool take(uint64_t index, engine::PreviewKind kind, shell::SchemeResponder& responder);
  // Whoever makes an answer marked with expect says so once it is done with it (answered or not).
  void made();
  // Blocks until every answer marked with expect has been made (for tests and measurements).
  void wait_until_made();

 private:
  struct Entry {
    std::optional<shell::SchemeResponse> answer;
    std::optional<shell::SchemeResponder> waiting;
  };
  using Entries = std::map<std::pair<uint64_t, engine::PreviewKind>, Entry>;

  std::mutex mutex_;
  std::condition_variable all_made_;
  size_t making_ = 0;
  Entries entries_;
};

struct CullSession {
  CullSession(engine::PhotoList photos, engine::PreviewCache cache);
  CullSession(const CullSession&) = delete;
  CullSession& operator=(const CullSession&) = delete;

  const engine::PhotoList photos;  // in catalogue order: a photo's position is its index everywhere
  engine::Prefetcher prefetcher;   // over the same list and cache; dropping it never waits for its jobs
  const engine::PreviewCache cache;
  // The first frame's answers, made while the list is on its way to the page. Held apart from the session:
  // the renders that make them must not keep a folder replaced meanwhile.
  const std::shared_ptr<AnswersAhead> answers = std::make_shared<AnswersAhead>();

  // Blocks until the renders of the opening are done: the first frame's answers, and the renders around
  // the first photo once they have started (for tests and measurements).
  void wait_until_opened() {
    answers->wait_until_made();
    prefetcher.wait_until_idle();
  }
};

// Counts successful openings since start-up; the count is the generation of that opening's URLs.
extern std::atomic<uint64_t> preview_generation;

// Where the web view finds the "preview" scheme.
inline constexpr std::string_view k_preview_base = "preview://localhost";

// One photo as the page receives it.
struct Photo {
  std::string id;                   // the index in decimal
  std::string name;                 // the file name, "?" when there is none or it is not UTF-8
  std::string thumb_url;            // {base}/{index}?s=t&v={generation}
  std::string display_url;          // {base}/{index}?s=d&v={generation}
  float aspect = 1.5f;              // width over height as shown
  std::optional<std::string> flag;  // filled by the page from a pass
  std::optional<uint64_t> group;
  double quality = 0.0;
  std::string camera;
  std::optional<std::string> error;  // why the metadata could not be read
};

// "{base}/{index}?s={kind}&v={generation}", kind 't' or 'd'.
std::string preview_url(uint64_t index, char kind, uint64_t generation);

// Width over height as shown (a quarter turn for orientations 5 to 8), in 32-bit float; 1.5 without a size.
float photo_aspect(const engine::CatalogEntry& entry);

std::vector<Photo> photo_list(const std::vector<engine::CatalogEntry>& entries, uint64_t generation);

// The photos as the JSON array the page receives, each
// {id, name, thumbUrl, displayUrl, aspect, flag, group, quality, camera, error} in that order. Written
// straight to text on the opening's way to its first frame: built as a tree of values first, 2,000 photos
// took some 6 ms more, and 15 at the first opening.
std::string photo_list_json(const std::vector<Photo>& photos);

// Catalogues the folder, starts making its first frame's previews (those around the first photo follow once
// the page shows it and moves the window there, cull_focus) and makes it the open folder. Fails with
// "not a folder: {path}" or "no photos (RAW or JPEG) in that folder", leaving the open folder and the
// generation as they were. The folder open before goes to `retire` (freed there when given none): its
// previews may take a while to give back.
Result<std::vector<Photo>> open_folder(CullState& state, std::string_view path,
                                       const std::function<void(std::shared_ptr<CullSession>)>& retire = {});

// Moves the prefetch window to the photo at `index`; nothing without an open folder.
void cull_focus(CullState& state, uint64_t index);

// The command bodies of the dispatcher's table.
Result<std::string> cull_open_folder_command(const Args& args, App& app);
Result<shell::Json> cull_focus_command(const Args& args, App& app);

}  // namespace pictrail::app
