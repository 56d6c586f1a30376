// pictrail-window-probe: whether a process shows a window with something drawn in it, seen from the X
// server alone, for end-to-end tests of a program that WebDriver cannot reach (the application as it
// ships).
//
//   pictrail-window-probe PID TITLE
//
// Waits (60 s at most) for a window of process PID (_NET_WM_PID) titled TITLE that is mapped and viewable
// and whose pixels are not all one colour (a window shown before anything was drawn in it is filled with its
// background). Prints "X Y WIDTH HEIGHT" (screen coordinates) and exits 0; exits 1 on the time-out or a bad
// call.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// A window may go away between the tree's listing and the question about it: such errors are not ours.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

long window_pid(Display* display, Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32) {
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

std::string window_title(Display* display, Window window) {
  XTextProperty text{};
  std::string title;
  if (XGetWMName(display, window, &text) && text.value) title.assign(reinterpret_cast<char*>(text.value), text.nitems);
  if (text.value) XFree(text.value);
  return title;
}

void windows_below(Display* display, Window window, std::vector<Window>& out) {
  Window root, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    out.push_back(children[i]);
    windows_below(display, children[i], out);
  }
  if (children) XFree(children);
}

// Whether the window's pixels hold more than one colour.
bool drawn(Display* display, Window window, int width, int height) {
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int y = 0; y < height && !varied; y += 2) {
    for (int x = 0; x < width; x += 2) {
      if (XGetPixel(image, x, y) != first) {
        varied = true;
        break;
      }
    }
  }
  XDestroyImage(image);
  return varied;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pictrail-window-probe PID TITLE\n");
    return 1;
  }
  const long pid = std::atol(argv[1]);
  const std::string title = argv[2];
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "pictrail-window-probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    std::vector<Window> windows;
    windows_below(display, DefaultRootWindow(display), windows);
    for (Window window : windows) {
      if (window_pid(display, window) != pid || window_title(display, window) != title) continue;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
      if (!drawn(display, window, attributes.width, attributes.height)) continue;
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
      std::printf("%d %d %d %d\n", x, y, attributes.width, attributes.height);
      XCloseDisplay(display);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "pictrail-window-probe: no window \"%s\" of process %ld shown with something drawn\n",
               title.c_str(), pid);
  XCloseDisplay(display);
  return 1;
}
