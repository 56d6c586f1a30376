#include "shell/rendering.h"

#include <algorithm>
#include <array>

#include "base/text_util.h"

namespace pictrail::shell {

namespace {}  // namespace

std::optional<Rendering> parse_rendering(std::string_view name) {
  std::string value = ascii_lower(name);
  if (value == "gpu") return Rendering::gpu;
  if (value == "cpu") return Rendering::cpu;
  return std::nullopt;
}

bool is_software_renderer(std::string_view renderer) {
  // Mesa's llvmpipe, softpipe, swrast and lavapipe (also under zink), SwiftShader (also behind ANGLE), and
  // Windows' basic render driver and GDI fallback as they show through a virtual machine's GL.
  static constexpr std::array<std::string_view, 8> software = {
      "llvmpipe",    "softpipe", "swrast", "swiftshader", "software rasterizer", "microsoft basic render",
      "gdi generic", "lavapipe"};
  std::string name = ascii_lower(renderer);
  return std::any_of(software.begin(), software.end(),
                     [&](std::string_view marker) { return name.find(marker) != std::string::npos; });
}

Rendering choose_rendering(std::optional<std::string_view> user_choice, const std::optional<std::string>& renderer) {
  if (user_choice) {
    if (auto chosen = parse_rendering(*user_choice)) return *chosen;
  }
  if (!renderer || renderer->empty()) return Rendering::cpu;
  return is_software_renderer(*renderer) ? Rendering::cpu : Rendering::gpu;
}

const char* rendering_name(Rendering rendering) { return rendering == Rendering::gpu ? "gpu" : "cpu"; }

}  // namespace pictrail::shell
