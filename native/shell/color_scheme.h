// The desktop's light or dark preference, as the settings portal and GNOME's settings give it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pictrail::shell {

// Whether the desktop prefers dark; empty when it states no preference (GTK's own setting then stands).
// org.freedesktop.appearance color-scheme: 1 prefers dark, 2 prefers light, 0 (or anything else) none.
std::optional<bool> portal_prefers_dark(uint32_t color_scheme);
// org.gnome.desktop.interface color-scheme: "prefer-dark", "prefer-light", or "default" for none.
std::optional<bool> gnome_prefers_dark(std::string_view color_scheme);

// Main thread, after GTK is initialised: hands the desktop's preference to GTK, whose web views then
// answer prefers-color-scheme with it, and keeps following it while the application runs.
void follow_desktop_color_scheme();

}  // namespace pictrail::shell
