// Input on the web view that the page cannot handle by itself: resizing the undecorated window from its
// edges, moving it from a drag region, and file drags (WebKit's own drop event carries no paths).
#include "shell/drop_paths.h"
#include "shell/gtk_app.h"
#include "shell/resize_edge.h"

namespace pictrail::shell {

namespace {

// How long a leave may wait for the drop that GTK sends right after it.
constexpr guint k_leave_grace_ms = 80;

GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::south:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::east:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::west:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::north_west:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::south_east:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::none:
      break;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north:
      return "n-resize";
    case ResizeEdge::south:
      return "s-resize";
    case ResizeEdge::east:
      return "e-resize";
    case ResizeEdge::west:
      return "w-resize";
    case ResizeEdge::north_west:
      return "nw-resize";
    case ResizeEdge::north_east:
      return "ne-resize";
    case ResizeEdge::south_west:
      return "sw-resize";
    case ResizeEdge::south_east:
      return "se-resize";
    case ResizeEdge::none:
      break;
  }
  return nullptr;
}

// The edge under the pointer, when the window can be resized from its edges at all.
ResizeEdge edge_under(ShellWindow& w, double x, double y) {
  if (gtk_window_get_decorated(w.window) || !gtk_window_get_resizable(w.window)) return ResizeEdge::none;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk && (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) {
    return ResizeEdge::none;
  }
  return resize_edge_at(x, y, gtk_widget_get_allocated_width(GTK_WIDGET(w.view)),
                        gtk_widget_get_allocated_height(GTK_WIDGET(w.view)));
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  w->press = {event->button, event->x_root, event->y_root, event->time};
  ResizeEdge edge = event->button == GDK_BUTTON_PRIMARY ? edge_under(*w, event->x, event->y) : ResizeEdge::none;
  if (edge == ResizeEdge::none) return FALSE;  // the page's own click
  gtk_window_begin_resize_drag(w->window, gdk_edge(edge), int(event->button), int(event->x_root), int(event->y_root),
                               event->time);
  return TRUE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  ResizeEdge edge = (event->state & GDK_BUTTON1_MASK) ? ResizeEdge::none : edge_under(*w, event->x, event->y);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return FALSE;
  if (edge != ResizeEdge::none) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge));
    gdk_window_set_cursor(gdk, cursor);
    if (cursor) g_object_unref(cursor);
    w->edge_cursor = true;
    return TRUE;  // the page does not see the pointer on the edge band
  }
  if (w->edge_cursor) {
    // WebKit sets its cursor again when the page's cursor next changes; until then the default one.
    gdk_window_set_cursor(gdk, nullptr);
    w->edge_cursor = false;
  }
  return FALSE;
}

// --- file drags --------------------------------------------------------------------------------------------

Json position(gint x, gint y) { return {{"x", x}, {"y", y}}; }

void send(ShellWindow& w, const char* event, const Json& payload) { w.app->deliver(event, json_text(payload), &w); }

void cancel_pending_leave(ShellWindow& w) {
  if (w.drag.pending_leave) {
    g_source_remove(w.drag.pending_leave);
    w.drag.pending_leave = 0;
  }
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  cancel_pending_leave(*w);  // back over the window before the leave was reported
  if (context != w->drag.context) w->drag = DragState{context, {}, false, 0};
  if (w->drag.entered) send(*w, "shell:drag-over", {{"position", position(x, y)}});
  return FALSE;  // WebKit goes on with the page's own drag events
}

// WebKit asks for the data on the first motion; that is when the paths become known.
void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
                           guint, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (context != w->drag.context || w->drag.entered) return;
  std::vector<std::string> uris;
  gchar** list = gtk_selection_data_get_uris(selection);
  for (gchar** it = list; it && *it; ++it) uris.emplace_back(*it);
  g_strfreev(list);
  w->drag.paths = local_paths_from_uris(uris);
  if (w->drag.paths.empty()) return;  // a drag of text or of the page's own images: not a file drop
  w->drag.entered = true;
  send(*w, "shell:drag-enter", {{"paths", w->drag.paths}, {"position", position(x, y)}});
}

gboolean report_leave(gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  w->drag.pending_leave = 0;
  if (w->drag.entered) send(*w, "shell:drag-leave", nullptr);
  w->drag = DragState{};
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (context != w->drag.context) return;
  cancel_pending_leave(*w);
  w->drag.pending_leave = g_timeout_add(k_leave_grace_ms, report_leave, w);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  cancel_pending_leave(*w);
  if (context == w->drag.context && w->drag.entered) {
    send(*w, "shell:drag-drop", {{"paths", w->drag.paths}, {"position", position(x, y)}});
  }
  w->drag = DragState{};
  return FALSE;  // WebKit finishes the drop; navigation to the dropped file is refused by the policy
}

void on_view_destroy(GtkWidget*, gpointer data) { cancel_pending_leave(*static_cast<ShellWindow*>(data)); }

}  // namespace

void connect_input_signals(ShellWindow& w) {
  GtkWidget* view = GTK_WIDGET(w.view);
  gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &w);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), &w);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &w);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &w);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &w);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), &w);
}

bool start_dragging(ShellWindow& w) {
  // The page asks after its own mousedown has made the round trip: move only while the button is still
  // held, or the window would follow the pointer until the next click.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.view));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w.view)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdk || !pointer || w.press.button == 0) return false;
  GdkModifierType mask = GdkModifierType(0);
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
  if (!(mask & (GDK_BUTTON1_MASK << (w.press.button - 1)))) return false;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(w.window, int(w.press.button), x, y, w.press.time);
  return true;
}

}  // namespace pictrail::shell
