#include "app/cull/cull_session.h"

#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/cull/json_number.h"
#include "app/cull/preview_scheme.h"
#include "base/text_util.h"

namespace pictrail::app {

using shell::Json;

std::atomic<uint64_t> preview_generation{0};

CullSession::CullSession(engine::PhotoList photos_in, engine::PreviewCache cache_in)
    : photos(std::move(photos_in)),
      prefetcher(photos, cache_in, k_prefetch_config, k_prefetch_threads),
      cache(std::move(cache_in)) {}

void AnswersAhead::expect(uint64_t index, engine::PreviewKind kind) {
  std::lock_guard lock(mutex_);
  if (entries_.try_emplace({index, kind}).second) ++making_;
}

void AnswersAhead::made() {
  std::lock_guard lock(mutex_);
  if (making_ > 0 && --making_ == 0) all_made_.notify_all();
}

void AnswersAhead::wait_until_made() {
  std::unique_lock lock(mutex_);
  all_made_.wait(lock, [&] { return making_ == 0; });
}

void AnswersAhead::fulfil(uint64_t index, engine::PreviewKind kind, shell::SchemeResponse response) {
  std::optional<shell::SchemeResponder> waiting;
  {
    std::lock_guard lock(mutex_);
    auto entry = entries_.find({index, kind});
    if (entry == entries_.end()) return;
    if (!entry->second.waiting) {
      entry->second.answer = std::move(response);
      return;
    }
    waiting = std::move(entry->second.waiting);
    entries_.erase(entry);
  }
  waiting->respond(std::move(response));
}

bool AnswersAhead::take(uint64_t index, engine::PreviewKind kind, shell::SchemeResponder& responder) {
  std::optional<shell::SchemeResponse> answer;
  {
    std::lock_guard lock(mutex_);
    auto entry = entries_.find({index, kind});
    if (entry == entries_.end() || entry->second.waiting) return false;
    if (!entry->second.answer) {
      entry->second.waiting = std::move(responder);
      return true;
    }
    answer = std::move(entry->second.answer);
    entries_.erase(entry);
  }
  responder.respond(std::move(*answer));
  return true;
}

std::string preview_url(uint64_t index, char kind, uint64_t generation) {
  std::string url(k_preview_base);
  url += '/';
  url += std::to_string(index);
  url += "?s=";
  url += kind;
  url += "&v=";
  url += std::to_string(generation);
  return url;
}

float photo_aspect(const engine::CatalogEntry& entry) {
  if (!entry.pixel_size) return 1.5f;
  const auto width = static_cast<float>(entry.pixel_size->width);
  const auto height = static_cast<float>(entry.pixel_size->height);
  const bool quarter_turn = entry.orientation >= 5 && entry.orientation <= 8;
  return quarter_turn ? height / width : width / height;
}

std::vector<Photo> photo_list(const std::vector<engine::CatalogEntry>& entries, uint64_t generation) {
  std::vector<Photo> photos;
  photos.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const engine::CatalogEntry& entry = entries[i];
    Photo photo;
    photo.id = std::to_string(i);
    photo.name = file_name_or(entry.path, "?");
    photo.thumb_url = preview_url(i, 't', generation);
    photo.display_url = preview_url(i, 'd', generation);
    photo.aspect = photo_aspect(entry);
    photo.camera = entry.camera;
    photo.error = entry.error;
    photos.push_back(std::move(photo));
  }
  return photos;
}

namespace {

// A string as the JSON writer writes it: printable ASCII without quote or backslash needs no escape and is
// copied; anything else goes through the writer.
void append_json(std::string& out, std::string_view text) {
  const bool plain =
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; });
  if (!plain) {
    out += shell::json_text(std::string(text));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void append_json(std::string& out, const std::optional<std::string>& text) {
  if (text) return append_json(out, std::string_view(*text));
  out += "null";
}

}  // namespace

std::string photo_list_json(const std::vector<Photo>& photos) {
  std::string out;
  out.reserve(256 * photos.size() + 2);
  out += '[';
  for (const Photo& photo : photos) {
    if (out.size() > 1) out += ',';
    out += R"({"id":)";
    append_json(out, std::string_view(photo.id));
    out += R"(,"name":)";
    append_json(out, std::string_view(photo.name));
    out += R"(,"thumbUrl":)";
    append_json(out, std::string_view(photo.thumb_url));
    out += R"(,"displayUrl":)";
    append_json(out, std::string_view(photo.display_url));
    out += R"(,"aspect":)";
    out += shell::json_text(float32_json(photo.aspect));
    out += R"(,"flag":)";
    append_json(out, photo.flag);
    out += R"(,"group":)";
    out += photo.group ? std::to_string(*photo.group) : "null";
    out += R"(,"quality":)";
    out += shell::json_text(float64_json(photo.quality));
    out += R"(,"camera":)";
    append_json(out, std::string_view(photo.camera));
    out += R"(,"error":)";
    append_json(out, photo.error);
    out += '}';
  }
  out += ']';
  return out;
}

namespace {

// A culling session makes and drops previews of megabytes each by the hundred, on many threads. Left to
// itself the allocator raises its threshold for mapping large blocks after the first one is freed, and from
// then on keeps freed previews in its per-thread heaps, where they count as resident long after the cache
// let them go (some 200 MB over a pass of a large folder). A fixed threshold gives every block of a
// megabyte or more back to the system when it is freed.
//
// Fixed, it also no longer raises the free space a heap keeps at its top (128 KB) to twice the threshold, as
// it does along with it; that is set here. Without it, the blocks of three quarters of a megabyte made and
// dropped for every file read (a RAW reader each) went back to the system and were faulted in again each
// time: a folder of 2,000 RAW files took some 30 ms longer to list, and a suggestion pass ran 6 to 14 %
// slower.
void return_large_blocks_to_the_system() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 2 << 20);
  });
}

}  // namespace

Result<std::vector<Photo>> open_folder(CullState& state, std::string_view path_text,
                                       const std::function<void(std::shared_ptr<CullSession>)>& retire) {
  return_large_blocks_to_the_system();
  const std::filesystem::path folder{std::string(path_text)};
  std::error_code ignored;
  if (!std::filesystem::is_directory(folder, ignored)) return Error("not a folder: " + std::string(path_text));

  auto entries = std::make_shared<const std::vector<engine::CatalogEntry>>(engine::list_photos(folder));
  if (entries->empty()) return Error("no photos (RAW or JPEG) in that folder");

  auto session = std::make_shared<CullSession>(entries, engine::new_preview_cache(engine::k_preview_cache_capacity));
  // The first frame starts rendering now, so that it is ready or under way when the page asks for it. The
  // renders around the first photo wait for the page to show it (and move the window there, cull_focus):
  // started before, they took the cores from the first frame and from the page that draws it.
  answer_first_frame_ahead(*session);

  const uint64_t generation = preview_generation.fetch_add(1) + 1;
  std::vector<Photo> photos = photo_list(*entries, generation);

  std::shared_ptr<CullSession> previous;
  {
    std::lock_guard lock(state.mutex);
    previous = std::exchange(state.session, std::move(session));
  }
  // The previous folder goes outside the lock: its last photo list and cache may be large to free. Its
  // queued prefetch renders go with it; the few under way finish, and nobody waits for them.
  if (previous && retire) retire(std::move(previous));
  return photos;
}

void cull_focus(CullState& state, uint64_t index) {
  std::lock_guard lock(state.mutex);
  if (state.session) state.session->prefetcher.prefetch(index);
}

Result<std::string> cull_open_folder_command(const Args& args, App& app) {
  auto path = args.text("path");
  if (!path.ok()) return Error(path.error());
  // The folder open before is freed beside the answer, not ahead of it: its cache of previews takes some
  // ten milliseconds to give back.
  auto photos = open_folder(app.cull_state, *path, [&app](std::shared_ptr<CullSession> previous) {
    app.runtime.spawn_blocking([previous = std::move(previous)]() mutable { previous.reset(); });
  });
  if (!photos.ok()) return Error(photos.error());
  return photo_list_json(*photos);
}

Result<Json> cull_focus_command(const Args& args, App& app) {
  auto index = args.index("index");
  if (!index.ok()) return Error(index.error());
  cull_focus(app.cull_state, *index);
  return Json(nullptr);
}

}  // namespace pictrail::app
