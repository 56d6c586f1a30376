#include "shell/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

namespace pictrail::shell {

std::optional<bool> portal_prefers_dark(uint32_t color_scheme) {
  if (color_scheme == 1) return true;
  if (color_scheme == 2) return false;
  return std::nullopt;
}

std::optional<bool> gnome_prefers_dark(std::string_view color_scheme) {
  if (color_scheme == "prefer-dark") return true;
  if (color_scheme == "prefer-light") return false;
  return std::nullopt;
}

namespace {

constexpr const char* k_appearance = "org.freedesktop.appearance";
constexpr const char* k_gnome_interface = "org.gnome.desktop.interface";

// GTK's own dark preference at start (its settings file), for a desktop that states none.
bool gtk_default_dark = false;

// WebKit reads GTK's dark preference for prefers-color-scheme and follows its changes.
void apply(std::optional<bool> preference) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  const bool dark = preference.value_or(gtk_default_dark);
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  if (bool(current) != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
}

// Once the portal has answered, it is the one followed (it already reflects GNOME's setting there).
bool portal_answered = false;

// A portal value is a "u", possibly wrapped in one or two variants (Read wraps it once more than ReadOne).
bool read_portal_value(GVariant* value, uint32_t& out) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  const bool ok = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32);
  if (ok) out = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return ok;
}

void on_portal_signal(GDBusProxy*, const char*, const char* signal, GVariant* parameters, gpointer) {
  if (g_strcmp0(signal, "SettingChanged") != 0) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  uint32_t scheme = 0;
  if (g_strcmp0(ns, k_appearance) == 0 && g_strcmp0(key, "color-scheme") == 0 && read_portal_value(value, scheme)) {
    portal_answered = true;
    apply(portal_prefers_dark(scheme));
  }
  g_variant_unref(value);
}

void on_portal_read(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, nullptr);
  if (!reply) return;  // no portal, or one without the appearance settings: GNOME's settings stay in charge
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  uint32_t scheme = 0;
  if (read_portal_value(value, scheme)) {
    portal_answered = true;
    apply(portal_prefers_dark(scheme));
  }
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_portal_proxy(GObject*, GAsyncResult* result, gpointer) {
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
  if (!proxy) return;
  // Kept for the life of the process: it carries the change signal.
  g_signal_connect(proxy, "g-signal", G_CALLBACK(on_portal_signal), nullptr);
  g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", k_appearance, "color-scheme"), G_DBUS_CALL_FLAGS_NONE, 2000,
                    nullptr, on_portal_read, nullptr);
}

void on_gnome_changed(GSettings* settings, const char*, gpointer) {
  if (portal_answered) return;
  gchar* value = g_settings_get_string(settings, "color-scheme");
  apply(gnome_prefers_dark(value ? value : ""));
  g_free(value);
}

}  // namespace

void follow_desktop_color_scheme() {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    gtk_default_dark = dark;
  }
  // GNOME's own setting, where its schema is installed (read at once, so the first paint has it).
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, k_gnome_interface, TRUE) : nullptr;
  if (schema && g_settings_schema_has_key(schema, "color-scheme")) {
    GSettings* settings = g_settings_new(k_gnome_interface);  // kept for the life of the process
    g_signal_connect(settings, "changed::color-scheme", G_CALLBACK(on_gnome_changed), nullptr);
    on_gnome_changed(settings, "color-scheme", nullptr);
  }
  if (schema) g_settings_schema_unref(schema);

  // The settings portal, where one runs (other desktops, sandboxes); not started just for us.
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION,
      GDBusProxyFlags(G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START | G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES), nullptr,
      "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", nullptr,
      on_portal_proxy, nullptr);
}

}  // namespace pictrail::shell
