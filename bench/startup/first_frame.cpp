// bench_first_frame [--below Y] [--save FILE.ppm] -- COMMAND [ARG...]: starts COMMAND and prints the
// milliseconds from just before its exec to the first frame on screen in which its window shows page
// content, as the X server holds it: what a user sees. A frame counts once the watched part of the window
// (rows Y and below; all of it by default) is no longer one flat colour: a blank web view, or a page's bare
// background, is. The window is the first top-level window of COMMAND's process to be mapped; the X server
// reports every drawing into it (XDamage), and each report leads to a look at its pixels. --save keeps the
// frame that counted, with a red line above the watched part.
//
// bench_first_frame --toolbar-height -- BROWSER about:blank: prints "toolbar height <Y>", the rows above
// the blank page once the window has settled (nothing drawn for a second) and a margin for the toolbar's
// shadow, which a page's background changes: the Y that leaves a browser's own toolbar out.
//
// Prints its answer, or why there is none within 30 s on the standard error stream, then ends its whole
// process group: itself, COMMAND and whatever COMMAND started. Run it as a group of its own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Pixels that must differ from the watched part's main colour before it counts as content: a caret or a
// single line of a border is not a page.
constexpr long k_content_pixels = 200;
// Rows under a browser's toolbar that its shadow may tint.
constexpr int k_toolbar_shadow_rows = 8;

// A pixel's value: straight from the image's bytes for the usual 32 bits per pixel, else through Xlib.
unsigned long pixel(XImage* image, int x, int y) {
  if (image->bits_per_pixel == 32) {
    uint32_t value;
    std::memcpy(&value, image->data + static_cast<long>(y) * image->bytes_per_line + 4L * x, 4);
    return value & 0xffffff;
  }
  return XGetPixel(image, x, y);
}

std::optional<pid_t> window_pid(Display* display, Window window) {
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", True);
  if (net_wm_pid == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<pid_t> pid;
  if (type == XA_CARDINAL && format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
  XFree(data);
  return pid;
}

// The frame, with the row above `top` drawn in red.
void write_ppm(const char* path, XImage* image, int width, int height, int top) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return;
  std::fprintf(out, "P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = y == top - 1 ? 0xff0000 : pixel(image, x, y);
      const unsigned char rgb[3] = {static_cast<unsigned char>((p >> 16) & 0xff),
                                    static_cast<unsigned char>((p >> 8) & 0xff), static_cast<unsigned char>(p & 0xff)};
      std::fwrite(rgb, 1, 3, out);
    }
  }
  std::fclose(out);
}

// Looks at the frames of one window.
class Observer {
 public:
  Observer(Display* display, Window window) : display_(display), window_(window) {}

  // Rows `top` and below of the frame now on screen show content.
  bool shows_content(int top, const char* save) {
    return look([&](XImage* image, int width, int height) {
      bool content = false;
      if (top < height) {
        const unsigned long main = pixel(image, 0, height - 1);
        long differing = 0;
        for (int y = top; y < height && !content; ++y) {
          for (int x = 0; x < width; ++x) differing += pixel(image, x, y) != main;
          content = differing >= k_content_pixels;
        }
      }
      if (content && save) write_ppm(save, image, width, height, top);
      return content;
    });
  }

  // The top row of the block of rows, reaching up from the window's bottom edge, that are all of one
  // colour; nothing while the whole window is that colour (nothing drawn yet).
  std::optional<int> flat_block_top() {
    std::optional<int> answer;
    look([&answer](XImage* image, int width, int height) {
      const unsigned long colour = pixel(image, 0, height - 1);
      int top = height;
      while (top > 0) {
        bool flat = true;
        for (int x = 0; x < width && flat; ++x) flat = pixel(image, x, top - 1) == colour;
        if (!flat) break;
        --top;
      }
      if (top > 0) answer = top;
      return false;
    });
    return answer;
  }

 private:
  template <class Check>
  bool look(const Check& check) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window_, &attributes) || attributes.map_state != IsViewable) return false;
    const int width = attributes.width, height = attributes.height;
    if (width <= 0 || height <= 0) return false;
    XImage* image = XGetImage(display_, window_, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return false;
    const bool answer = check(image, width, height);
    XDestroyImage(image);
    return answer;
  }

  Display* display_;
  Window window_;
};

}  // namespace

int main(int argc, char** argv) {
  bool toolbar_height = false;
  int top = 0;
  const char* save = nullptr;
  int command = 1;
  for (; command < argc && std::strcmp(argv[command], "--") != 0; ++command) {
    if (std::strcmp(argv[command], "--toolbar-height") == 0) toolbar_height = true;
    if (std::strcmp(argv[command], "--below") == 0 && command + 1 < argc) top = std::atoi(argv[++command]);
    if (std::strcmp(argv[command], "--save") == 0 && command + 1 < argc) save = argv[++command];
  }
  ++command;
  if (command >= argc) {
    std::fputs("usage: bench_first_frame [--below Y | --toolbar-height] [--save FILE.ppm] -- COMMAND [ARG...]\n",
               stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("bench_first_frame: no X display\n", stderr);
    return 2;
  }
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    std::fputs("bench_first_frame: the X server has no DAMAGE extension\n", stderr);
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[command], argv + command);
    std::perror("bench_first_frame: exec");
    _exit(127);
  }

  std::optional<Observer> observer;
  Damage damage = None;
  std::optional<double> found_ms;
  std::optional<int> found_top;
  auto last_drawn = Clock::now();
  const auto deadline = start + std::chrono::seconds(30);
  while (!found_ms && !found_top && Clock::now() < deadline) {
    bool drawn = false;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !observer && !event.xmap.override_redirect &&
          window_pid(display, event.xmap.window) == child) {
        observer.emplace(display, event.xmap.window);
        damage = XDamageCreate(display, event.xmap.window, XDamageReportNonEmpty);
        drawn = true;
      } else if (event.type == damage_event + XDamageNotify && observer) {
        XDamageSubtract(display, damage, None, None);
        drawn = true;
      }
    }
    if (drawn) last_drawn = Clock::now();
    if (observer && !toolbar_height) {
      // Each drawing is looked at; without any, the frame is looked at again now and then anyway.
      if ((drawn || Clock::now() - last_drawn > std::chrono::milliseconds(50)) && observer->shows_content(top, save)) {
        found_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
    } else if (observer && Clock::now() - last_drawn > std::chrono::seconds(1)) {
      found_top = observer->flat_block_top();
      if (!found_top) last_drawn = Clock::now();  // nothing drawn yet: wait on
    }
    if (found_ms || found_top) break;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    if (!XPending(display)) poll(&fd, 1, 50);
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "bench_first_frame: %s ended before its first frame\n", argv[command]);
      break;
    }
  }
  if (found_ms) {
    std::printf("first frame at %.0f ms\n", *found_ms);
  } else if (found_top) {
    std::printf("toolbar height %d\n", *found_top + k_toolbar_shadow_rows);
  } else {
    std::fprintf(stderr, "bench_first_frame: no frame with content from %s within 30 s\n", argv[command]);
  }
  std::fflush(nullptr);
  kill(0, SIGKILL);
  return 1;
}
