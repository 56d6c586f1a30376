// The handler of the "preview" scheme: preview images of the open folder, rendered off the main thread.
//
// preview://localhost/{index}?s={t|d}&v={generation}: the path names the photo's position in the open
// folder's list, "s=d" anywhere in the query asks for the display preview (long edge 1600), anything else
// for the thumbnail (256); v only keeps one opening's URLs apart from the next one's and is not read. The
// answer is a JPEG of quality 82 that the web view may keep for a year, or an empty 404 without headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/cull/cull_session.h"
#include "engine/catalog.h"
#include "engine/preview.h"
#include "engine/preview_cache.h"
#include "shell/shell.h"

namespace pictrail::app {

inline constexpr int k_preview_jpeg_quality = 82;

struct PreviewRequest {
  uint64_t index = 0;
  engine::PreviewSpec spec;
};

// The photo index of a path: every leading "/" removed, then an optional "+" and one or more decimal digits
// that fit in 64 bits. Empty for anything else.
std::optional<uint64_t> parse_photo_index(std::string_view path);

// Display 1600 when the query holds "s=d" anywhere, else Thumb 256.
engine::PreviewSpec preview_spec_for_query(const std::optional<std::string>& query);

std::optional<PreviewRequest> parse_preview_request(const shell::SchemeRequest& request);

// Called by the shell on the main thread for each preview://localhost/<index>?s=... request. Answers through
// the responder, at once or later from another thread; never waits for a render. Renders run on the preview
// pool, display previews ahead of the thumbnails that wait.
void preview_protocol_handler(App& app, shell::SchemeRequest request, shell::SchemeResponder responder);

// The render of one request, run on the preview pool: the photo's preview from the cache (rendered into it
// when absent), encoded as JPEG.
void render_preview_response(uint64_t index, engine::PhotoList photos, engine::PreviewCache cache,
                             engine::PreviewSpec spec, shell::SchemeResponder responder);

shell::SchemeResponse not_found();

// The thumbnails of a folder's first frame: those the page waits for before it shows a folder it opened.
inline constexpr uint64_t k_first_frame_thumbnails = 24;

// Starts making, on the preview pool, the answers to the first frame's requests of a folder just opened (its
// first photo's display preview, then the first thumbnails), kept with the session for the requests to come.
void answer_first_frame_ahead(const CullSession& session);

}  // namespace pictrail::app
