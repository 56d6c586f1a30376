// Windows: each one a GTK window holding a web view on our page, its signals, and the window operations of
// AppHandle.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "shell/gtk_app.h"
#include "shell/navigation.h"

namespace pictrail::shell {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // one window; links to the web open through open_url
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && navigation_allowed(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  // A new document has no listeners yet: the old page's subscriptions end with it.
  if (event == WEBKIT_LOAD_STARTED) window->listeners.clear();
  // Closing: the empty document replaced our page, whose "pagehide" handlers have run by now.
  if (event == WEBKIT_LOAD_COMMITTED && window->unloading && !window->unloaded) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && std::string_view(uri) == "about:blank") window->app->page_unloaded(*window);
  }
}

void on_view_close(WebKitWebView*, gpointer data) {
  // WebKit closed the page itself (automation ends its session this way): the window goes with it.
  auto* window = static_cast<ShellWindow*>(data);
  if (window->alive) gtk_widget_destroy(GTK_WIDGET(window->window));
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (window->alive) window->app->close_window(*window);
  return TRUE;  // destroyed by close_window once its page is unloaded
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // A crashed page would leave an empty window: load it again. Everything it keeps is in local storage.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

// --- the window's shadow --------------------------------------------------------------------------------
// Where a compositor runs, the undecorated window has an alpha channel and a soft shadow in a transparent
// margin around the page, so that it stands apart from the windows behind it. The margin takes no input
// and the window manager is told that it is no part of the frame (for placing, maximising and tiling).
// Maximised, tiled or full screen, or with no compositor, there is no margin; the page draws its own edge
// line in every case.

constexpr int k_shadow_margin = 12;
constexpr double k_shadow_layer_alpha = 0.018;  // 12 layers: about 0.2 next to the page, fading outwards

bool shows_shadow(const ShellWindow& w) {
  if (!w.shadowed || !w.window) return false;
  if (!gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(w.window)))) return false;
  return !(w.state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED));
}

void fit_shadow(ShellWindow& w) {
  if (!w.shadowed || !w.alive) return;
  int margin = shows_shadow(w) ? k_shadow_margin : 0;
  if (margin != w.shadow_margin) {
    w.shadow_margin = margin;
    GtkWidget* view = GTK_WIDGET(w.view);
    gtk_widget_set_margin_start(view, margin);
    gtk_widget_set_margin_end(view, margin);
    gtk_widget_set_margin_top(view, margin);
    gtk_widget_set_margin_bottom(view, margin);
    gtk_widget_queue_draw(GTK_WIDGET(w.window));
  }
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (!gdk) return;
  gdk_window_set_shadow_width(gdk, margin, margin, margin, margin);
  if (margin == 0) return gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  cairo_rectangle_int_t page{margin, margin, std::max(0, gdk_window_get_width(gdk) - 2 * margin),
                             std::max(0, gdk_window_get_height(gdk) - 2 * margin)};
  cairo_region_t* region = cairo_region_create_rectangle(&page);
  gdk_window_input_shape_combine_region(gdk, region, 0, 0);
  cairo_region_destroy(region);
}

gboolean on_draw_shadow(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  // Layers from the outside in, each over the last: darkest next to the page (which covers the middle).
  int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  for (int i = 0; i < w->shadow_margin; ++i) {
    cairo_rectangle(cr, i, i, width - 2 * i, height - 2 * i);
    cairo_set_source_rgba(cr, 0, 0, 0, k_shadow_layer_alpha);
    cairo_fill(cr);
  }
  return FALSE;  // the page is drawn over it
}

void on_composited_changed(GdkScreen*, gpointer data) { fit_shadow(*static_cast<ShellWindow*>(data)); }

void on_window_realize(GtkWidget*, gpointer data) { fit_shadow(*static_cast<ShellWindow*>(data)); }

// Prepares the window for a shadow when a compositor runs now; must come before the window is realized.
void prepare_shadow(ShellWindow& w) {
  GtkWidget* window = GTK_WIDGET(w.window);
  GdkScreen* screen = gtk_widget_get_screen(window);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  if (!rgba || !gdk_screen_is_composited(screen)) return;
  gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  w.shadowed = true;
  g_signal_connect(window, "draw", G_CALLBACK(on_draw_shadow), &w);
  g_signal_connect(window, "realize", G_CALLBACK(on_window_realize), &w);
  w.composited_handler = g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), &w);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  fit_shadow(*window);
  // The page's size: the window's less the shadow's margin.
  int width = event->width - 2 * window->shadow_margin, height = event->height - 2 * window->shadow_margin;
  if (width != window->last_width || height != window->last_height) {
    window->last_width = width;
    window->last_height = height;
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window));
    Json size = {{"width", width * scale}, {"height", height * scale}};
    window->app->deliver("shell:resized", json_text(size), window);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->state = event->new_window_state;
  fit_shadow(*window);
  return FALSE;
}

void on_window_destroy(GtkWidget* widget, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (window->composited_handler) {
    g_signal_handler_disconnect(gtk_widget_get_screen(widget), window->composited_handler);
    window->composited_handler = 0;
  }
  window->app->window_destroyed(*window);
}

}  // namespace

bool ShellApp::has_window(std::string_view label) {
  if (label == "main") return main_alive_.load();
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  run_on_main([this, label = std::string(label), answer] {
    ShellWindow* w = window(label);
    answer->set_value(w && w->alive);
  });
  return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready && future.get();
}

std::optional<bool> ShellApp::is_visible(std::string_view label) {
  auto answer = std::make_shared<std::promise<std::optional<bool>>>();
  auto future = answer->get_future();
  run_on_main([this, label = std::string(label), answer] {
    ShellWindow* w = window(label);
    answer->set_value(w && w->alive ? std::optional<bool>(gtk_widget_get_visible(GTK_WIDGET(w->window)))
                                    : std::nullopt);
  });
  // A loop that no longer runs cannot answer: the question fails rather than hangs.
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

void ShellApp::show(std::string_view label) {
  post_to_main([this, label = std::string(label)] {
    if (ShellWindow* w = window(label)) show_window(*w);
  });
}

void ShellApp::set_focus(std::string_view label) {
  post_to_main([this, label = std::string(label)] {
    if (ShellWindow* w = window(label)) focus_window(*w);
  });
}

ShellWindow* ShellApp::window(std::string_view label) {
  for (auto& w : windows_) {
    if (w->config.label == label && w->alive) return w.get();
  }
  return nullptr;
}

void ShellApp::show_window(ShellWindow& w) {
  if (w.alive && !w.unloading) gtk_widget_show(GTK_WIDGET(w.window));  // a closing window stays hidden
}

void ShellApp::focus_window(ShellWindow& w) {
  if (w.alive) gtk_window_present_with_time(w.window, GDK_CURRENT_TIME);
}

void ShellApp::close_window(ShellWindow& w) {
  if (!w.alive) return;
  gtk_widget_hide(GTK_WIDGET(w.window));
  for (const auto& other : windows_) {
    if (other.get() != &w && other->alive) {
      unload_page(w, [&w] {
        if (w.alive) gtk_widget_destroy(GTK_WIDGET(w.window));
      });
      return;
    }
  }
  quit(0, false);  // the last window: the application ends with it
}

void ShellApp::unload_page(ShellWindow& w, std::function<void()> then) {
  if (!w.alive || w.unloaded) return then();
  w.on_unloaded.push_back(std::move(then));
  if (w.unloading) return;
  w.unloading = true;
  webkit_web_view_load_uri(w.view, "about:blank");
}

void ShellApp::page_unloaded(ShellWindow& w) {
  w.unloaded = true;
  auto callbacks = std::move(w.on_unloaded);
  w.on_unloaded.clear();
  for (auto& callback : callbacks) callback();
}

void ShellApp::window_destroyed(ShellWindow& destroyed) {
  destroyed.alive = false;
  page_unloaded(destroyed);  // nothing more to wait for
  destroyed.window = nullptr;
  destroyed.view = nullptr;
  if (destroyed.config.label == "main") main_alive_ = false;
  for (const auto& other : windows_) {
    if (other->alive) return;
  }
  quit(0, false);  // the last window closed ends the application
}

void ShellApp::create_window(const WindowConfig& config) {
  auto owned = std::make_unique<ShellWindow>();
  ShellWindow& w = *owned;
  w.app = this;
  w.config = config;
  windows_.push_back(std::move(owned));

  WebKitUserContentManager* content = bridge_content_manager(w, bridge_source_, token_, rendering_);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", devtools_, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout", devtools_, nullptr);
  // On the CPU the page is painted straight into the window's buffer: no GL compositing of layers, which a
  // software GL renderer does far slower than the painting itself.
  if (rendering_ == Rendering::cpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  w.view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "user-content-manager", content,
                                   "settings", settings, "is-controlled-by-automation", automation_, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "close", G_CALLBACK(on_view_close), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  // Start loading before the window exists: the web process starts while GTK builds the rest.
  webkit_web_view_load_uri(w.view, app_url(config.page).c_str());

  w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w.alive = true;
  if (!config.decorations) prepare_shadow(w);
  // The sizes asked for are the page's: a shadow's margin comes on top.
  const int around = w.shadowed ? 2 * k_shadow_margin : 0;
  gtk_window_set_title(w.window, config.title.c_str());
  gtk_window_set_default_size(w.window, config.width + around, config.height + around);
  gtk_window_set_decorated(w.window, config.decorations);
  gtk_window_set_resizable(w.window, config.resizable);
  gtk_window_set_deletable(w.window, config.closable);
  gtk_window_set_accept_focus(w.window, config.focus);
  if (config.center) gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_width || config.min_height) {
    hints.min_width = config.min_width.value_or(0) + around;
    hints.min_height = config.min_height.value_or(0) + around;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = config.max_width ? *config.max_width + around : G_MAXINT16;
    hints.max_height = config.max_height ? *config.max_height + around : G_MAXINT16;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(w.window, nullptr, &hints, GdkWindowHints(mask));
  const Icon& icon = context_.default_icon;
  if (icon.width > 0 && icon.rgba.size() == size_t(icon.width) * size_t(icon.height) * 4) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(w.window, pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_window_destroy), &w);
  if (config.drag_drop) connect_input_signals(w);
  if (config.label == "main") main_alive_ = true;
  if (config.visible) gtk_widget_show(GTK_WIDGET(w.window));
}

}  // namespace pictrail::shell
