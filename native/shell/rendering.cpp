#include "shell/rendering.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pictrail::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<Rendering> parse_rendering(std::string_view name) {
  std::string value = lower(name);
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
  std::string name = lower(renderer);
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
