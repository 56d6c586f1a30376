#include "app/cull/preview_scheme.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/cull/cull_session.h"
#include "app/runtime.h"
#include "engine/jpeg_codec.h"

namespace pictrail::app {

namespace {

// The web view does not throttle: a freshly opened folder sends a request for every thumbnail at once.
// Renders run on one thread per core, so hundreds of requests cost no more memory or switching than a
// handful. Display previews (the photo in the viewer) go ahead of the waiting thumbnails, which are served
// first come first served: the photo the user looks at never waits behind a whole filmstrip.
GrowingPool& preview_pool() {
  // Never destroyed: renders may still run while the process ends.
  static GrowingPool* pool =
      new GrowingPool("preview-", std::max(1u, std::thread::hardware_concurrency()), std::chrono::seconds(10));
  return *pool;
}

}  // namespace

std::optional<uint64_t> parse_photo_index(std::string_view path) {
  const size_t start = path.find_first_not_of('/');
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view digits = path.substr(start);
  if (digits.front() == '+') digits.remove_prefix(1);
  // from_chars would accept a leading "-" and stop at the first non-digit: both must fail here.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t index = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return index;
}

engine::PreviewSpec preview_spec_for_query(const std::optional<std::string>& query) {
  if (query && query->find("s=d") != std::string::npos) return engine::k_display_spec;
  return engine::k_thumb_spec;
}

std::optional<PreviewRequest> parse_preview_request(const shell::SchemeRequest& request) {
  auto index = parse_photo_index(request.path);
  if (!index) return std::nullopt;
  return PreviewRequest{*index, preview_spec_for_query(request.query)};
}

shell::SchemeResponse not_found() { return shell::SchemeResponse{404, {}, {}}; }

void preview_protocol_handler(App& app, shell::SchemeRequest request, shell::SchemeResponder responder) {
  auto parsed = parse_preview_request(request);
  if (!parsed) return responder.respond(not_found());

  engine::PhotoList photos;
  std::optional<engine::PreviewCache> cache;
  std::shared_ptr<AnswersAhead> answers;
  {
    std::lock_guard lock(app.cull_state.mutex);
    if (app.cull_state.session) {
      photos = app.cull_state.session->photos;
      cache = app.cull_state.session->cache;
      answers = app.cull_state.session->answers;
    }
  }
  if (!photos) return responder.respond(not_found());
  if (answers->take(parsed->index, parsed->spec.kind, responder)) return;

  auto render = [index = parsed->index, spec = parsed->spec, photos = std::move(photos), cache = std::move(*cache),
                 responder = std::move(responder)]() mutable {
    render_preview_response(index, std::move(photos), std::move(cache), spec, std::move(responder));
  };
  if (parsed->spec.kind == engine::PreviewKind::Display) {
    preview_pool().submit_urgent(std::move(render));
  } else {
    preview_pool().submit(std::move(render));
  }
}

void answer_first_frame_ahead(const CullSession& session) {
  const engine::PhotoList& photos = session.photos;
  const std::shared_ptr<AnswersAhead>& answers = session.answers;
  // The renders hold the answers weakly: a folder replaced meanwhile takes no more of them.
  const std::weak_ptr<AnswersAhead> kept = answers;
  const auto make = [&](uint64_t index, engine::PreviewSpec spec) {
    answers->expect(index, spec.kind);
    auto render = [index, spec, photos, cache = session.cache, kept] {
      if (!kept.lock()) return;
      render_preview_response(index, photos, cache, spec,
                              shell::SchemeResponder([index, kind = spec.kind, kept](shell::SchemeResponse answer) {
                                if (auto answers = kept.lock()) answers->fulfil(index, kind, std::move(answer));
                              }));
      if (auto answers = kept.lock()) answers->made();
    };
    if (spec.kind == engine::PreviewKind::Display) {
      preview_pool().submit_urgent(std::move(render));
    } else {
      preview_pool().submit(std::move(render));
    }
  };
  make(0, engine::k_display_spec);
  const uint64_t thumbnails = std::min<uint64_t>(k_first_frame_thumbnails, photos->size());
  for (uint64_t i = 0; i < thumbnails; ++i) make(i, engine::k_thumb_spec);
}

void render_preview_response(uint64_t index, engine::PhotoList photos, engine::PreviewCache cache,
                             engine::PreviewSpec spec, shell::SchemeResponder responder) {
  try {
    if (index >= photos->size()) return responder.respond(not_found());
    auto preview = engine::get_or_render_preview(cache, (*photos)[index], spec);
    if (!preview.ok()) return responder.respond(not_found());
    const engine::Image& image = *preview->pixels;
    auto jpeg = engine::encode_jpeg(image, k_preview_jpeg_quality, size_t{image.width} * image.height / 2);
    if (!jpeg.ok()) return responder.respond(not_found());
    shell::SchemeResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "image/jpeg"}, {"Cache-Control", "public, max-age=31536000, immutable"}};
    response.body.assign(jpeg->begin(), jpeg->end());
    responder.respond(std::move(response));
  } catch (const std::exception&) {
    // Out of memory while encoding or copying: this image is missing, the next request tries again.
    responder.respond(not_found());
  }
}

}  // namespace pictrail::app
