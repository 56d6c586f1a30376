#include "app/cull/cull_session.h"

#include <malloc.h>

#include <mutex>
#include <system_error>
#include <utility>

#include "app/cull/json_number.h"
#include "base/text_util.h"

namespace pictrail::app {

using shell::Json;

std::atomic<uint64_t> preview_generation{0};

CullSession::CullSession(engine::PhotoList photos_in, engine::PreviewCache cache_in)
    : photos(std::move(photos_in)),
      prefetcher(photos, cache_in, k_prefetch_config, k_prefetch_threads),
      cache(std::move(cache_in)) {}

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

// Writes to one text with the JSON library's own writer. Strings go through one string value that is
// reused, so that no value is built per member; member names are our own plain words.
class RecordWriter {
 public:
  explicit RecordWriter(std::string& out)
      : out_(out),
        writer_(nlohmann::detail::output_adapter<char, std::string>(out), ' ', Json::error_handler_t::replace) {}

  void raw(std::string_view text) { out_ += text; }
  void text(const std::string& value) {
    scratch_.get_ref<std::string&>() = value;
    value_of(scratch_);
  }
  void value_of(const Json& value) { writer_.dump(value, false, false, 0); }
  template <class T>
  void optional_text(const std::optional<T>& value) {
    if (value) return text(*value);
    raw("null");
  }

  void photo(const Photo& photo) {
    raw(R"({"id":)");
    text(photo.id);
    raw(R"(,"name":)");
    text(photo.name);
    raw(R"(,"thumbUrl":)");
    text(photo.thumb_url);
    raw(R"(,"displayUrl":)");
    text(photo.display_url);
    raw(R"(,"aspect":)");
    value_of(float32_json(photo.aspect));
    raw(R"(,"flag":)");
    optional_text(photo.flag);
    raw(R"(,"group":)");
    value_of(photo.group ? Json(*photo.group) : Json(nullptr));
    raw(R"(,"quality":)");
    value_of(float64_json(photo.quality));
    raw(R"(,"camera":)");
    text(photo.camera);
    raw(R"(,"error":)");
    optional_text(photo.error);
    raw("}");
  }

 private:
  std::string& out_;
  Json scratch_ = "";
  nlohmann::detail::serializer<Json> writer_;
};

}  // namespace

std::string serialize_photo(const Photo& photo) {
  std::string out;
  RecordWriter(out).photo(photo);
  return out;
}

shell::JsonText serialize_photos(const std::vector<Photo>& photos) {
  shell::JsonText json;
  // About 220 bytes a record: most answers are written without growing the text.
  json.text.reserve(2 + photos.size() * 256);
  RecordWriter writer(json.text);
  writer.raw("[");
  for (size_t i = 0; i < photos.size(); ++i) {
    if (i > 0) writer.raw(",");
    writer.photo(photos[i]);
  }
  writer.raw("]");
  return json;
}

namespace {

// A culling session makes and drops previews of megabytes each by the hundred, on many threads. Left to
// itself the allocator raises its threshold for mapping large blocks after the first one is freed, and from
// then on keeps freed previews in its per-thread heaps, where they count as resident long after the cache
// let them go (some 200 MB over a pass of a large folder). A fixed threshold gives every block of a
// megabyte or more back to the system when it is freed.
void return_large_blocks_to_the_system() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
}

}  // namespace

Result<OpenedFolder> open_folder(CullState& state, std::string_view path_text) {
  return_large_blocks_to_the_system();
  const std::filesystem::path folder{std::string(path_text)};
  std::error_code ignored;
  if (!std::filesystem::is_directory(folder, ignored)) return Error("not a folder: " + std::string(path_text));

  auto entries = std::make_shared<const std::vector<engine::CatalogEntry>>(engine::list_photos(folder));
  if (entries->empty()) return Error("no photos (RAW or JPEG) in that folder");

  auto session = std::make_shared<CullSession>(entries, engine::new_preview_cache(engine::k_preview_cache_capacity));
  const uint64_t generation = preview_generation.fetch_add(1) + 1;
  OpenedFolder opened{serialize_photos(photo_list(*entries, generation)), nullptr};

  {
    std::lock_guard lock(state.mutex);
    opened.replaced = std::exchange(state.session, session);
    // The replaced folder's waiting renders give way to this one's, and the first frames start rendering
    // now, so that they are ready or under way when the page asks for them: a millisecond before the answer
    // leaves, not beside the writing of it, which they would slow on a machine of few cores. Both under the
    // lock, so that no focus can come between and take this window for a step from another photo.
    if (opened.replaced) opened.replaced->prefetcher.drop_waiting();
    session->prefetcher.prefetch(0);
  }
  return opened;
}

void cull_focus(CullState& state, uint64_t index) {
  std::lock_guard lock(state.mutex);
  if (state.session) state.session->prefetcher.prefetch(index);
}

Result<shell::JsonText> cull_open_folder_command(const Args& args, App& app) {
  auto path = args.text("path");
  if (!path.ok()) return Error(path.error());
  auto opened = open_folder(app.cull_state, *path);
  if (!opened.ok()) return Error(opened.error());
  // Freeing the replaced folder (its photo list, a cache of up to 768 MiB) takes some milliseconds, which
  // the answer does not wait for: a thread of the blocking pool lets it go while the answer travels. Whoever
  // still holds its list or cache (a pass, a render) keeps them as before.
  if (opened->replaced)
    app.runtime.spawn_blocking([replaced = std::move(opened->replaced)]() mutable { replaced.reset(); });
  return std::move(opened->answer);
}

Result<Json> cull_focus_command(const Args& args, App& app) {
  auto index = args.index("index");
  if (!index.ok()) return Error(index.error());
  cull_focus(app.cull_state, *index);
  return Json(nullptr);
}

}  // namespace pictrail::app
