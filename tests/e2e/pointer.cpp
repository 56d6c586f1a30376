// pictrail-pointer: the real pointer (XTest) for the end-to-end tests, where WebDriver cannot reach: a
// drag that starts outside the page, and presses that GTK rather than the page handles.
//
//   pictrail-pointer drop|leave X Y PATH...   drag files onto (X, Y) as a file manager would
//   pictrail-pointer press-drag X0 Y0 X1 Y1   press at (X0, Y0), hold, move to (X1, Y1), release
//
// press-drag holds the button, nudging the pointer a pixel at a time towards (X1, Y1), until the window
// under (X0, Y0) starts to follow (it moves or changes size): however long the application takes to begin
// the move, the button is still down when it does. Only then does it move on to (X1, Y1) and release.
//
// drop and leave open a small source window in the screen's bottom-right corner offering the paths as
// text/uri-list, press on it, move to (X, Y), wiggle there, and either release (drop) or go back and
// release on the source (the drag leaves the target without a drop). Screen coordinates throughout.
// Exits 0 when done, 1 on a time-out or a bad call.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Plan {
  std::vector<std::string> uris;
  Window window = 0;               // press-drag: the top-level window that should follow
  int geometry[4] = {0, 0, 0, 0};  // its x, y, width and height when pressed
  int nudges = 0;
  int offset = 0;  // pixels from the press towards the target
  bool drop = true;
  int target_x = 0, target_y = 0;
  int source_x = 0, source_y = 0;         // centre of the source, on screen
  std::vector<std::pair<int, int>> path;  // pointer positions between press and release
  bool files = true;                      // a file drag, ended by GTK's drag-end
  GdkDragContext* drag = nullptr;         // the file drag once it has begun
  int waits = 0;                          // steps spent over the target waiting for it to accept
  size_t step = 0;
  bool ended = false;
  int status = 1;
};

Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void move_to(int x, int y) {
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  XFlush(x_display());
}

void button(bool down) {
  XTestFakeButtonEvent(x_display(), 1, down, CurrentTime);
  XFlush(x_display());
}

void quit_after_ms(guint ms) {
  g_timeout_add(
      ms,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// The top-level window under the pointer, and its place and size on the screen.
Window window_under_pointer() {
  Window root_return = 0, child = 0;
  int root_x, root_y, x, y;
  unsigned mask;
  XQueryPointer(x_display(), DefaultRootWindow(x_display()), &root_return, &child, &root_x, &root_y, &x, &y, &mask);
  return child;
}

bool geometry_of(Window window, int out[4]) {
  XWindowAttributes attributes;
  Window child;
  if (!window || !XGetWindowAttributes(x_display(), window, &attributes)) return false;
  XTranslateCoordinates(x_display(), window, DefaultRootWindow(x_display()), 0, 0, &out[0], &out[1], &child);
  out[2] = attributes.width;
  out[3] = attributes.height;
  return true;
}

void line(std::vector<std::pair<int, int>>& path, int x0, int y0, int x1, int y1, int steps) {
  for (int i = 1; i <= steps; ++i) path.emplace_back(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
}

gboolean step(gpointer data) {
  auto* plan = static_cast<Plan*>(data);
  if (plan->step < plan->path.size()) {
    auto [x, y] = plan->path[plan->step++];
    move_to(x, y);
    return G_SOURCE_CONTINUE;
  }
  // A release before the target has said it accepts the files cancels the drop: on a busy machine its
  // answer can take longer than the moves. Keep moving over it until it has answered (5 s at most).
  constexpr int k_max_waits = 250;
  if (plan->files && plan->drop && plan->waits < k_max_waits &&
      (!plan->drag || gdk_drag_context_get_selected_action(plan->drag) == 0)) {
    ++plan->waits;
    move_to(plan->target_x + plan->waits % 2, plan->target_y);
    return G_SOURCE_CONTINUE;
  }
  button(false);
  if (!plan->files) {
    plan->ended = true;
    plan->status = 0;
    quit_after_ms(300);
  }
  return G_SOURCE_REMOVE;
}

// press-drag, while the button is held: has the window started to follow? If not, one more nudge: a pixel
// at a time towards the target, up to 40, then back and forth by one.
gboolean nudge(gpointer data) {
  auto* plan = static_cast<Plan*>(data);
  const int dx = (plan->target_x > plan->source_x) - (plan->target_x < plan->source_x);
  const int dy = (plan->target_y > plan->source_y) - (plan->target_y < plan->source_y);
  int now[4];
  if (geometry_of(plan->window, now) && !std::equal(now, now + 4, plan->geometry)) {
    line(plan->path, plan->source_x + dx * plan->offset, plan->source_y + dy * plan->offset, plan->target_x,
         plan->target_y, 20);
    g_timeout_add(20, step, plan);
    return G_SOURCE_REMOVE;
  }
  if (++plan->nudges > 240) {  // 12 s, and the window never followed
    button(false);
    quit_after_ms(100);
    return G_SOURCE_REMOVE;
  }
  plan->offset = plan->offset < 40 ? plan->offset + 1 : 39;
  if (plan->nudges % 2 == 0 && plan->offset == 39) plan->offset = 40;
  move_to(plan->source_x + dx * plan->offset, plan->source_y + dy * plan->offset);
  return G_SOURCE_CONTINUE;
}

gboolean start(gpointer data) {
  auto* plan = static_cast<Plan*>(data);
  move_to(plan->source_x, plan->source_y);
  button(true);
  if (!plan->files) {
    // The page's press makes a round trip before the window starts to follow: hold until it does.
    plan->window = window_under_pointer();
    geometry_of(plan->window, plan->geometry);
    g_timeout_add(50, nudge, plan);
    return G_SOURCE_REMOVE;
  }
  int x = plan->source_x, y = plan->source_y;
  line(plan->path, x, y, x - 20, y - 20, 4);  // beyond GTK's drag threshold: the drag starts
  line(plan->path, x - 20, y - 20, plan->target_x, plan->target_y, 20);
  for (int i = 0; i < 6; ++i) plan->path.emplace_back(plan->target_x + (i % 2) * 3, plan->target_y + (i % 3) * 2);
  if (!plan->drop) line(plan->path, plan->target_x, plan->target_y, x, y, 20);
  g_timeout_add(20, step, plan);
  return G_SOURCE_REMOVE;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* plan = static_cast<Plan*>(data);
  std::vector<gchar*> uris;
  for (auto& uri : plan->uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(selection, uris.data());
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer data) { static_cast<Plan*>(data)->drag = context; }

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer data) {
  auto* plan = static_cast<Plan*>(data);
  plan->ended = true;
  plan->status = 0;
  // Let the target finish its side of the exchange before the source goes away.
  quit_after_ms(300);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::string mode = argc > 1 ? argv[1] : "";
  bool files = mode == "drop" || mode == "leave";
  if (!(files && argc >= 5) && !(mode == "press-drag" && argc == 6)) {
    std::fprintf(stderr, "usage: pictrail-pointer drop|leave X Y PATH... | press-drag X0 Y0 X1 Y1\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(x_display(), &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "pictrail-pointer: the X server has no XTest\n");
    return 1;
  }
  Plan plan;
  plan.files = files;
  plan.drop = mode == "drop";
  quit_after_ms(20000);  // never hang the test that runs us
  if (!files) {
    plan.source_x = std::atoi(argv[2]);
    plan.source_y = std::atoi(argv[3]);
    plan.target_x = std::atoi(argv[4]);
    plan.target_y = std::atoi(argv[5]);
    g_idle_add(start, &plan);
    gtk_main();
    return plan.status;
  }
  plan.target_x = std::atoi(argv[2]);
  plan.target_y = std::atoi(argv[3]);
  for (int i = 4; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!uri) {
      std::fprintf(stderr, "pictrail-pointer: not an absolute path: %s\n", argv[i]);
      return 1;
    }
    plan.uris.emplace_back(uri);
    g_free(uri);
  }

  GdkRectangle screen;
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  constexpr int k_size = 120;
  int left = screen.x + screen.width - k_size - 10, top = screen.y + screen.height - k_size - 10;
  plan.source_x = left + k_size / 2;
  plan.source_y = top + k_size / 2;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), k_size, k_size);
  gtk_window_move(GTK_WINDOW(window), left, top);
  GtkWidget* source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), gtk_label_new("files"));
  gtk_container_add(GTK_CONTAINER(window), source);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, &target, 1,
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), &plan);
  g_signal_connect(source, "drag-begin", G_CALLBACK(on_drag_begin), &plan);
  g_signal_connect(source, "drag-end", G_CALLBACK(on_drag_end), &plan);
  gtk_widget_show_all(window);

  g_timeout_add(300, start, &plan);  // once the window is on screen
  gtk_main();
  if (!plan.ended) std::fprintf(stderr, "pictrail-pointer: the drag did not end\n");
  return plan.status;
}
