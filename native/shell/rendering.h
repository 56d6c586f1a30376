// How the web view draws the page: on the GPU through GL (composited), or on the CPU. A software GL renderer
// (what Mesa and others fall back to on machines without a working GPU driver) composites slower than the
// CPU draws the page itself, so there the page is drawn on the CPU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pictrail::shell {

enum class Rendering { gpu, cpu };

// Names the user may give in PICTRAIL_RENDERING to choose for themselves: "gpu" or "cpu" (any case).
std::optional<Rendering> parse_rendering(std::string_view name);

// Whether a GL renderer string (GL_RENDERER) names a renderer that runs on the CPU.
bool is_software_renderer(std::string_view renderer);

// The choice: the user's, when they named a valid one; otherwise the GPU when GL is there and runs on a GPU,
// the CPU when it is a software renderer or when no GL context could be made at all (`renderer` empty).
Rendering choose_rendering(std::optional<std::string_view> user_choice, const std::optional<std::string>& renderer);

const char* rendering_name(Rendering rendering);

}  // namespace pictrail::shell
